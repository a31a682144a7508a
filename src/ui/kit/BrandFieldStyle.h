#pragma once

// The look of single-line text fields: the field loses its own frame and sits, padded, on a
// rounded fill with a hairline border that turns into the brand focus ring while the field has
// keyboard focus. `BrandFieldStyle` wraps the field it decorates and changes no text.

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandPalette.h"

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace ostrel {

class BrandFieldStyle : public QWidget {
    Q_OBJECT
public:
    // Takes `field` as its child. `compact` pads 4 above and below instead of 7. `background` is
    // resolved each time the style draws; none takes the palette's base colour.
    BrandFieldStyle(QLineEdit* field, const SchemeColor& background, bool compact = false, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    bool isFocused() const { return m_focused; }
    // The border drawn now: its colour and width, blended while the focus animation runs.
    QColor borderColor() const;
    qreal borderWidth() const;
    // The fill drawn behind the field in the current scheme.
    QColor backgroundColor() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QLineEdit> m_field;
    SchemeColor m_background;
    bool m_focused = false;
    AnimatedReal m_focus{0.0};
};

// Makes `frame`, a box drawn around the text field `field` with some padding, take clicks for the
// field: a press in the padding focuses the field and lands at the nearest point inside it, and
// the drag and release that follow go on in it, so the whole drawn box behaves as the field.
// A multi-line field (a scroll area) takes them in its viewport. Owned by `frame`.
void passFrameClicksToField(QWidget* frame, QWidget* field);

// Takes away what a field draws around its text (frame, focus rectangle, background), so whatever
// is drawn under it shows through.
void drawNothingUnder(QLineEdit* field);

// A caption in 11-point medium mid grey, toned for the scheme in force.
QLabel* fieldCaption(const QString& caption, QWidget* parent = nullptr);
// The caption layout: `caption` 4 points above `control`, both leading-aligned, without margins;
// the control as wide as the box, or as `controlAlignment` places it. `box` has no layout yet and
// gets this one; returns the caption.
QLabel* layOutUnderCaption(QWidget* box, const QString& caption, QWidget* control,
                           Qt::Alignment controlAlignment = {});
// The same in a box of its own; the caption is named "caption.<key>" when `key` is given. Used for
// every captioned row of the node inspector and its label field, and the replay export's pace.
QWidget* labeledControl(const QString& caption, QWidget* control, const QString& key = QString(),
                        QWidget* parent = nullptr, Qt::Alignment controlAlignment = {});

// A text field with an optional caption above it, wearing `BrandFieldStyle`.
class BrandTextField : public QWidget {
    Q_OBJECT
public:
    // An empty `label` means no caption row.
    BrandTextField(const QString& label, const QString& placeholder, bool monospaced = false,
                   const SchemeColor& background = SchemeColor(), QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    QWidget* captionLabel() const { return m_caption; }
    BrandFieldStyle* fieldStyle() const { return m_style; }

signals:
    void textChanged(const QString& text);

private:
    QLineEdit* m_edit = nullptr;
    QWidget* m_caption = nullptr;
    BrandFieldStyle* m_style = nullptr;
};

} // namespace ostrel
