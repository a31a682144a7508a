/*
 * Takes the user from choosing a pace through encoding a workflow run into a temporary video file
 * to previewing and saving it. setPhase is the hub: it shows one of four stacked pages, fits the
 * sheet to it and moves the default button. startExport enters encoding, finishEncode leads on to
 * the preview or the failure page, and Try Again returns to the options. Progress arrives apart
 * from the result, as posted notifications. The temporary file is the sheet's own and is removed
 * when the sheet hides, so the onSave callback must be finished with it before it returns.
 */
#include "ui/replay/ReplayExportSheet.h"

#include "replay/FreedMemory.h"
#include "replay/ReplayFramePlan.h"
#include "replay/ReplayVideoWriter.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/SymbolImage.h"
#include "ui/main/AppNotifications.h"
#include "ui/replay/MoviePlayerView.h"
#include "ui/kit/SheetButtons.h"
#include "workflow/model/FixedDecimalText.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr int playerMaxWidth = 900;
constexpr int playerMaxHeight = 580;

QLabel* sheetText(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // Toned for the scheme in force (and again at every change), so the grey reads on the sheet.
    setSchemeTextColor(label, color, {QPalette::WindowText});
    return label;
}

QFont monospaced11() { return systemFont(11, QFont::Normal, SystemFontDesign::monospaced); }

// The player fitted to the video's aspect, at most 900 × 580, in a rounded frame with a hairline.
class ReplayPlayerFrame : public QWidget {
public:
    ReplayPlayerFrame(MoviePlayerView* view, QWidget* parent) : QWidget(parent), m_view(view) {
        view->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // A zero or negative aspect falls back to 16:9, which keeps the division in sizeHint valid.
    // The view is laid out here directly because a new aspect need not change the frame's own
    // size, and then no resize event would come.
    void setAspect(double aspect) {
        m_aspect = aspect > 0 ? aspect : 16.0 / 9.0;
        updateGeometry();
        layoutView();
    }
    // Starts at full width and shrinks if that is too tall: 16:9 gives 900 × 506, while a square
    // video would be 900 × 900 and is scaled to 580 × 580.
    QSize sizeHint() const override {
        QSizeF s(playerMaxWidth, playerMaxWidth / m_aspect);
        s.scale(QSizeF(playerMaxWidth, playerMaxHeight), Qt::KeepAspectRatio);
        return s.toSize();
    }
    // The aspect is treated as a size of aspect × 1 and scaled up to the room, the frame's size
    // capped at 900 × 580. A 16:9 video in a frame of 1000 × 600 becomes 900 × 506 at (50, 46).
    QRect viewRect() const {
        QSizeF fitted(m_aspect, 1);
        fitted.scale(QSizeF(size()).boundedTo(QSizeF(playerMaxWidth, playerMaxHeight)), Qt::KeepAspectRatio);
        return QRect(QPoint(int((width() - fitted.width()) / 2), int((height() - fitted.height()) / 2)),
                     fitted.toSize());
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutView(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(brandBorder(), 0.4), 1));
        p.setBrush(Qt::NoBrush);
        // Child widgets paint over their parent, so the hairline is pushed out by half a pixel to
        // run just outside the view instead of beneath it.
        p.drawRoundedRect(QRectF(viewRect()).adjusted(-0.5, -0.5, 0.5, 0.5), 8, 8);
    }

private:
    void layoutView() {
        const QRect r = viewRect();
        m_view->setGeometry(r);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(r.size())), 8, 8);
        // The view fills its whole rectangle with black and video; the mask is what rounds its
        // corners to match the outline. It is in the view's own coordinates, so it has to be
        // rebuilt with every change of size.
        m_view->setMask(QRegion(clip.toFillPolygon().toPolygon()));
    }

    MoviePlayerView* m_view;
    double m_aspect = 16.0 / 9.0;
};

// A page of the sheet's phases. Qt's stack asks every page, shown or not, for its height at a
// width; a page not on show answers nothing, so the preview's video cannot stretch the options.
class PhasePage : public QWidget {
public:
    using QWidget::QWidget;
    // Relies on setPhase giving the Ignored policy to the pages not on show; the two must be
    // changed together.
    int heightForWidth(int width) const override {
        return sizePolicy().verticalPolicy() == QSizePolicy::Ignored ? -1 : QWidget::heightForWidth(width);
    }
};

} // namespace

// Wraps the encoder for the sheet: the returned function draws with a painter made for the
// request's document, or with an empty one when there is no canvas factory.
ReplayExportEncoder replayExportEncoder(ReplayCanvasPainterFactory canvas) {
    return [canvas = std::move(canvas)](const ReplayExportRequest& request) {
        ReplayCanvasPainter painter = canvas ? canvas(request.document) : ReplayCanvasPainter();
        return WorkflowReplayEncoder::encode(
            request,
            [painter] {
                // Each call of this factory makes a frame of its own, held by a shared pointer so
                // that it lives as long as the render function and is shared by copies of it.
                auto frame = std::make_shared<ReplayFrame>(painter);
                return [frame](const ReplayFrameContent& content, QSize pixels) { return frame->render(content, pixels); };
            },
            [](double progress) {
                // The sheet picks this up in onProgressPosted; the subscription in startExport
                // only handles the result.
                AppNotifications::shared().post(AppNotifications::replayExportProgress,
                                                {{AppNotifications::progressKey, progress}});
            });
    };
}

// Only exactly one is singular: "0 steps", "1 step", "2 steps".
QString ReplayExportSheet::stepCountText(qsizetype steps) {
    return QString::number(steps) + QStringLiteral(" step") + (steps == 1 ? QString() : QStringLiteral("s"));
}

QString ReplayExportSheet::totalText(double videoSeconds) {
    return QStringLiteral("≈ ") + fixedDecimalText(videoSeconds, 1) + QStringLiteral("s total");
}

QString ReplayExportSheet::percentText(double progress) {
    // std::round takes halves away from zero: 0.5 % shows as 1 %.
    return QString::number(static_cast<qint64>(std::round(progress * 100))) + QLatin1Char('%');
}

ReplayExportSheet::ReplayExportSheet(Inputs inputs, SecondsPerStep secondsPerStep,
                                     std::function<bool(const QString&, const QString&)> onSave,
                                     std::function<void()> onClose, ReplayExportEncoder encoder, QWidget* parent)
    : QDialog(parent),
      m_inputs(std::move(inputs)),
      m_secondsPerStep(std::move(secondsPerStep)),
      m_onSave(std::move(onSave)),
      m_onClose(std::move(onClose)),
      m_encoder(std::move(encoder)) {
    setWindowTitle(QStringLiteral("Export Replay Video"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(680);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);
    column->addWidget(sheetText(QStringLiteral("Export Replay Video"), systemFont(15, QFont::DemiBold),
                                palette().color(QPalette::WindowText), this));
    // The pages go in as options, encoding, preview and failed. setPhase selects them by index, 0
    // to 3, so the order of the addWidget calls below matters.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Options.
    auto* options = new PhasePage(m_pages);
    options->setMinimumWidth(380);
    auto* o = new QVBoxLayout(options);
    o->setContentsMargins(0, 0, 0, 0);
    o->setSpacing(16);
    o->addWidget(sheetText(QStringLiteral("Renders each step of the last workflow run as a video frame held for the "
                                          "chosen duration. Useful for documentation or screen-share demos."),
                           systemFont(12), brandMuted(), options, true));
    std::vector<BrandSegmentedControl::Option> paceOptions;
    for (double pace : paces) paceOptions.push_back({pace, fixedDecimalText(pace, 1) + QLatin1Char('s')});
    // Without a getter the sheet starts at 1.5 seconds a step.
    const double initialPace = m_secondsPerStep.get ? m_secondsPerStep.get() : 1.5;
    m_pace = new BrandSegmentedControl(std::move(paceOptions), initialPace, BrandButtonSize::small, options);
    o->addWidget(labeledControl(QStringLiteral("Seconds per step"), m_pace, QString(), options, Qt::AlignLeft));
    auto* estimate = new QHBoxLayout();
    estimate->setSpacing(14);
    m_stepCount = sheetText({}, monospaced11(), brandMuted(), options);
    m_total = sheetText({}, monospaced11(), brandMuted(), options);
    estimate->addWidget(m_stepCount);
    estimate->addWidget(sheetText(QStringLiteral("·"), systemFont(11), brandMuted(), options));
    estimate->addWidget(m_total);
    estimate->addStretch(1);
    o->addLayout(estimate);
    auto* optionButtons = new QHBoxLayout();
    optionButtons->addStretch(1);
    m_optionsCancel = new QPushButton(QStringLiteral("Cancel"), options);
    m_optionsCancel->setAutoDefault(false);
    m_export = prominentSheetButton(QStringLiteral("Export"), options);
    // A run without steps has nothing to render; startExport checks the same again.
    m_export->setEnabled(!m_inputs.steps.isEmpty());
    optionButtons->addWidget(m_optionsCancel);
    optionButtons->addWidget(m_export);
    o->addLayout(optionButtons);
    m_pages->addWidget(options);

    // Encoding.
    auto* encoding = new PhasePage(m_pages);
    encoding->setMinimumSize(380, 90);
    auto* e = new QVBoxLayout(encoding);
    e->setContentsMargins(0, 0, 0, 0);
    e->setSpacing(14);
    e->addWidget(sheetText(QStringLiteral("Rendering the replay…"), systemFont(12), brandMuted(), encoding));
    m_bar = new QProgressBar(encoding);
    // A thousand steps let the bar move by tenths of a percent.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    e->addWidget(m_bar);
    m_percent = sheetText(percentText(0), monospaced11(), brandMuted(), encoding);
    e->addWidget(m_percent);
    e->addStretch(1);
    m_pages->addWidget(encoding);

    // Preview.
    auto* preview = new PhasePage(m_pages);
    auto* v = new QVBoxLayout(preview);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    v->addWidget(sheetText(QStringLiteral("Preview the encoded replay, then Save to choose where to keep it."),
                           systemFont(12), brandMuted(), preview, true));
    // Made without a parent because the frame's constructor adopts it at once. finishEncode counts
    // on that parent being a ReplayPlayerFrame.
    m_playerView = new MoviePlayerView();
    auto* playerFrame = new ReplayPlayerFrame(m_playerView, preview);
    v->addWidget(playerFrame, 1);
    auto* previewButtons = new QHBoxLayout();
    previewButtons->addStretch(1);
    m_previewCancel = new QPushButton(QStringLiteral("Cancel"), preview);
    m_previewCancel->setAutoDefault(false);
    m_save = prominentSheetButton(QStringLiteral("Save"), preview);
    previewButtons->addWidget(m_previewCancel);
    previewButtons->addWidget(m_save);
    v->addLayout(previewButtons);
    m_pages->addWidget(preview);

    // Failed.
    auto* failed = new PhasePage(m_pages);
    failed->setMinimumWidth(380);
    auto* f = new QVBoxLayout(failed);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(14);
    auto* failureRow = new QHBoxLayout();
    failureRow->setSpacing(6);
    auto* warning = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, QFont::Normal, brandDanger(), failed);
    failureRow->addWidget(warning, 0, Qt::AlignTop);
    m_failureText = sheetText({}, systemFont(12), brandDanger(), failed, true);
    failureRow->addWidget(m_failureText, 1);
    f->addLayout(failureRow);
    auto* failedButtons = new QHBoxLayout();
    failedButtons->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), failed);
    m_close->setAutoDefault(false);
    m_tryAgain = prominentSheetButton(QStringLiteral("Try Again"), failed);
    failedButtons->addWidget(m_close);
    failedButtons->addWidget(m_tryAgain);
    f->addLayout(failedButtons);
    f->addStretch(1);
    m_pages->addWidget(failed);

    // The pace is handed to the setter, if there is one, at each change, whether or not an export
    // follows.
    connect(m_pace, &BrandSegmentedControl::selectionChanged, this, [this](const QVariant& value) {
        if (m_secondsPerStep.set) m_secondsPerStep.set(value.toDouble());
        updateEstimate();
    });
    connect(m_optionsCancel, &QPushButton::clicked, this, &ReplayExportSheet::reject);
    connect(m_export, &QPushButton::clicked, this, &ReplayExportSheet::startExport);
    connect(m_previewCancel, &QPushButton::clicked, this, &ReplayExportSheet::reject);
    connect(m_save, &QPushButton::clicked, this, &ReplayExportSheet::save);
    connect(m_close, &QPushButton::clicked, this, &ReplayExportSheet::reject);
    // Goes back to the options rather than straight into a new encode, so the pace can be changed
    // first.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { setPhase(Phase::options); });
    m_progressConnection = connect(&AppNotifications::shared(), &AppNotifications::posted, this,
                                   &ReplayExportSheet::onProgressPosted);
    updateEstimate();
    // Comes last because setPhase touches buttons and labels of several pages, which must all
    // exist by now.
    setPhase(Phase::options);
}

ReplayExportSheet::~ReplayExportSheet() {
    cleanUp();
    // The preview's player and pictures go with the sheet: what they and the export held is
    // given back now, and again once the player's own threads have let go of theirs.
    delete m_player.data();
    // Left to the base destructor, the player would be deleted with the sheet's other children
    // only after this call, and its memory would miss it.
    returnFreedMemory();
    returnFreedMemoryLater();
}

QMediaPlayer* ReplayExportSheet::player() const { return m_player; }

void ReplayExportSheet::updateEstimate() {
    const double pace = m_pace->selection().toDouble();
    m_stepCount->setText(stepCountText(m_inputs.steps.size()));
    // The length of the file Export makes, not steps × pace: a fast run's steps share keyframes,
    // and every video has its closing frames and its hold on the summary.
    m_total->setText(totalText(replayVideoSeconds(m_inputs.steps, pace)));
}

// Set m_tempPath and m_failure before calling: whether Save is enabled and what the failure page
// says are read from them here. Which phase may follow which is up to the callers.
void ReplayExportSheet::setPhase(Phase phase) {
    m_phase = phase;
    const int page = phase == Phase::options ? 0 : phase == Phase::encoding ? 1 : phase == Phase::preview ? 2 : 3;
    m_pages->setCurrentIndex(page);
    // The sheet fits the phase on show: the pages not shown claim no room, so the options are not
    // stretched to the size of the video preview.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                          i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_pages->updateGeometry();
    if (QLayout* column = layout()) {
        // Applies the policies just changed at once, so the size hints read below are those of the
        // new page.
        column->activate();
        // Its height is taken at the width it really gets (never under the minimum), so wrapped
        // text leaves no gap below the buttons.
        const int width = std::max(minimumWidth(), sizeHint().width());
        resize(width, column->hasHeightForWidth() ? column->totalHeightForWidth(width) : sizeHint().height());
    }
    // At most one button is the default. During encoding none of the three is, so Return starts
    // nothing.
    m_export->setDefault(phase == Phase::options);
    m_save->setDefault(phase == Phase::preview);
    m_tryAgain->setDefault(phase == Phase::failed);
    m_save->setEnabled(!m_tempPath.isEmpty());
    m_failureText->setText(m_failure);
    if (phase == Phase::options) updateEstimate();
}

// Does nothing outside the options phase, without steps or without an encoder, so a second press
// cannot start another encode over a running one.
void ReplayExportSheet::startExport() {
    if (m_phase != Phase::options || m_inputs.steps.isEmpty() || !m_encoder) return;
    // A fresh UUID in the name keeps exports apart, including those of other sheets open at the
    // same time.
    m_tempPath = QDir::temp().filePath(QStringLiteral("replay-") +
                                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                       QStringLiteral(".mp4"));
    m_progress = 0;
    m_bar->setValue(0);
    m_percent->setText(percentText(0));
    // The phase changes before the encoder starts, because onProgressPosted drops progress that
    // arrives in any other phase.
    setPhase(Phase::encoding);
    const ReplayExportRequest request{m_inputs.document, m_inputs.steps, m_inputs.finalNodeResults,
                                      m_pace->selection().toDouble(), m_tempPath};
    // The result may arrive after the sheet is gone; the guarded pointer then turns the callback
    // into a no-op.
    QPointer<ReplayExportSheet> self(this);
    m_encoding = m_encoder(request).subscribe([self](const rx::Result<rx::Unit>& result) {
        if (self) self->finishEncode(result);
    });
}

// Ends the encoding phase. A failure removes whatever was written and shows the error's message; a
// success loads the file into a new player and starts the preview.
void ReplayExportSheet::finishEncode(const rx::Result<rx::Unit>& result) {
    m_encoding = rx::Disposable();
    // The encoder's frames and planes are freed as its run ends, just after this.
    returnFreedMemoryLater();
    if (!result.hasValue()) {
        if (!m_tempPath.isEmpty()) QFile::remove(m_tempPath);
        // Cleared before setPhase, so that Save is disabled and cleanUp has no file left to
        // remove.
        m_tempPath.clear();
        m_failure = result.error().message;
        setPhase(Phase::failed);
        return;
    }
    m_aspect = videoAspectRatio(m_tempPath).value_or(16.0 / 9.0);
    // The aspect is set before the phase changes, so the sheet is sized for this video and not for
    // the former shape. The cast holds because the constructor put the view into a
    // ReplayPlayerFrame.
    static_cast<ReplayPlayerFrame*>(m_playerView->parentWidget())->setAspect(m_aspect);
    auto* player = new QMediaPlayer(this);
    player->setSource(QUrl::fromLocalFile(m_tempPath));
    // The sheet is the player's parent and m_player only refers to it; cleanUp and the destructor
    // reach the player through this member.
    m_player = player;
    m_playerView->setPlayer(player);
    setPhase(Phase::preview);
    player->play();
}

void ReplayExportSheet::onProgressPosted(const QString& name, const QVariantMap& info) {
    // Other notifications come through the same signal, and progress that trails in after the
    // encode has ended must not move the bar.
    if (name != AppNotifications::replayExportProgress || m_phase != Phase::encoding) return;
    const QVariant value = info.value(AppNotifications::progressKey);
    // A missing or foreign value would convert to 0 or something arbitrary and make the bar jump,
    // so only a real double counts.
    if (value.typeId() != QMetaType::Double) return;
    m_progress = value.toDouble();
    // The bar's value is clamped to its range, while the label takes the progress as it comes:
    // 0.4567 sets the bar to 457 and the label to 46%.
    m_bar->setValue(static_cast<int>(std::lround(std::clamp(m_progress, 0.0, 1.0) * 1000)));
    m_percent->setText(percentText(m_progress));
}

// Pauses the preview first, so it does not play on while the callback runs. The file is handed
// over by path together with the suggested name.
void ReplayExportSheet::save() {
    if (m_player) m_player->pause();
    if (m_tempPath.isEmpty() || !m_onSave) return;
    // A false result keeps the sheet open in its preview phase with the file in place, so Save can
    // be pressed again.
    if (!m_onSave(m_tempPath, m_inputs.suggestedName)) return;
    // Hides the sheet, which runs cleanUp through hideEvent and removes the temporary file;
    // m_onClose is called only after that.
    QDialog::accept();
    if (m_onClose) m_onClose();
}

// Cancel, Close and Escape all end here. QDialog::reject hides the sheet, so the file and the
// player's source are already let go when m_onClose runs.
void ReplayExportSheet::reject() {
    // While encoding there is nothing to press: the sheet ends with the encode.
    if (m_phase == Phase::encoding) return;
    if (m_player) m_player->pause();
    QDialog::reject();
    if (m_onClose) m_onClose();
}

void ReplayExportSheet::closeEvent(QCloseEvent* event) {
    if (m_phase == Phase::encoding) {
        event->ignore();
        return;
    }
    // QDialog's handler calls reject(), so closing the window outside encoding also pauses the
    // player and reports to m_onClose.
    QDialog::closeEvent(event);
}

void ReplayExportSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance when the window is minimised;
    // the preview and its file must survive that.
    if (!event->spontaneous()) cleanUp();
}

// Runs when the sheet is hidden and again from the destructor, so each step has to bear repeating:
// the player may be gone and the path already empty.
void ReplayExportSheet::cleanUp() {
    // Stops the writer before its file goes, so nothing writes into a deleted file.
    m_encoding.dispose();
    if (m_player) {
        m_player->pause();
        // An empty source makes the player let go of the file before it is removed below.
        m_player->setSource(QUrl());
    }
    // The last picture shown is a full-size frame of the video.
    if (m_playerView) m_playerView->setPlayer(nullptr);
    if (!m_tempPath.isEmpty()) QFile::remove(m_tempPath);
    m_tempPath.clear();
    // Sets the field alone, since a sheet that is hidden or being destroyed needs no new layout.
    // Left at encoding, the phase would keep blocking reject() and closeEvent.
    if (m_phase == Phase::encoding) m_phase = Phase::options;
    returnFreedMemoryLater();
}

} // namespace ostrel
