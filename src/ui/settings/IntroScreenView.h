#pragma once

// One screen of the welcome carousel: the screen's symbol on a translucent disc, its title and
// its detail, centred and white over the brand gradient. Texts are shown as given.

#include <QWidget>

class QLabel;

namespace ostrel {

class IntroScreenView : public QWidget {
    Q_OBJECT
public:
    IntroScreenView(const QString& icon, const QString& title, const QString& detail, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QString m_icon;
    QLabel* m_title;
    QLabel* m_detail;
};

// A white, centred, wrapping text label of the first-run screens at `opacity`.
QLabel* onboardingLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent);

// A row that centres `widget` and lets it grow up to `maxWidth`. Wrapping text inside it is then
// measured at the width it really gets (an aligned item in a column would be measured at the
// column's whole width, and its last lines cut off).
QLayout* centredRow(QWidget* widget, int maxWidth);

} // namespace ostrel
