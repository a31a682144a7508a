#include "ui/replay/ReplayFrame.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/replay/ReplaySummaryOverlay.h"

#include <QFontMetricsF>

#include <algorithm>

namespace ostrel {

namespace {

constexpr double captionPadX = 14;
constexpr double captionPadY = 6;
constexpr double captionBottom = 10;

QFont captionFont() { return systemFont(12, QFont::DemiBold, SystemFontDesign::monospaced); }

} // namespace

ReplayFrame::ReplayFrame(ReplayCanvasPainter canvas) : m_canvas(std::move(canvas)) {}

QString ReplayFrame::shownCaption(QSizeF frame, const QString& caption) {
    const QFontMetricsF fm(captionFont());
    return fm.elidedText(caption, Qt::ElideMiddle, std::max(0.0, frame.width() - 2 * captionPadX));
}

QRectF ReplayFrame::captionRect(QSizeF frame, const QString& caption) {
    const QFontMetricsF fm(captionFont());
    const double w = fm.horizontalAdvance(shownCaption(frame, caption)) + 2 * captionPadX;
    const double h = fm.height() + 2 * captionPadY;
    return QRectF((frame.width() - w) / 2, frame.height() - captionBottom - h, w, h);
}

void ReplayFrame::paint(QPainter& p, const ReplayFrameContent& content) const {
    const QSizeF size = content.camera.size();
    // A point beyond the frame on every side: scaled to the video's pixels, the last row and
    // column are covered whole, whatever the picture held before.
    p.fillRect(QRectF(QPointF(-1, -1), size + QSizeF(2, 2)), textBackgroundColor(ColorScheme::light));
    if (m_canvas) {
        p.save();
        m_canvas(p, content.camera, content.nodeResults, content.activeNodeIds);
        p.restore();
    }
    if (content.summary && content.summaryProgress > 0) {
        ReplaySummaryOverlay{*content.summary, size, content.summaryProgress}.paint(p);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF capsule = captionRect(size, content.caption);
    const double radius = capsule.height() / 2;
    p.setPen(QPen(withOpacity(brandBorder(), 0.4), 0.5));
    p.setBrush(brandOverlay().resolve(ColorScheme::light));
    p.drawRoundedRect(capsule, radius, radius);
    p.setFont(captionFont());
    p.setPen(QColor(0, 0, 0, 217));
    const QFontMetricsF fm(captionFont());
    p.drawText(QPointF(capsule.left() + captionPadX, capsule.top() + captionPadY + fm.ascent()),
               shownCaption(size, content.caption));
    p.restore();
}

QImage ReplayFrame::render(const ReplayFrameContent& content, QSize pixelSize) {
    if (m_lastContent && *m_lastContent == content && m_lastImage.size() == pixelSize) return m_lastImage;
    if (pixelSize.isEmpty() || content.camera.width() <= 0 || content.camera.height() <= 0) return {};
    // The previous picture is painted over once nobody else holds it (the encoder lets go of a
    // frame before it asks for the next): a fresh image of video size for every frame spends
    // more time in having its memory mapped than in being painted.
    QImage image;
    if (m_lastImage.size() == pixelSize && m_lastImage.isDetached()) image.swap(m_lastImage);
    else image = QImage(pixelSize, QImage::Format_RGB32);
    m_lastContent.reset();
    m_lastImage = QImage();
    if (image.isNull()) return {};
    {
        QPainter p(&image);
        p.scale(pixelSize.width() / content.camera.width(), pixelSize.height() / content.camera.height());
        paint(p, content);
    }
    ++m_painted;
    m_lastContent = content;
    m_lastImage = image;
    return image;
}

} // namespace ostrel
