/*
 * Paints a symbol centred on a translucent disc that fills a fixed square widget, whose side is
 * the disc's diameter rounded up.
 */
#include "ui/settings/SymbolEmblem.h"

#include "ui/kit/SymbolImage.h"

#include <QPainter>
#include <QtMath>

namespace ostrel {

SymbolEmblem::SymbolEmblem(const QString& symbol, qreal discDiameter, qreal symbolSize, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_symbolSize(symbolSize) {
    setFixedSize(qCeil(discDiameter), qCeil(discDiameter));
}

void SymbolEmblem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Alpha is 0.18 of 255, 45.9 rounded to 46, so what lies behind the disc shows through.
    p.setBrush(QColor(255, 255, 255, qRound(0.18 * 255)));
    p.drawEllipse(QRectF(rect()));
    const qreal side = SymbolImage::sideFor(m_symbolSize);
    SymbolImage::paint(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_symbol,
                       QBrush(Qt::white), QFont::Light);
}

} // namespace ostrel
