#pragma once

// The sheet that turns the last run of the open workflow into a replay video: the user picks how
// long each step is held, follows the encoding, watches the result and saves it. Four phases
// under one header: options, encoding, preview and failed.
//
// The editor frame presents it (a window-modal dialog built anew for every presentation) with the
// tab's document, run log and node results, the pace it keeps for the tab, `onSave` (asks where
// to store the video and copies it there; true when stored) and `onClose` (ends the
// presentation; it runs after the sheet has hidden itself, and may deleteLater it). The sheet
// writes no file itself: the encoder writes a temporary file in the
// user's temporary folder, which the sheet deletes whenever it goes away.
//
// Going away during an encode (the tab or window closing) cancels the encode between two frames
// and then deletes the partial file. The encoding phase has no button and ignores Escape.
//
// Progress arrives as "OstrelReplayExportProgress" on AppNotifications, posted by the encoder's
// progress handler, and counts only while this sheet is encoding.

#include "replay/WorkflowReplayEncoder.h"
#include "ui/replay/ReplayFrame.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QMediaPlayer;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace ostrel {

class BrandSegmentedControl;
class MoviePlayerView;

// Makes the canvas painter for one document (the canvas snapshot painter in the application).
// The export's frame workers share it and paint with it at the same time.
using ReplayCanvasPainterFactory = std::function<ReplayCanvasPainter(const WorkflowDocument&)>;

// Runs one export: encodes `request` into its file, reporting progress on AppNotifications.
using ReplayExportEncoder = std::function<rx::Single<rx::Unit>(const ReplayExportRequest&)>;

// The encoder the application uses: WorkflowReplayEncoder painting ReplayFrames over `canvas`
// (one ReplayFrame per frame worker, all over the document's one canvas painter), its progress
// posted as "OstrelReplayExportProgress".
ReplayExportEncoder replayExportEncoder(ReplayCanvasPainterFactory canvas);

class ReplayExportSheet : public QDialog {
    Q_OBJECT
public:
    enum class Phase { failed, options, encoding, preview };

    struct Inputs {
        WorkflowDocument document;
        QList<WorkflowRunStep> steps;
        ReplayNodeResults finalNodeResults;
        QString suggestedName;
    };
    // The pace, owned by the presenter: read when shown and on Export, written on every choice.
    struct SecondsPerStep {
        std::function<double()> get;
        std::function<void(double)> set;
    };

    static inline const double paces[] = {0.5, 1.0, 1.5, 2.0, 3.0};

    ReplayExportSheet(Inputs inputs, SecondsPerStep secondsPerStep,
                      std::function<bool(const QString& videoPath, const QString& suggestedName)> onSave,
                      std::function<void()> onClose, ReplayExportEncoder encoder, QWidget* parent = nullptr);
    ~ReplayExportSheet() override;

    Phase phase() const { return m_phase; }
    QString failureMessage() const { return m_failure; }
    double progress() const { return m_progress; }
    // The temporary video while it exists.
    QString temporaryFile() const { return m_tempPath; }
    double aspect() const { return m_aspect; }
    QMediaPlayer* player() const;

    // "7 steps", "≈ 10.5s total" and "63%", as the sheet shows them.
    static QString stepCountText(qsizetype steps);
    // "≈ 6.7s total": the length of the video Export makes.
    static QString totalText(double videoSeconds);
    static QString percentText(double progress);

    BrandSegmentedControl* paceControl() const { return m_pace; }
    QLabel* stepCountLabel() const { return m_stepCount; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* failureLabel() const { return m_failureText; }
    QProgressBar* progressBar() const { return m_bar; }
    MoviePlayerView* playerView() const { return m_playerView; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* optionsCancelButton() const { return m_optionsCancel; }
    QPushButton* previewCancelButton() const { return m_previewCancel; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* tryAgainButton() const { return m_tryAgain; }

public slots:
    void startExport();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setPhase(Phase phase);
    void onProgressPosted(const QString& name, const QVariantMap& info);
    void finishEncode(const rx::Result<rx::Unit>& result);
    void save();
    void cancelPreview();
    void updateEstimate();
    // Leaving the screen: the encode stops, the player pauses, the temporary file goes.
    void cleanUp();

    Inputs m_inputs;
    SecondsPerStep m_secondsPerStep;
    std::function<bool(const QString&, const QString&)> m_onSave;
    std::function<void()> m_onClose;
    ReplayExportEncoder m_encoder;

    Phase m_phase = Phase::options;
    double m_progress = 0;
    QString m_tempPath;
    QString m_failure;
    double m_aspect = 16.0 / 9.0;
    QPointer<QMediaPlayer> m_player;
    rx::Disposable m_encoding;
    QMetaObject::Connection m_progressConnection;

    QStackedWidget* m_pages = nullptr;
    BrandSegmentedControl* m_pace = nullptr;
    QLabel* m_stepCount = nullptr;
    QLabel* m_total = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_failureText = nullptr;
    MoviePlayerView* m_playerView = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_optionsCancel = nullptr;
    QPushButton* m_previewCancel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_tryAgain = nullptr;
};

} // namespace ostrel
