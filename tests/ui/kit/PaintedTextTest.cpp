// The reading of shown texts that the application's tours rely on (PaintedText.h): a text painted
// by hand is found by what it paints, with its pen, its painter's opacity and every stop of a
// gradient pen, and measured against what lies under it on screen, as a label's text is; a text
// cut out of view, a widget's shadow text and a disabled widget's text are passed over.

#include "PaintedText.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

// A capsule in a washed colour with a word in that colour on it, as the run badges were drawn.
class HandPaintedBadge : public QWidget {
public:
    HandPaintedBadge(QString word, QColor ink, QColor wash, QWidget* parent = nullptr)
        : QWidget(parent), m_word(std::move(word)), m_ink(ink), m_wash(wash) {
        setFixedSize(160, 24);
    }
    QBrush pen;
    qreal opacity = 1;
    bool shadow = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_wash);
        if (shadow) {
            p.setPen(withOpacity(Qt::black, 0.18));
            p.drawText(QRectF(rect()).translated(0, 1), Qt::AlignCenter, m_word);
        }
        p.setOpacity(opacity);
        p.setPen(pen.style() == Qt::NoBrush ? QPen(m_ink) : QPen(pen, 1));
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_word);
    }

private:
    QString m_word;
    QColor m_ink, m_wash;
};

struct BadgeWindow {
    QWidget window;
    QVBoxLayout* column = new QVBoxLayout(&window);
    template <typename W>
    W* add(W* w) {
        column->addWidget(w);
        return w;
    }
};

TEST(PaintedText, FindsHandPaintedTextsAndMeasuresThemOnWhatIsUnderThem) {
    struct BadgeCase {
        const char* what;
        QColor ink, wash;
        double ratio;
    };
    // The light run badges of old, and the same hues in tones that read.
    const BadgeCase cases[] = {{"yellow on its wash", QColor("#FFE066"), QColor("#F7F3E0"), 1.17},
                          {"green on its wash", QColor("#02D39A"), QColor("#D5F5EC"), 1.68},
                          {"deep yellow on the wash", QColor("#71632D"), QColor("#F7F3E0"), 5.36}};
    for (const BadgeCase& c : cases) {
        BadgeWindow w;
        w.add(new HandPaintedBadge(QStringLiteral("Paused"), c.ink, c.wash));
        QImage image;
        w.window.show();
        const QList<PaintedText> texts = shownTexts(w.window, &image);
        ASSERT_EQ(texts.size(), 1) << c.what;
        EXPECT_EQ(texts[0].text, QStringLiteral("Paused"));
        QColor fg, bg;
        EXPECT_NEAR(measuredContrast(texts[0], image, &fg, &bg), c.ratio, 0.02) << c.what;
        EXPECT_EQ(bg, c.wash) << c.what;
        EXPECT_EQ(faintPaintedTexts(w.window).isEmpty(), c.ratio >= kMinimumTextContrast) << c.what;
    }
}

TEST(PaintedText, ReadsOpacityAndEveryStopOfAGradientPen) {
    BadgeWindow w;
    auto* faded = w.add(new HandPaintedBadge(QStringLiteral("Faded"), Qt::black, Qt::white));
    faded->opacity = 0.3;
    auto* gradient = w.add(new HandPaintedBadge(QStringLiteral("Light"), Qt::black, Qt::white));
    QLinearGradient stops(0, 0, 160, 0);
    stops.setColorAt(0, QColor("#23B6E6"));
    stops.setColorAt(1, QColor("#02D39A"));
    gradient->pen = QBrush(stops);
    QImage image;
    w.window.show();
    const QList<PaintedText> texts = shownTexts(w.window, &image);
    ASSERT_EQ(texts.size(), 2);
    // Black at 0.3 over white is a pale grey.
    EXPECT_NEAR(measuredContrast(texts[0], image), contrastRatio(compositedOver(withOpacity(Qt::black, 0.3), Qt::white), Qt::white), 0.02);
    // The greener stop reads worse on white than the cyan one: it counts.
    EXPECT_NEAR(measuredContrast(texts[1], image), contrastRatio(QColor("#02D39A"), Qt::white), 0.02);
}

TEST(PaintedText, PassesOverShadowsDisabledWidgetsAndTextOutOfView) {
    BadgeWindow w;
    auto* shadowed = w.add(new HandPaintedBadge(QStringLiteral("Ostrel"), Qt::white, QColor("#0A746D")));
    shadowed->shadow = true;
    w.add(new QLabel(QStringLiteral("Enabled")));
    auto* disabled = w.add(new QLabel(QStringLiteral("Disabled")));
    disabled->setEnabled(false);
    QImage image;
    w.window.show();
    QStringList found;
    for (const PaintedText& t : shownTexts(w.window, &image)) found << t.text;
    EXPECT_EQ(found, QStringList({QStringLiteral("Ostrel"), QStringLiteral("Enabled")}));

    // A badge scrolled so that most of its word is out of its parent's view.
    QWidget clip;
    clip.resize(160, 8);
    auto* inside = new HandPaintedBadge(QStringLiteral("Cut"), Qt::black, Qt::white, &clip);
    inside->move(0, 0);
    clip.show();
    EXPECT_TRUE(shownTexts(clip).isEmpty());
}

} // namespace
} // namespace ostrel::test
