#pragma once

// The pieces both device pickers are made of: the header (title, a short trailing text, an
// optional reload button), the search field with its clear button, the empty state (a symbol or
// a spinner over a centred text), the Browse tile that opens a picker from the inspector, and
// the list both pickers draw their rows in.
//
// The list paints only the rows in view and keeps no widget per row, so a picker over a thousand
// devices that advertise ten times a second costs one repaint of the visible rows per frame.
// Rows are given as data; the list reports a click on a row and marks the row under the pointer
// as hovered. The keyboard chooses a row too: Down and Up move the choice over the clickable rows
// (from the list or from a search field the list follows), the chosen row is drawn as a hovered
// one, and Return reports it as a click on it would. Assistive technology reads the rows as the
// items of the list, the chosen one focused (PickerRowListAccessible.h).
//
// Main thread only.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPainter;

namespace ostrel {

class BusyIndicator;
class SymbolButton;
class SymbolView;

class PickerHeader : public QWidget {
    Q_OBJECT
public:
    // `trailingAction` none: no button.
    PickerHeader(const QString& title, std::function<void()> trailingAction, const QString& trailingActionIcon,
                 QWidget* parent = nullptr);
    void setTrailing(const std::optional<QString>& trailing);
    QString trailingText() const;
    QLabel* titleLabel() const { return m_title; }
    // Null without an action.
    SymbolButton* actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QLabel* m_trailing = nullptr;
    SymbolButton* m_action = nullptr;
};

class PickerSearchField : public QWidget {
    Q_OBJECT
public:
    explicit PickerSearchField(const QString& placeholder, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    QAbstractButton* clearButton() const;

signals:
    void textChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit = nullptr;
    SymbolButton* m_clear = nullptr;
};

class PickerEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit PickerEmptyState(QWidget* parent = nullptr);
    // With `spinner` the symbol is not shown; an empty `symbol` shows none.
    void show(const QString& symbol, const QString& text, bool spinner);
    QString symbol() const { return m_symbolName; }
    QString text() const;
    bool spinning() const;

private:
    QString m_symbolName;
    BusyIndicator* m_spinner = nullptr;
    SymbolView* m_symbol = nullptr;
    QLabel* m_text = nullptr;
};

// The tile on an inspector field's Browse button: a symbol in brand cyan on a faint cyan rounded
// rectangle, grey on a fainter one while disabled (the inspector is locked).
class BrowseTileButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize tileSize{30, 28};
    BrowseTileButton(const QString& symbol, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    bool isActive() const { return isEnabled(); }
    QSize sizeHint() const override { return tileSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// A scrolling list of painted rows of varying heights, 2 points apart, padded 6.
class PickerRowList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Layout {
        std::function<int()> count;
        std::function<int(int)> height;       // a row's height
        std::function<bool(int)> clickable;   // section headers are not
        std::function<void(QPainter&, const QRectF&, int row, bool hovered)> paint;
        // What a row shows, for the keyboard's choice to stay on it when the rows change (none: a
        // change of the rows clears the choice).
        std::function<QString(int)> key;
        // What assistive technology reads of a row: what it shows, first the name, then the rest;
        // and whether it is the one picked now.
        struct RowText {
            QString name;
            QString description;
            bool checked = false;
        };
        std::function<RowText(int)> text;
    };
    explicit PickerRowList(Layout layout, QWidget* parent = nullptr);

    // The rows changed: lays them out again and repaints.
    void reload();
    // The rows' contents changed, not their number or heights: repaints what is in view.
    void repaintRows() { viewport()->update(); }
    int rowAt(QPoint viewportPoint) const;
    QRect rowRect(int row) const; // in the viewport
    int hoveredRow() const { return m_hovered; }
    // Makes `row` visible.
    void scrollToRow(int row);

    // The keyboard's choice: -1 for none.
    int chosenRow() const { return m_chosen; }
    // Moves the choice `step` clickable rows down (up when negative), from none to the first (or the
    // last), stopping at the ends; the chosen row is scrolled into view.
    void moveChoice(int step);
    // Reports the chosen row as clicked; false without a choice.
    bool pickChosen();
    // Down, Up, Return and Enter pressed in `field` (the picker's search) work the list.
    void followKeysOf(QWidget* field);

    // For assistive technology (PickerRowListAccessible.h): the rows as the layout gives them.
    int rowCount() const { return int(m_tops.size()) - 1; }
    bool isClickable(int row) const { return m_layout.clickable(row); }
    QString rowKey(int row) const { return m_layout.key ? m_layout.key(row) : QString::number(row); }
    Layout::RowText rowText(int row) const { return m_layout.text ? m_layout.text(row) : Layout::RowText{}; }
    // Reports `row` as clicked, as a click on it does.
    void clickRow(int row) {
        if (row >= 0 && row < rowCount() && isClickable(row)) emit rowClicked(row);
    }

signals:
    void rowClicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Down, Up, Return, Enter: true when handled.
    bool followKey(const QKeyEvent& event);
    void setChosen(int row);
    void layoutRows();
    void setHovered(int row);

    Layout m_layout;
    QList<int> m_tops; // row tops in content coordinates, then the content's end
    int m_hovered = -1;
    int m_pressed = -1;
    int m_chosen = -1;
    QString m_chosenKey;
};

} // namespace ostrel
