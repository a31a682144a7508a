#pragma once

// Shared set-up of the preview tests: animations off unless a test turns them on, an image that
// looks like a canvas capture (drawn at twice its size in points), and a way to make a window the
// active one so that its window shortcuts answer keys.

#include "ui/kit/BrandAnimation.h"
#include "ui/kit/KitResources.h"
#include "ui/replay/FullscreenImagePreview.h"
#include "ui/replay/PreviewImage.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace ostrel::test {

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        initKitResources();
        BrandAnimation::setEnabled(false);
    }
    void TearDown() override {
        // Preview windows left open by a test go with it.
        for (QWidget* w : openPreviewWindows()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BrandAnimation::setEnabled(true);
    }
};

// A capture of `points` drawn at scale 2: a light canvas with a grid and a few cards.
inline QImage canvasCapture(QSize points = {800, 512}) {
    QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2.0);
    image.fill(QColor(0xe8, 0xef, 0xeb));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 0, 20));
    for (int x = 0; x < points.width(); x += 20) p.drawLine(x, 0, x, points.height());
    for (int y = 0; y < points.height(); y += 20) p.drawLine(0, y, points.width(), y);
    const QColor tints[] = {QColor("#23B6E6"), QColor("#02D39A"), QColor("#D0021B")};
    for (int i = 0; i < 3; ++i) {
        const QRectF card(60 + i * 250, 120 + (i % 2) * 120, 200, 94);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, 12, 12);
        p.setBrush(tints[i]);
        p.drawRoundedRect(QRectF(card.topLeft(), QSizeF(200, 10)), 4, 4);
        if (i < 2) {
            p.setPen(QPen(QColor("#737373"), 2));
            p.drawLine(card.right(), card.center().y(), card.right() + 50, card.center().y() + (i % 2 ? -120 : 120));
        }
    }
    return image;
}

inline void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace ostrel::test
