/*
 * Builds a dialog around one picture, fits it to the space there is and lets the user zoom it and
 * save the stored file. Buttons, shortcuts and pinches change m_zoom and then call showZoom(),
 * which carries the scale to the scroll area, the picture and the bar. Resizes of the picture
 * area, caught by an event filter, take the same path. Without a picture the scroll area, picture
 * and bar are not created, and the null m_bar turns the zoom methods into no-ops. Closing goes
 * through done(), which runs the close callback once.
 */
#include "ui/canvas/CommentImageViewer.h"

#include "ui/canvas/CommentImageAsset.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/KeyText.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace ostrel {

// The smaller of the two ratios wins, so both sides fit. A 2000 × 1000 image in a 1000 × 800
// container has ratios 0.5 and 0.8: it is shown at 1000 × 500, and at zoom 2 at 2000 × 1000.
QSizeF CommentImageViewer::fittedSize(QSizeF image, QSizeF container, double zoom) {
    // Written as a negated test so that a NaN side is turned away too; it also keeps the divisions
    // below from dividing by zero.
    if (!(image.width() > 0 && image.height() > 0 && container.width() > 0 && container.height() > 0)) return {0, 0};
    const double scale = std::min(container.width() / image.width(), container.height() / image.height());
    return {image.width() * scale * zoom, image.height() * scale * zoom};
}

namespace {

// One place for each key: the shortcut answers to it and the tooltip prints it.
QKeySequence saveKeys() { return QKeySequence(Qt::CTRL | Qt::Key_S); }
QKeySequence zoomInKeys() { return QKeySequence(Qt::CTRL | Qt::Key_Equal); }
QKeySequence zoomOutKeys() { return QKeySequence(Qt::CTRL | Qt::Key_Minus); }
QKeySequence resetZoomKeys() { return QKeySequence(Qt::CTRL | Qt::Key_0); }

// The picture, drawn at a given size in the middle of a widget at least as large as the viewport.
class ViewerPicture : public QWidget {
public:
    ViewerPicture(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {}

    // Sets only the size the picture is drawn at. The widget's own size is set apart from it, in
    // showZoom(), because the widget may be larger than the picture.
    void setShownSize(QSizeF size) {
        m_shown = size;
        update();
    }
    QSizeF shownSize() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QRectF target(QPointF(0, 0), m_shown);
        // In a widget 1000 × 700 a picture shown at 1000 × 500 starts 100 below the top.
        target.moveCenter(QRectF(rect()).center());
        p.drawImage(target, m_image);
    }

private:
    QImage m_image;
    QSizeF m_shown;
};

// One line of text cut in the middle to the width it gets; the whole text is its tooltip.
class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_text(text) {
        setToolTip(plainToolTip(text));
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextFormat(Qt::PlainText);
        QLabel::setText(text);
    }
    // Measured from the whole text, not from the cut text the label holds; otherwise a label once
    // cut would ask for less room and not grow back.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), QLabel::sizeHint().height()}; }
    // Lets the layout squeeze the label down to 40; the plain label would insist on the width of
    // its text.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Cuts from m_text each time, so widening the label brings the hidden characters back.
        QLabel::setText(fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
        QLabel::resizeEvent(event);
    }

private:
    QString m_text;
};

ZoomBar::Look barLook() {
    ZoomBar::Look look;
    look.padding = QMargins(10, 6, 10, 6);
    look.spacing = 6;
    look.outlineOpacity = 0.35;
    look.symbolWeight = QFont::DemiBold;
    look.resetSymbol = QStringLiteral("1.magnifyingglass");
    look.zoomOutHelp = withKeyText(QStringLiteral("Zoom out"), zoomOutKeys());
    look.zoomInHelp = withKeyText(QStringLiteral("Zoom in"), zoomInKeys());
    look.resetHelp = withKeyText(QStringLiteral("Reset zoom"), resetZoomKeys());
    return look;
}

QLabel* mutedLabel(const QString& text, double size, QWidget* parent, bool monospaced) {
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(size, QFont::Normal, monospaced ? SystemFontDesign::monospaced : SystemFontDesign::standard));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, brandMuted());
    label->setPalette(palette);
    return label;
}

} // namespace

CommentImageViewer::CommentImageViewer(const QImage& image, const QString& filename,
                                       const std::optional<QString>& bundlePath, std::function<void()> onClose,
                                       QWidget* parent)
    : QDialog(parent), m_image(image), m_assetId(filename), m_bundlePath(bundlePath), m_onClose(std::move(onClose)),
      m_chooser(systemFileChooser()) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(filename);
    setMinimumSize(720, 520);
    setMaximumSize(1500, 1000);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->addWidget(new SymbolView(QStringLiteral("photo"), 13, QFont::DemiBold, brandCyan(), header));
    auto* name = new MiddleElidedLabel(filename, header);
    name->setFont(systemFont(12, QFont::Normal, SystemFontDesign::monospaced));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, brandMuted());
    name->setPalette(namePalette);
    m_filenameLabel = name;
    // The stretch gives the name the spare width, so the size and the two buttons keep theirs.
    row->addWidget(name, 1);
    row->addSpacing(8);
    m_size = mutedLabel(QStringLiteral("%1×%2").arg(image.width()).arg(image.height()), 10, header, true);
    m_size->setVisible(!image.isNull());
    row->addWidget(m_size);
    auto* save = new SymbolButton(QStringLiteral("square.and.arrow.down"), 14, QFont::DemiBold, header);
    save->setColor(brandCyan());
    save->setToolTip(withKeyText(QStringLiteral("Save image to disk…"), saveKeys()));
    // Saving copies the stored file, so it needs the bundle as well as a picture.
    save->setEnabled(!image.isNull() && bundlePath.has_value());
    m_save = save;
    row->addWidget(save);
    auto* close = new SymbolButton(QStringLiteral("xmark.circle.fill"), 16, QFont::Normal, header);
    close->setColor(brandMuted());
    close->setToolTip(QStringLiteral("Close"));
    m_close = close;
    row->addWidget(close);
    root->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, brandBorder());
    divider->setPalette(dividerPalette);
    root->addWidget(divider);

    m_area = new QWidget(this);
    root->addWidget(m_area, 1);
    if (image.isNull()) {
        auto* column = new QVBoxLayout(m_area);
        column->setSpacing(8);
        column->addStretch(1);
        auto* symbol = new SymbolView(QStringLiteral("photo.badge.exclamationmark"), 28, QFont::Normal, brandMuted(),
                                      m_area);
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        m_unavailable = mutedLabel(QStringLiteral("Image unavailable"), 12, m_area, false);
        column->addWidget(m_unavailable, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else {
        // Placed in m_area without a layout: showZoom() sets its geometry, which lets the bar
        // float over it.
        m_scroll = new QScrollArea(m_area);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // The picture widget's size follows the zoom, so the scroll area must not stretch it to
        // the viewport.
        m_scroll->setWidgetResizable(false);
        m_scroll->setAlignment(Qt::AlignCenter);
        m_picture = new ViewerPicture(image, m_scroll);
        m_scroll->setWidget(m_picture);
        // Both are watched because a pinch is delivered to the widget under the pointer.
        m_scroll->viewport()->installEventFilter(this);
        m_picture->installEventFilter(this);
        // Created after the scroll area, so it is stacked above it as the later sibling.
        m_bar = new ZoomBar(barLook(), m_area);
        connect(m_bar->zoomOutButton(), &QAbstractButton::clicked, this, &CommentImageViewer::zoomOut);
        connect(m_bar->zoomInButton(), &QAbstractButton::clicked, this, &CommentImageViewer::zoomIn);
        connect(m_bar->resetButton(), &QAbstractButton::clicked, this, &CommentImageViewer::resetZoom);
        // The layout resizes m_area, not this class, so the filter is how a new size reaches
        // showZoom().
        m_area->installEventFilter(this);
    }

    connect(save, &QAbstractButton::clicked, this, &CommentImageViewer::saveImage);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    // The shortcuts act only where their button would: a disabled control ignores its keys.
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, std::move(action));
    };
    // The key does not go through the button, so its enabled state is asked here. The zoom methods
    // check their own limits.
    shortcut(saveKeys(), [this] {
        if (m_save->isEnabled()) saveImage();
    });
    shortcut(zoomInKeys(), [this] { zoomIn(); });
    shortcut(zoomOutKeys(), [this] { zoomOut(); });
    shortcut(resetZoomKeys(), [this] { resetZoom(); });

    resize(sizeHint());
    // Sets the bar's text and button states from the start; when the layout later resizes m_area,
    // the filter fits the picture again.
    showZoom();
}

QSize CommentImageViewer::sizeHint() const { return {1100, 800}; }

void CommentImageViewer::setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

CommentImageViewer::FileChooser CommentImageViewer::systemFileChooser() {
    return [](QWidget* parent, const QString& suggestedName) -> std::optional<QString> {
        QFileDialog dialog(parent);
        // Qt's own dialog follows the appearance chosen in Settings; the desktop's follows its theme.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("JPEG image (*.jpg *.jpeg)"));
        // A name typed without an ending, such as photo, comes back as photo.jpg.
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.selectFile(suggestedName);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    };
}

// Stops at the model's limit, as the shortcut can call this while the button is disabled.
void CommentImageViewer::zoomIn() {
    if (!m_bar || !m_zoom.canZoomIn()) return;
    m_zoom.zoomIn();
    showZoom();
}

void CommentImageViewer::zoomOut() {
    if (!m_bar || !m_zoom.canZoomOut()) return;
    m_zoom.zoomOut();
    showZoom();
}

void CommentImageViewer::resetZoom() {
    if (!m_bar || !m_zoom.canReset()) return;
    m_zoom.reset();
    showZoom();
}

// Repeats the conditions behind the Save button because this can be called directly. The picture
// in memory is only tested, not written.
void CommentImageViewer::saveImage() {
    if (!m_bundlePath || m_image.isNull()) return;
    const auto destination = m_chooser ? m_chooser(this, QStringLiteral("comment-image.jpg")) : std::nullopt;
    // No chooser, a cancelled one and an empty path all end here without a message.
    if (!destination || destination->isEmpty()) return;
    const auto saved = CommentImageAsset::saveCopy(*m_bundlePath, m_assetId, *destination);
    if (!saved)
        ToastCenter::shared()->show(QStringLiteral("Couldn't save image: ") + saved.error().message,
                                    QStringLiteral("exclamationmark.triangle.fill"));
}

// An area of 1100 × 700 gives 1060 × 660. The floor of 0 matters when a side is under 40, where
// taking off both insets would go negative.
QSize CommentImageViewer::readerSize() const {
    if (!m_area) return {};
    return m_area->size().shrunkBy(QMargins(imageInset, imageInset, imageInset, imageInset)).expandedTo({0, 0});
}

QSizeF CommentImageViewer::shownImageSize() const {
    return m_picture ? static_cast<ViewerPicture*>(m_picture)->shownSize() : QSizeF();
}

// Run this after each change of m_zoom or of the area's size; the widgets do not follow the model
// by themselves.
void CommentImageViewer::showZoom() {
    if (!m_bar) return;
    const QSize reader = readerSize();
    m_scroll->setGeometry(QRect(QPoint(imageInset, imageInset), reader));
    const QSizeF shown = fittedSize(m_image.size(), reader, m_zoom.scale());
    static_cast<ViewerPicture*>(m_picture)->setShownSize(shown);
    // Up to 1.0 the picture fits the reader and needs no bars. Above it a bar appears only along a
    // side that overflows.
    const Qt::ScrollBarPolicy bars = m_zoom.scale() > 1.0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_scroll->setHorizontalScrollBarPolicy(bars);
    m_scroll->setVerticalScrollBarPolicy(bars);
    // The widget is at least as large as the viewport, so a small picture is centred by its own
    // painting. With a 1060 × 660 reader, a square picture at 100 % is drawn 660 × 660 in a 1060 ×
    // 660 widget; at 200 % both are 1320 × 1320.
    m_picture->resize(shown.toSize().expandedTo(m_scroll->maximumViewportSize()));
    m_bar->setPercentText(m_zoom.percentText());
    m_bar->zoomOutButton()->setEnabled(m_zoom.canZoomOut());
    m_bar->zoomInButton()->setEnabled(m_zoom.canZoomIn());
    m_bar->resetButton()->setEnabled(m_zoom.canReset());
    placeBar();
}

void CommentImageViewer::placeBar() {
    if (m_bar) m_bar->placeOver(m_area->rect(), zoomBarInset);
}

// A resize is acted on and passed along, while a native gesture is consumed, even when the tracker
// reports no step. The filters are installed only where m_scroll exists, so its viewport can be
// asked for here.
bool CommentImageViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize) {
        showZoom();
    } else if ((watched == m_picture || watched == m_scroll->viewport()) && event->type() == QEvent::NativeGesture) {
        switch (m_pinch.handle(*static_cast<QNativeGestureEvent*>(event))) {
        case PinchTracker::Step::changed:
            m_zoom.magnificationChanged(m_pinch.magnification());
            showZoom();
            break;
        case PinchTracker::Step::ended:
            // The end of a pinch also needs the reader's size, unlike the changes during it.
            m_zoom.magnificationEnded(readerSize());
            showZoom();
            break;
        case PinchTracker::Step::none: break;
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Moves only the bar; fitting the picture waits for m_area's own resize.
void CommentImageViewer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeBar();
}

// Close, Escape and the window's close button arrive here through reject(). The flag is set before
// the callback, so a second call, even one made from inside it, does not run the callback again.
void CommentImageViewer::done(int result) {
    QDialog::done(result);
    if (m_closed) return;
    m_closed = true;
    if (m_onClose) m_onClose();
}

} // namespace ostrel
