// The intro movie: the committed movie itself, read back with FFmpeg's demuxer, and how the
// welcome view plays a real movie through the media backend: once, silent, letterboxed, paused
// when the view goes, its end changing nothing.

#include "OnboardingTestSupport.h"

#include "ui/replay/MoviePlayerView.h"
#include "ui/settings/IntroVideoStage.h"
#include "ui/settings/WelcomeView.h"

#include <QFileInfo>
#include <QMediaPlayer>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::test {
namespace {

struct MovieFacts {
    int videoStreams = 0;
    int otherStreams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    double seconds = 0;
    QString container;
};

MovieFacts readMovie(const QString& path) {
    MovieFacts facts;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.toLocal8Bit().constData(), nullptr, nullptr) != 0) return facts;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        facts.container = QString::fromLatin1(context->iformat->name);
        facts.seconds = context->duration > 0 ? double(context->duration) / AV_TIME_BASE : 0;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters* p = context->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
                ++facts.videoStreams;
                facts.codec = p->codec_id;
                facts.width = p->width;
                facts.height = p->height;
            } else {
                ++facts.otherStreams;
            }
        }
    }
    avformat_close_input(&context);
    return facts;
}

TEST(IntroMovie, IsAShortSilentPortraitH264MovieShippedBesideTheProgram) {
    const QString source = committedIntroMovie();
    const MovieFacts movie = readMovie(source);
    EXPECT_EQ(movie.videoStreams, 1);
    EXPECT_EQ(movie.otherStreams, 0);
    EXPECT_EQ(movie.codec, AV_CODEC_ID_H264);
    EXPECT_TRUE(movie.container.contains("mov")) << movie.container.toStdString();
    EXPECT_EQ(movie.width * 4, movie.height * 3) << movie.width << "x" << movie.height;
    EXPECT_GT(movie.seconds, 4);
    EXPECT_LT(movie.seconds, 20);
    // Small enough to keep in the repository.
    EXPECT_LT(QFileInfo(source).size(), 400 * 1024);

    // The build puts it beside the program (the tests' programs live there too), where the
    // welcome view looks for it.
    const QString beside = WelcomeView::introVideoPath();
    ASSERT_FALSE(beside.isEmpty());
    EXPECT_EQ(QFileInfo(beside).fileName(), "intro-vertical.mov");
    EXPECT_EQ(QFileInfo(beside).size(), QFileInfo(source).size());
}

class IntroVideoTest : public OnboardingTest {};

TEST_F(IntroVideoTest, PlaysOnceSilentlyAndItsEndChangesNothing) {
    int completions = 0;
    WelcomeView view([&] { ++completions; }, shortMovie());
    showActive(view, {1100, 600});
    IntroVideoStage* stage = view.videoStage();
    ASSERT_NE(stage->player(), nullptr);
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
    QMediaPlayer* player = view.videoStage()->player();
    ASSERT_NE(player, nullptr);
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
            QMediaPlayer* player = stage.player();
            ASSERT_NE(player, nullptr);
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

} // namespace
} // namespace ostrel::test
