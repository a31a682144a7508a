#pragma once

// The first-run carousel. On the left, on a black portrait (3:4) pane, the muted intro movie
// plays once; on the right, on the brand gradient, three screens introduce the product one after
// another, with a page indicator, a "Next" pill ("Get Started" on the last screen) and a "Skip"
// capsule. Return works like the pill and Escape like "Skip", wherever the focus is in the window.
// There is no way back to an earlier screen.
//
// The view keeps only the index of the screen shown and writes nothing: skipping or finishing
// is reported through `onComplete`, and nothing else calls it (the movie's end does not).

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace ostrel {

class BrandPillButton;
class IntroScreenView;
class IntroVideoStage;
class PageIndicator;

class WelcomeView : public QWidget {
    Q_OBJECT
public:
    struct Screen {
        QUuid id;
        QString icon;
        QString title;
        QString detail;
    };

    static constexpr int screenChangeMs = 250;
    // The movie's pane is as wide as this share of its height.
    static constexpr qreal videoAspectRatio = 0.75;

    // The intro movie shipped with the program ("intro-vertical.mov").
    static QString introVideoPath();

    explicit WelcomeView(std::function<void()> onComplete, QWidget* parent = nullptr);
    // With the movie at `introVideoPath` (a missing file leaves the pane black).
    WelcomeView(std::function<void()> onComplete, const QString& introVideoPath, QWidget* parent = nullptr);

    const QList<Screen>& screens() const { return m_screens; }
    int screenIndex() const { return m_screenIndex; }

    IntroScreenView* shownScreen() const { return m_shown; }
    PageIndicator* indicator() const { return m_indicator; }
    // "Next", or "Get Started" on the last screen.
    BrandPillButton* pillButton() const { return m_pill; }
    QAbstractButton* skipButton() const { return m_skip; }
    IntroVideoStage* videoStage() const { return m_stage; }
    QWidget* videoPane() const { return m_videoPane; }

    // The next screen, when there is one.
    void next();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void complete();
    void pillAction();
    void showScreen(int index, bool animated);

    std::function<void()> m_onComplete;
    QList<Screen> m_screens;
    int m_screenIndex = 0;

    QWidget* m_videoPane;
    IntroVideoStage* m_stage;
    QWidget* m_gradientPane;
    QWidget* m_screenArea;
    IntroScreenView* m_shown = nullptr;
    PageIndicator* m_indicator;
    BrandPillButton* m_pill;
    QAbstractButton* m_skip;
};

} // namespace ostrel
