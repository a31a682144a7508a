#pragma once

// The Bluetooth primer shown before the main window: why the application needs Bluetooth, as a
// list of reasons, then "Enable Bluetooth" (or Return, wherever the focus is in the window) and
// "Not Now". The screen decides nothing itself: its owner prepares Bluetooth on enable and opens
// the main window on either choice.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLabel;

namespace ostrel {

class BrandPillButton;

class BluetoothPermissionView : public QWidget {
    Q_OBJECT
public:
    // One line of the list: a symbol and its text. Two reasons with the same text are one line.
    struct Reason {
        QString icon;
        QString text;
    };

    BluetoothPermissionView(std::function<void()> onEnable, std::function<void()> onSkip, QList<Reason> reasons,
                            QWidget* parent = nullptr);

    const QList<Reason>& reasons() const { return m_reasons; }
    // The texts of the list's rows as shown, top to bottom.
    QStringList shownReasonTexts() const;
    BrandPillButton* enableButton() const { return m_enable; }
    QAbstractButton* skipButton() const { return m_skip; }
    QLabel* headingLabel() const { return m_heading; }
    QLabel* sentenceLabel() const { return m_sentence; }
    QWidget* reasonsCard() const { return m_card; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Reason> m_reasons;
    QList<QLabel*> m_reasonLabels;
    BrandPillButton* m_enable;
    QAbstractButton* m_skip;
    QLabel* m_heading;
    QLabel* m_sentence;
    QWidget* m_card;
};

} // namespace ostrel
