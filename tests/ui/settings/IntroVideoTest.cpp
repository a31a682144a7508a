// The intro movie: the committed movie itself, read back with FFmpeg's demuxer and decoder (whole
// screens on a black margin, ending on a full one), and how the welcome view plays a real movie
// through the media backend: once, silent, letterboxed, paused when the view goes, its end
// changing nothing.

#include "OnboardingTestSupport.h"
#include "VideoReadBack.h"

#include "ui/replay/MoviePlayerView.h"
#include "ui/settings/IntroVideoStage.h"
#include "ui/settings/WelcomeView.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QWindow>

#include <functional>
#include <optional>

#include <unistd.h>

namespace ostrel::test {
namespace {

// Calls `painted` for every paint event of the watched widget.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* watched, std::function<void()> painted) : m_painted(std::move(painted)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_painted();
        return false;
    }

private:
    std::function<void()> m_painted;
};

// The brightest pixel within `inset` pixels of the picture's edges.
int brightestAtTheEdges(const QImage& grey, int inset) {
    int brightest = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        const bool rowAtEdge = y < inset || y >= grey.height() - inset;
        for (int x = 0; x < grey.width(); ++x)
            if (rowAtEdge || x < inset || x >= grey.width() - inset) brightest = std::max<int>(brightest, line[x]);
    }
    return brightest;
}

// The share of pixels that differ clearly from their right neighbour: the edges of text, icons
// and lines, where a plain surface has none.
double detailShare(const QImage& grey) {
    qint64 edges = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x + 1 < grey.width(); ++x) edges += std::abs(int(line[x + 1]) - int(line[x])) > 24;
    }
    return double(edges) / (qint64(grey.width()) * grey.height());
}

// The share of pixels that are not the black of the movie's pane.
double shownShare(const QImage& grey) {
    qint64 shown = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) shown += line[x] > 40;
    }
    return double(shown) / (qint64(grey.width()) * grey.height());
}

TEST(IntroMovie, IsAShortSilentPortraitH264MovieShippedBesideTheProgram) {
    const QString source = committedIntroMovie();
    const VideoReadBack movie = readBackVideo(source);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.videoStreams, 1);
    EXPECT_EQ(movie.otherStreams, 0);
    EXPECT_EQ(movie.codecName, "h264");
    EXPECT_TRUE(movie.formatName.contains("mov")) << movie.formatName.toStdString();
    EXPECT_EQ(movie.size.width() * 4, movie.size.height() * 3) << movie.size.width() << "x" << movie.size.height();
    EXPECT_GT(movie.durationSeconds, 4);
    EXPECT_LT(movie.durationSeconds, 20);
    // Small enough to keep in the repository.
    EXPECT_LT(QFileInfo(source).size(), 400 * 1024);

    // The build puts it beside the program (the tests' programs live there too), where the
    // welcome view looks for it.
    const QString beside = WelcomeView::introVideoPath();
    ASSERT_FALSE(beside.isEmpty());
    EXPECT_EQ(QFileInfo(beside).fileName(), "intro-vertical.mov");
    EXPECT_EQ(QFileInfo(beside).size(), QFileInfo(source).size());
}

TEST(IntroMovie, ShowsWholeScreensAndEndsOnAFullOne) {
    // Every half second of the movie, and its last frame. (A screen of the application has a few
    // per cent of such detail; the empty stretch of a screen that a movie once ended on had less
    // than a tenth of one per cent.)
    const VideoReadBack movie = readBackVideo(committedIntroMovie(), 12);
    ASSERT_TRUE(movie.opened);
    ASSERT_GE(movie.keptFrames.size(), 8);
    for (qsizetype i = 0; i < movie.keptFrames.size(); ++i) {
        const QImage& frame = movie.keptFrames[i];
        ASSERT_EQ(frame.size(), movie.size);
        // A black margin all round: each screen is scaled to fit inside the frame, never cut by
        // its edges.
        EXPECT_LE(brightestAtTheEdges(frame, 8), 32) << "kept frame " << i;
        // A screen fills the frame, margin aside.
        EXPECT_GT(shownShare(frame), 0.6) << "kept frame " << i;
    }
    // The welcome screen keeps the last frame beside its later pages: a whole screen full of
    // what the application shows, not a stretch of empty surface.
    EXPECT_GT(detailShare(movie.keptFrames.last()), 0.01);
}

class IntroVideoTest : public OnboardingTest {};

TEST_F(IntroVideoTest, PlaysOnceSilentlyAndItsEndChangesNothing) {
    int completions = 0;
    WelcomeView view([&] { ++completions; }, shortMovie());
    showActive(view, {1100, 600});
    IntroVideoStage* stage = view.videoStage();
    ASSERT_TRUE(waitUntil([&] { return stage->player() != nullptr; }));
    QMediaPlayer* player = stage->player();
    EXPECT_EQ(player->audioOutput(), nullptr);
    EXPECT_TRUE(stage->isObservingEnd());
    ASSERT_TRUE(waitUntil([&] { return stage->playerView()->framesShown() > 0; }))
        << "no frame decoded: " << player->errorString().toStdString();
    EXPECT_EQ(stage->playerView()->player(), player);
    EXPECT_EQ(stage->playerView()->geometry(), stage->rect());

    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return player->mediaStatus() == QMediaPlayer::EndOfMedia; }));
    processEvents();
    // No restart, no completion, the carousel where the user left it.
    EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_EQ(player->mediaStatus(), QMediaPlayer::EndOfMedia);
    EXPECT_EQ(stage->player(), player);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(view.screenIndex(), 1);
}

TEST_F(IntroVideoTest, ThePlayerPausesAndStopsListeningWhenTheViewGoes) {
    WelcomeView view([] {}, shortMovie());
    showActive(view, {1100, 600});
    ASSERT_TRUE(waitUntil([&] { return view.videoStage()->player() != nullptr; }));
    QMediaPlayer* player = view.videoStage()->player();
    ASSERT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
    view.hide();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PausedState);
    EXPECT_FALSE(view.videoStage()->isObservingEnd());
    EXPECT_EQ(view.videoStage()->player(), player);

    // Shown again, it starts over with a new player.
    view.show();
    ASSERT_NE(view.videoStage()->player(), nullptr);
    EXPECT_TRUE(view.videoStage()->isObservingEnd());
    EXPECT_TRUE(waitUntil([&] { return view.videoStage()->player()->playbackState() == QMediaPlayer::PlayingState; }));
}

TEST_F(IntroVideoTest, AMissingMovieLeavesTheBlackPaneAndTheCarouselWorks) {
    int completions = 0;
    WelcomeView view([&] { ++completions; }, missingMovie());
    showActive(view, {1100, 600});
    EXPECT_EQ(view.videoStage()->player(), nullptr);
    EXPECT_EQ(view.videoStage()->playerView(), nullptr);
    processEvents();
    EXPECT_TRUE(allBlack(view.videoPane()->grab().toImage()));
    for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(completions, 1);
}

TEST_F(IntroVideoTest, ALoopingStageStartsOverAndAnEndingOneReportsItsEnd) {
    struct Case {
        bool loop;
        bool missing;
        int finishes;
    };
    for (const Case c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 1}}) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " missing " << c.missing);
        int finishes = 0;
        IntroVideoStage stage(c.missing ? missingMovie() : shortMovie(), c.loop, [&] { ++finishes; });
        stage.resize(300, 400);
        stage.show();
        if (!c.missing) {
            ASSERT_TRUE(waitUntil([&] { return stage.player() != nullptr; }));
            QMediaPlayer* player = stage.player();
            int ends = 0;
            QObject::connect(player, &QMediaPlayer::mediaStatusChanged, [&](QMediaPlayer::MediaStatus s) {
                if (s == QMediaPlayer::EndOfMedia) ++ends;
            });
            ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
            processEvents();
            if (c.loop) {
                EXPECT_TRUE(waitUntil([&] { return player->playbackState() == QMediaPlayer::PlayingState; }));
            }
        }
        EXPECT_EQ(finishes, c.finishes);
    }
}

// The view paints the movie's pictures itself, letterboxed on black, with no window of its own:
// a video window would start a graphics context whose libraries stay with the process after the
// screens go.
TEST_F(IntroVideoTest, TheMovieIsPaintedLetterboxedWithoutAWindowOfItsOwn) {
    IntroVideoStage stage(shortMovie(), true, {});
    stage.resize(400, 300); // wider than the 3:4 movie
    stage.show();
    MoviePlayerView* movie = nullptr;
    // On a busy machine the media backend takes a long while to start and to decode: the guard
    // only ends a wait for frames that never come.
    ASSERT_TRUE(waitUntil([&] {
        movie = stage.playerView();
        return movie && movie->framesShown() > 3;
    }, 120000));
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (!window->isVisible()) continue;
        EXPECT_EQ(window, stage.windowHandle()) << window->metaObject()->className();
    }
    const QRect picture = movie->pictureRect();
    EXPECT_EQ(picture.size(), QSize(225, 300));
    EXPECT_NEAR(picture.center().x(), 200, 1);
    const QImage shot = movie->grab().toImage();
    EXPECT_TRUE(allBlack(shot.copy(0, 0, picture.left(), 300)));
    EXPECT_TRUE(allBlack(shot.copy(picture.right() + 1, 0, 400 - picture.right() - 1, 300)));
    EXPECT_FALSE(allBlack(shot.copy(picture)));
}

// The process's resident memory, in KiB.
qint64 residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// Shows the welcome screens with the intro movie until it plays in earnest (sixty frames shown,
// or the player done with the movie), closes them, and returns what the process's resident
// memory grew by from before they showed to while the movie played (less than nothing when an
// earlier showing's memory went back meanwhile), or nothing when it never showed a frame.
std::optional<qint64> playTheIntroAndCloseTheScreens(int round) {
    const qint64 start = residentKiB();
    std::optional<qint64> took;
    WelcomeView view([] {}, WelcomeView::introVideoPath());
    view.resize(1100, 600);
    view.show();
    // On a busy machine the player drops the frames it cannot show in time, and the movie may
    // end with fewer, or the media backend give up on it after a few (seen at load 30: invalid
    // media after two frames); either way the decoder and its buffers have been at work, and the
    // wait follows the player to its end rather than the clock.
    const bool played = waitUntil([&] {
        const MoviePlayerView* shown = view.videoStage()->playerView();
        const QMediaPlayer* player = view.videoStage()->player();
        const bool done = player && (player->mediaStatus() == QMediaPlayer::EndOfMedia ||
                                     player->mediaStatus() == QMediaPlayer::InvalidMedia);
        return shown && shown->framesShown() > 0 && (shown->framesShown() >= 60 || done);
    }, 120000);
    const MoviePlayerView* shown = view.videoStage()->playerView();
    const QMediaPlayer* player = view.videoStage()->player();
    EXPECT_TRUE(played) << "round " << round << ": frames shown " << (shown ? shown->framesShown() : -1)
                        << ", media status " << (player ? int(player->mediaStatus()) : -1)
                        << (player ? ", " + player->errorString().toStdString() : std::string());
    if (played) took = residentKiB() - start;
    return took;
}

// What the welcome screens load for the movie, its player and the decoder's buffers, goes back
// to the system when the screens go: the process keeps little more than before they showed.
// The media libraries and the backend's plugins, loaded once for the process, stay by design;
// a first showing loads them, so that the measure is of what showings themselves take and give
// back. (Measured against the process before any showing, the libraries' share decided the
// figure: on a busy machine, where the backend decodes fewer frames, a showing took too little
// beside them.) Then several showings: a player, pipeline or buffers left behind by each add up
// (a player left behind: about a showing's worth each time), where what the backend's threads
// free only after the screens have gone (on a busy machine up to about one showing, seen at load
// 20) does not add up, as the next showing reuses it.
TEST_F(IntroVideoTest, TheMoviesMemoryGoesBackWhenTheScreensGo) {
    ASSERT_TRUE(playTheIntroAndCloseTheScreens(0));
    processEvents();
    const qint64 before = residentKiB();
    ASSERT_GT(before, 0);
    constexpr int kShowings = 4;
    qint64 taken = 0; // the most one showing took
    for (int round = 1; round <= kShowings; ++round) {
        const std::optional<qint64> took = playTheIntroAndCloseTheScreens(round);
        ASSERT_TRUE(took);
        taken = std::max(taken, *took);
    }
    // A showing must have taken something to measure: the picture's buffers alone are megabytes.
    ASSERT_GT(taken, 4 * 1024) << "before " << before << " KiB";
    // The media backend lets its pipeline go on threads of its own after the player is deleted:
    // on a busy machine that ends turns later, so the memory is watched until it is back.
    qint64 after = residentKiB();
    waitUntil([&] {
        after = residentKiB();
        return after - before < taken + taken / 2;
    }, 60000);
    EXPECT_LT(after - before, taken + taken / 2)
        << "before " << before << " KiB, a showing took up to " << taken << " KiB, after " << kShowings
        << " showings " << after << " KiB";
}

// The window shows first: the media backend starts only after the stage's first frame, and a
// showing that ends before its frame starts nothing. Once a player was made, a showing starts
// the next one at once.
TEST_F(IntroVideoTest, TheFirstPlayerStartsAfterTheStagesFirstFrame) {
    IntroVideoStage stage(shortMovie(), true, {});
    int paints = 0;
    int paintsBeforePlayer = -1;
    PaintCounter counter(&stage, [&] { ++paints; });
    stage.resize(300, 400);
    stage.show();
    stage.hide();
    processEvents();
    EXPECT_EQ(stage.player(), nullptr);

    stage.show();
    EXPECT_EQ(stage.player(), nullptr);
    ASSERT_TRUE(waitUntil([&] {
        if (stage.player() && paintsBeforePlayer < 0) paintsBeforePlayer = paints;
        return stage.player() != nullptr;
    }));
    EXPECT_GT(paintsBeforePlayer, 0);
    QMediaPlayer* first = stage.player();
    EXPECT_TRUE(waitUntil([&] { return first->playbackState() == QMediaPlayer::PlayingState; }));

    stage.hide();
    EXPECT_EQ(first->playbackState(), QMediaPlayer::PausedState);
    stage.show();
    ASSERT_NE(stage.player(), nullptr);
    EXPECT_NE(stage.player(), first);
    EXPECT_TRUE(waitUntil([&] { return stage.player()->playbackState() == QMediaPlayer::PlayingState; }));
}

} // namespace
} // namespace ostrel::test
