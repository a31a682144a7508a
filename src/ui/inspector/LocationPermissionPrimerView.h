#pragma once

// The sheet shown before the application asks for location access: why a GPS step needs the
// position, then "Not Now" and "Allow Location". It asks for nothing and closes nothing itself;
// it only reports the choice to its host (the inspector, or the editor before a run), which
// closes its sheet and, on Allow, asks the location service.
//
// Exactly 420 points wide, its height from its content. Escape presses "Not Now" and Return
// "Allow Location", wherever the focus is inside the view. GUI thread only.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace ostrel {

// One reason the primer gives: a symbol and a line of text.
struct LocationPrimerReason {
    QString symbol;
    QString text;
    friend bool operator==(const LocationPrimerReason&, const LocationPrimerReason&) = default;
};

class LocationPermissionPrimerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    // The three reasons both hosts give, in order.
    static const QList<LocationPrimerReason>& standardReasons();

    LocationPermissionPrimerView(std::function<void()> onAllow, std::function<void()> onSkip,
                                 QList<LocationPrimerReason> reasons, QWidget* parent = nullptr);

    QPushButton* allowButton() const { return m_allow; }
    QPushButton* skipButton() const { return m_skip; }
    QWidget* reasonsCard() const { return m_card; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onAllow;
    std::function<void()> m_onSkip;
    QPushButton* m_allow = nullptr;
    QPushButton* m_skip = nullptr;
    QWidget* m_card = nullptr;
};

} // namespace ostrel
