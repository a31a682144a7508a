#pragma once

// A small grey capsule button for secondary commands in compact rows. `clicked` is its action.

#include <QAbstractButton>

namespace ostrel {

class BrandChipButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BrandChipButton(const QString& title, QWidget* parent = nullptr);

    QString title() const { return text(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace ostrel
