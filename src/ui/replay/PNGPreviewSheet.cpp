/*
 * Lays out a window-modal dialog that shows a capture scaled to fit, and reports the user's choice
 * through two callbacks. The frame works out one rectangle for the fitted image, and the painting,
 * the imageRect accessor and the placing of the full-screen button all use it. Since the button
 * floats over the image outside any layout, the sheet watches the frame's resizes through an event
 * filter and moves it each time. Cancel and Save merely reject or accept the dialog; the callbacks
 * hang on the signals that follow.
 */
#include "ui/replay/PNGPreviewSheet.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/replay/FullscreenImagePreview.h"
#include "ui/kit/SheetButtons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtMath>

namespace ostrel {

namespace {

constexpr qreal kCornerRadius = 8;
constexpr int kButtonInset = 8;

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The full-screen button: a small symbol on an ultra-thin material circle.
class MaterialCircleButton : public QAbstractButton {
public:
    MaterialCircleButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), m_symbol(symbol) {
        // The symbol's side is rounded up to whole pixels before the padding is added on both
        // sides, so the symbol is not cut.
        const int side = qCeil(SymbolImage::sideFor(kFont)) + 2 * kPadding;
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(palette().color(QPalette::Window), isDown() ? 0.9 : 0.72));
        p.drawEllipse(QRectF(rect()));
        const qreal side = SymbolImage::sideFor(kFont);
        SymbolImage::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol,
                           QBrush(palette().color(QPalette::WindowText)), QFont::DemiBold);
    }

private:
    static constexpr qreal kFont = 12;
    static constexpr int kPadding = 7;
    QString m_symbol;
};

} // namespace

// The image fitted (aspect kept) into the frame, at most 900 × 600, on the window colour, clipped
// to a rounded rectangle with a hairline outline; the frame centres it when it has more room.
class PreviewImageFrame : public QWidget {
public:
    PreviewImageFrame(const PreviewImage& image, QWidget* parent) : QWidget(parent), m_image(image) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // The room is the frame's size, capped at the maximum. A capture of 1600 × 1024 points in a
    // frame of 1000 × 700 has 900 × 600 to fit in, is scaled by 0.5625 to 900 × 576 and lands at
    // (50, 62). Small images are scaled up in the same way.
    QRectF imageRect() const {
        QSizeF fitted = m_image.pointSize;
        const QSizeF room = QSizeF(size()).boundedTo(QSizeF(PNGPreviewSheet::maxImageWidth, PNGPreviewSheet::maxImageHeight));
        // A size with an empty side has no aspect to keep, so the whole room is used.
        if (fitted.isEmpty()) fitted = room;
        else fitted.scale(room, Qt::KeepAspectRatio);
        return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }

    // Asks for the size at which the image fills the maximum on one side: 1600 × 1024 points give
    // 900 × 576, and 100 × 100 give 600 × 600. Without a size it asks for 900 × 300, so the sheet
    // does not grow tall around an empty frame.
    QSize sizeHint() const override {
        QSizeF fitted = m_image.pointSize;
        if (fitted.isEmpty()) return {PNGPreviewSheet::maxImageWidth, PNGPreviewSheet::maxImageHeight / 2};
        fitted.scale(PNGPreviewSheet::maxImageWidth, PNGPreviewSheet::maxImageHeight, Qt::KeepAspectRatio);
        return QSize(qCeil(fitted.width()), qCeil(fitted.height()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box = imageRect();
        // The pen is centred on the path, so the half-pixel inset keeps the one-pixel outline
        // within the box.
        const QPainterPath shape = roundedRectPath(box.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius);
        p.save();
        p.setClipPath(shape);
        // Shows through transparent parts of the image, and is all there is to see when the
        // capture has no pixels.
        p.fillRect(box, palette().color(QPalette::Window));
        if (m_image.hasPixels()) p.drawImage(box, m_image.pixels);
        // The clip has to go before the outline is drawn, or it would cut off the outer half of
        // the stroke.
        p.restore();
        p.setPen(QPen(withOpacity(brandBorder(), 0.4), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }

private:
    PreviewImage m_image;
};

PNGPreviewSheet::PNGPreviewSheet(const PreviewImage& image, std::function<void()> onCancel,
                                 std::function<void()> onExport, QWidget* parent)
    : QDialog(parent), m_image(image) {
    setWindowTitle(QStringLiteral("Export PNG"));
    // Modal to the editor's window only: the full-screen viewer it opens stays usable.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    column->addWidget(textLabel(QStringLiteral("Export PNG"), systemFont(14, QFont::DemiBold), this));
    auto* explanation = textLabel(QStringLiteral("Preview of the canvas capture, including the latest run's per-node "
                                                 "results. Export to choose where to save it."),
                                  systemFont(12), this);
    explanation->setWordWrap(true);
    // Toned for the scheme in force, and again at each change: the plain grey reads too faintly on
    // the sheet in either.
    setSchemeTextColor(explanation, brandMuted());
    column->addWidget(explanation);

    m_frame = new PreviewImageFrame(m_image, this);
    column->addWidget(m_frame, 1);
    m_fullscreen = new MaterialCircleButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), m_frame);
    m_fullscreen->setToolTip(QStringLiteral("Open fullscreen to zoom & pan"));
    m_fullscreen->setAccessibleName(QStringLiteral("Open Fullscreen"));
    m_fullscreen->setFocusPolicy(Qt::NoFocus);
    // Installed only once m_fullscreen exists, because the filter moves that button.
    m_frame->installEventFilter(this);
    connect(m_fullscreen, &QAbstractButton::clicked, this, [this] { presentFullscreenPreview(m_image); });

    auto* row = new QHBoxLayout();
    m_sizeLabel = textLabel(pixelSizeLabel(m_image), systemFont(11, QFont::Normal, SystemFontDesign::monospaced), this);
    setSchemeTextColor(m_sizeLabel, brandMuted());
    row->addWidget(m_sizeLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default and would take Return when focused; without this,
    // Return could cancel instead of save.
    m_cancel->setAutoDefault(false);
    m_save = prominentSheetButton(QStringLiteral("Save"), this);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    column->addLayout(row);

    // Escape rejects the dialog (Cancel); Return presses the default button (Save).
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    // Bound to the dialog's signals rather than to the buttons, so Escape and the window's own
    // close control report here too. QDialog hides itself before it emits them.
    connect(this, &QDialog::rejected, this, [onCancel] {
        if (onCancel) onCancel();
    });
    connect(this, &QDialog::accepted, this, [onExport] {
        if (onExport) onExport();
    });
}

QWidget* PNGPreviewSheet::imageFrame() const { return m_frame; }

QRectF PNGPreviewSheet::imageRect() const { return m_frame->imageRect(); }

// Keeps the full-screen button in the image's top right corner. QRect::right() is the last column
// inside, hence the + 1: an image at x 50 and 900 wide ends at 950, and a button 30 wide goes to
// 950 - 8 - 30 = 912.
bool PNGPreviewSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frame && event->type() == QEvent::Resize) {
        const QRect image = m_frame->imageRect().toAlignedRect();
        m_fullscreen->move(image.right() + 1 - kButtonInset - m_fullscreen->width(), image.top() + kButtonInset);
    }
    // The resize is only observed: passing the event on lets the frame handle it as usual.
    return QDialog::eventFilter(watched, event);
}

} // namespace ostrel
