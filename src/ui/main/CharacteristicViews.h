#pragma once

// A characteristic as the GATT browser lists it (name, UUID with copy button, capability badges,
// bell while notifying) and the editor of the selected one (last value, Read and Notify, and a
// write form that takes hexadecimal bytes or text). Neither talks to the device: the editor
// reports through its three actions.

#include "ble/BLEValueFormat.h"
#include "ui/kit/AccessibleItems.h"

#include <QByteArray>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace ostrel {

class BrandSegmentedControl;
class FocusRingOverlay;
class PillButton;
class SymbolView;
class ValueDisplay;

// What the screens know of a characteristic: enough to draw it and to find it again by its
// service and UUID when it is used.
struct CharacteristicRef {
    QString serviceUuid;
    QString uuid;
    unsigned properties = 0;
    friend bool operator==(const CharacteristicRef&, const CharacteristicRef&) = default;
};

// The payload of a write: hexadecimal or the text's UTF-8 bytes.
QByteArray writePayload(const QString& input, bool hexMode);
// Why a hex write input would not send the bytes the user means, or nothing when it is hex: digits
// in either case, spaced or separated by colons, commas or dashes, after one leading "0x". Any
// other character, or no digit at all, is refused rather than skipped.
std::optional<QString> hexInputProblem(const QString& input);

class CharacteristicRow : public QWidget {
    Q_OBJECT
public:
    CharacteristicRow(const CharacteristicRef& characteristic, bool isSelected, bool isNotifying,
                      QWidget* parent = nullptr);
    void setSelected(bool selected);
    void setNotifying(bool notifying);

    const CharacteristicRef& characteristic() const { return m_characteristic; }
    bool isSelected() const { return m_selected; }
    bool showsBell() const;
    QString nameText() const;
    QStringList badgeTexts() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CharacteristicRef m_characteristic;
    bool m_selected;
    QLabel* m_name;
    SymbolView* m_bell;
    QStringList m_badges;
};

// The GATT browser's column: each service's header, then its characteristics while it is open.
// The keyboard works it as the pointer does: Tab reaches it, Up and Down (Home, End) move the
// focus from entry to entry, Space or Return does what a click on the entry does (opens or closes
// a service, chooses a characteristic). The entry with the focus is ringed once the keys have moved
// the focus. Assistive technology reads it as a list of those entries.
class CharacteristicList : public QScrollArea, public AccessibleItemSource {
    Q_OBJECT
public:
    struct Item {
        // Names the entry for as long as it is listed.
        QString key;
        // A service's header or a CharacteristicRow, inside the list's content.
        QPointer<QWidget> widget;
        QString name;
        // What a click on the entry does.
        std::function<void()> activate;
        // A service's: whether it is open. None for a characteristic.
        std::function<bool()> isOpen;
    };

    explicit CharacteristicList(QWidget* parent = nullptr);

    void setItems(QList<Item> items);
    // The key of the entry the keyboard works on: the one last moved to or clicked, else the
    // chosen characteristic, else the first entry; empty when nothing is shown.
    QString currentKey() const;
    bool showsFocusRing() const;
    // In the list's coordinates.
    QRect focusRingRect() const;

    // The keys of the entries shown, in order: a closed service's characteristics are not.
    QStringList shownKeys() const;

    // Assistive technology reads the entries shown as the list's items.
    int accessibleItemCount() const override { return int(shownKeys().size()); }
    AccessibleItem accessibleItem(int index) const override;
    void doAccessibleItemAction(int index, const QString& action) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Item* itemFor(const QString& key) const;
    void moveCurrent(int index);
    void activate(const QString& key);
    void placeFocusRing();

    QList<Item> m_items;
    QString m_current;
    FocusRingOverlay* m_focusRing;
};

class CharacteristicEditor : public QWidget {
    Q_OBJECT
public:
    CharacteristicEditor(const CharacteristicRef& characteristic, bool isNotifying, std::function<void()> onRead,
                         std::function<void(const QByteArray&)> onWrite, std::function<void()> onToggleNotify,
                         std::optional<QByteArray> lastValue, QWidget* parent = nullptr);

    void setNotifying(bool notifying);
    void setLastValue(const std::optional<QByteArray>& value);
    // The format and byte order the value shows in, kept while the value display comes and goes;
    // `onValueLookChosen` hears the user choose another.
    void setValueLook(BLEValueFormat format, BLEEndian endian);
    std::function<void(BLEValueFormat, BLEEndian)> onValueLookChosen;

    const CharacteristicRef& characteristic() const { return m_characteristic; }
    QString nameText() const;
    QStringList badgeTexts() const { return m_badges; }
    ValueDisplay* valueDisplay() const { return m_valueDisplay; }
    PillButton* readButton() const { return m_read; }
    // The face now shown: "Notify" or "Stop Notify".
    PillButton* notifyButton() const;
    PillButton* writeButton() const { return m_write; }
    QLineEdit* writeField() const { return m_input; }
    // The refusal shown under the write field; empty while the input can be written.
    QString writeProblemText() const;
    QLabel* writeProblemLabel() const { return m_problem; }
    BrandSegmentedControl* modeControl() const { return m_mode; }
    bool hasWriteForm() const { return m_writeForm != nullptr; }
    bool hexMode() const { return m_hexMode; }
    void setHexMode(bool hex);

    void sendWrite();

    // The editor's content scrolls in a short pane; this is what scrolls.
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateWriteForm();
    // The control the user last worked with stays whole in view when the content above it grows
    // (a value shown, a problem line) or the pane shrinks.
    void keepInView(QWidget* control);
    void scrollToKept();
    // Once the content or the pane changed: the scroll position nearest the present one that
    // keeps that control whole and cuts no control at the pane's edges, where there is one (a
    // field cut at the lower edge would sit under the split's grip).
    void settleScroll();

    CharacteristicRef m_characteristic;
    std::function<void()> m_onRead;
    std::function<void(const QByteArray&)> m_onWrite;
    std::function<void()> m_onToggleNotify;
    bool m_hexMode = true;
    QStringList m_badges;
    QLabel* m_name;
    QWidget* m_valueHost;
    ValueDisplay* m_valueDisplay = nullptr;
    BLEValueFormat m_valueFormat = BLEValueFormat::hex;
    BLEEndian m_valueEndian = BLEEndian::little;
    PillButton* m_read = nullptr;
    PillButton* m_notifyStart = nullptr;
    PillButton* m_notifyStop = nullptr;
    bool m_notifying = false;
    QWidget* m_writeForm = nullptr;
    BrandSegmentedControl* m_mode = nullptr;
    QLineEdit* m_input = nullptr;
    QLabel* m_problem = nullptr;
    PillButton* m_write = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QPointer<QWidget> m_kept;
    bool m_scrollPending = false;
};

} // namespace ostrel
