#pragma once

// The strip between the save banner and the editor's panes that says what the tab's run is
// doing: the running node, the end of a run with its error count, a failure with its reason, or
// a cancellation, with Stop while it runs and Dismiss once it has ended. While the executor is
// idle the strip is hidden and takes no space.
//
// It follows the frame's mirrors (state, error count, document, pause, step mode, held steps and
// the nodes at work) through the frame model's one
// refresh per main-loop turn, and changes what it shows only when its look changed.
//
// To assistive technology the strip is the run's notification: named by its text, and shown
// again (the showing state the screen reader speaks) when the run ends with its result, and when
// a step fails with the step's error, which the strip does not paint.

#include "ui/editor/run/RunMonitorTexts.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace ostrel {

class PillButton;
class SymbolView;
class WorkflowViewModel;

// What the frame's mirrors say the tab's run is doing besides its state.
RunActivity runActivity(const WorkflowViewModel& model);

class WorkflowRunStatusBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLines = 2;

    WorkflowRunStatusBanner(WorkflowViewModel& model, QWidget* parent = nullptr);

    const std::optional<RunStatusBannerLook>& look() const { return m_look; }
    // The lines drawn now, cut by hand to two.
    QStringList shownLines() const;
    PillButton* button() const { return m_button; }
    // What the screen reader was last told, as the strip's accessible name.
    QString spokenText() const;
    // Loads the fonts the banner shows its text in (see prepareFont).
    static void prepareFonts();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void act();
    // Tells the screen reader `text` now.
    void speak(const QString& text);
    // The newest step error the screen reader has not heard yet, if any.
    std::optional<QString> unheardStepError();
    static QFont textFont();
    // Width left for the text when the banner is `width` wide.
    qreal textWidth(int width) const;
    // The look's text cut into lines at `width`, from the last answer while the text, the width and
    // the font stay the same: the layout asks the height for one width several times per pass.
    const QStringList& linesAt(qreal width) const;

    WorkflowViewModel& m_model;
    std::optional<RunStatusBannerLook> m_look;
    SymbolView* m_symbol = nullptr;
    PillButton* m_button = nullptr;
    struct LaidOut {
        QString text;
        QFont font;
        qreal width = -1;
        QStringList lines;
    };
    mutable LaidOut m_laidOut;
    QString m_spoken;
    qint64 m_heardErrors = 0;
};

} // namespace ostrel
