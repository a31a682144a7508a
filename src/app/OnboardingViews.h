#pragma once

// The first-run screens as the application shell needs them until the onboarding screens of
// the settings and onboarding subsystem are built (they take these names over): a welcome
// screen that completes or is skipped, and the Bluetooth permission screen with its reasons, an
// enable action and a skip action. No intro video here.

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace ostrel {


class WelcomeView : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(std::function<void()> onComplete, QWidget* parent = nullptr);
    QAbstractButton* getStartedButton() const { return m_getStarted; }

private:
    std::function<void()> m_onComplete;
    QAbstractButton* m_getStarted;
};

class BluetoothPermissionView : public QWidget {
    Q_OBJECT
public:
    struct Reason {
        QString icon;
        QString text;
    };

    BluetoothPermissionView(QList<Reason> reasons, std::function<void()> onEnable, std::function<void()> onSkip,
                            QWidget* parent = nullptr);
    const QList<Reason>& reasons() const { return m_reasons; }
    QAbstractButton* enableButton() const { return m_enable; }
    QAbstractButton* skipButton() const { return m_skip; }

private:
    QList<Reason> m_reasons;
    QAbstractButton* m_enable;
    QAbstractButton* m_skip;
};

} // namespace ostrel
