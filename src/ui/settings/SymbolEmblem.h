#pragma once

// The large emblem of the first-run screens: a white symbol of light weight on a translucent
// white disc, over the brand gradient.

#include <QString>
#include <QWidget>

namespace ostrel {

class SymbolEmblem : public QWidget {
    Q_OBJECT
public:
    SymbolEmblem(const QString& symbol, qreal discDiameter, qreal symbolSize, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_symbolSize;
};

} // namespace ostrel
