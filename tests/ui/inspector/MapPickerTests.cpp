// The map picker and what it stands on: the tile source's scheduling and memory bound with
// fetches that answer when the test says, the HTTPS tile fetcher and place search against the
// local HTTPS server (never the network), the map widget offline and with generated tiles, and
// the picker sheet itself: its start, keys, searches, locating and the coordinate it hands back.

#include "InspectorTestSupport.h"
#include "NmeaLine.h"
#include "OwnerTestSeams.h"
#include "TestHttpsServer.h"

#include "ui/inspector/LocationMapPickerView.h"
#include "ui/inspector/PlaceSearch.h"
#include "ui/inspector/TileMapView.h"
#include "ui/inspector/TileSource.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/main/ScreenWidgets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

using namespace ostrel;
using namespace ostrel::test;

namespace {

// Makes real PNG bytes, so a test tile is decoded like a served one. PNG loses nothing, so a test
// can compare a pixel with the exact colour it filled in.
QByteArray pngOf(const QColor& color, int side = 256) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Tile fetches that wait until the test answers them.
class QueuedTileFetcher final : public TileFetcher {
public:
    // One fetch waiting for its answer. It is shared between the open list and the disposable that
    // may cancel it, so it lives until both have let go.
    struct Request {
        TileKey key;
        rx::Single<QByteArray>::Callback done;
        bool cancelled = false;
    };
    // Fetches neither answered nor cancelled, in the order they began.
    QList<std::shared_ptr<Request>> open;
    // The full record of fetches begun. Answered and cancelled ones stay in it, so tests count it
    // to see whether a tile was asked for again.
    QList<TileKey> started;
    int cancelled = 0;
    // When set, a fetch is answered with atOnce while it is being subscribed and does not enter
    // the open list.
    bool answerAtOnce = false;
    QByteArray atOnce;

    // The recording happens inside the create callback, so it counts subscriptions and not mere
    // calls of fetch.
    rx::Single<QByteArray> fetch(const TileKey& key) override {
        return rx::Single<QByteArray>::create([this, key](const rx::Single<QByteArray>::Callback& done) {
            started.append(key);
            if (answerAtOnce) {
                // The answer goes out before the subscriber holds a disposable; with nothing left
                // to cancel, an empty one is returned.
                done(atOnce);
                return rx::Disposable();
            }
            auto request = std::make_shared<Request>(Request{key, done});
            open.append(request);
            // Disposing after the answer finds the request gone from the open list and changes
            // nothing, so the counter holds just the fetches cut off while waiting.
            return rx::Disposable::create([this, request] {
                if (!open.contains(request)) return; // answered already
                request->cancelled = true;
                ++cancelled;
                open.removeAll(request);
            });
        });
    }
    // Answers the first open fetch for this key and returns true, or returns false when none is
    // waiting, for example because it was cancelled.
    bool answer(const TileKey& key, rx::Result<QByteArray> result) {
        for (const auto& r : open) {
            if (!(r->key == key)) continue;
            // The callback is copied first because r refers to an element of the list, and
            // removing that element would leave r dangling.
            auto done = r->done;
            open.removeAll(r);
            // Called last, once the request is off the list: the answer may make the tile source
            // start its next fetch, which appends to the same list. Returning right after keeps
            // the loop from going on over a changed list.
            done(std::move(result));
            return true;
        }
        return false;
    }
};

// Both ends are included, so row(5, 3, 0, 9) gives ten keys.
QList<TileKey> row(int z, int y, int from, int to) {
    QList<TileKey> keys;
    for (int x = from; x <= to; ++x) keys.append({z, x, y});
    return keys;
}

TEST(TileSourceTest, FetchesEachMissingTileOnceAtMostSixAtATimeInOrder) {
    auto fetcher = std::make_shared<QueuedTileFetcher>();
    TileSource source(fetcher);
    QList<TileKey> arrived;
    QObject::connect(&source, &TileSource::tileArrived, [&](const TileKey& k) { arrived.append(k); });
    QList<TileKey> wanted = row(5, 3, 0, 9);
    wanted.insert(2, TileKey{5, 0, 3}); // asked twice: fetched once
    source.setWanted(wanted);
    // Ten different tiles are wanted and six begin, columns 0 to 5. The repeated column 0 takes no
    // place of its own, otherwise column 5 would still be waiting.
    EXPECT_EQ(fetcher->started, row(5, 3, 0, 5));
    source.setWanted(wanted); // again: nothing new
    EXPECT_EQ(fetcher->started.size(), 6);

    ASSERT_TRUE(fetcher->answer({5, 2, 3}, pngOf(Qt::red)));
    EXPECT_EQ(arrived, (QList<TileKey>{TileKey{5, 2, 3}}));
    ASSERT_NE(source.tile({5, 2, 3}), nullptr);
    EXPECT_EQ(source.tile({5, 2, 3})->pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(fetcher->started.last(), (TileKey{5, 6, 3})) << "the next in line takes the free place";
    // The answer freed one place and column 6 filled it, so the count is back at six.
    EXPECT_EQ(source.inFlightCount(), 6);

    // Out of view: cancelled, and their places go to what is wanted now.
    source.setWanted(row(5, 4, 0, 2));
    // The six in flight were columns 0, 1, 3, 4, 5 and 6 of row 3. None is wanted any longer, so
    // all are cancelled, and the columns still waiting in that row are not begun; three new
    // fetches remain.
    EXPECT_EQ(fetcher->cancelled, 6);
    EXPECT_EQ(source.inFlightCount(), 3);
    EXPECT_EQ(fetcher->open.size(), 3u);
    EXPECT_FALSE(source.isOffline());
}

TEST(TileSourceTest, FailuresAndUnreadableTilesTurnItOfflineUntilATileArrives) {
    auto fetcher = std::make_shared<QueuedTileFetcher>();
    TileSource source(fetcher);
    QList<bool> changes;
    QObject::connect(&source, &TileSource::offlineChanged, [&](bool offline) { changes.append(offline); });
    source.setWanted(row(3, 1, 0, 2));
    fetcher->answer({3, 0, 1}, Error{"net", 1, "no route"});
    EXPECT_TRUE(source.isOffline());
    // Bytes that arrive but cannot be decoded count as a failure, just like a network error, and
    // leave no tile behind.
    fetcher->answer({3, 1, 1}, QByteArray("not an image"));
    EXPECT_TRUE(source.isOffline());
    EXPECT_EQ(source.tile({3, 1, 1}), nullptr);
    fetcher->answer({3, 2, 1}, pngOf(Qt::blue));
    EXPECT_FALSE(source.isOffline());
    // Two failures in a row give a single true: the signal reports a change of state, not each
    // failure.
    EXPECT_EQ(changes, (QList<bool>{true, false}));

    // Failed tiles are not asked for again until a map asks to retry.
    const qsizetype before = fetcher->started.size();
    source.setWanted(row(3, 1, 0, 2));
    EXPECT_EQ(fetcher->started.size(), before);
    source.retryFailed();
    source.setWanted(row(3, 1, 0, 2));
    // The two more are columns 0 and 1, which failed. Column 2 arrived and is held in memory, so
    // it is not fetched again.
    EXPECT_EQ(fetcher->started.size(), before + 2);

    // Without a fetcher there are no tiles at all.
    TileSource none(nullptr);
    none.setWanted(row(3, 1, 0, 2));
    EXPECT_TRUE(none.isOffline());
}

TEST(TileSourceTest, MemoryStaysWithinItsByteBoundDroppingTheLeastRecentlyDrawn) {
    auto fetcher = std::make_shared<QueuedTileFetcher>();
    fetcher->answerAtOnce = true;
    fetcher->atOnce = pngOf(Qt::green);
    // A decoded tile takes 4 bytes a pixel, 256 * 256 * 4 = 262144 bytes, however small its PNG
    // is. The bound below therefore holds exactly ten tiles.
    const qint64 tileBytes = 256 * 256 * 4;
    TileSource source(fetcher, TileSource::Options{10 * tileBytes, 6});
    source.setWanted(row(6, 0, 0, 4));
    ASSERT_NE(source.tile({6, 0, 0}), nullptr); // drawn again: kept longest
    for (int y = 1; y < 40; ++y) {
        source.setWanted(row(6, y, 0, 4));
        // Asking for a tile counts as drawing it. Doing so on each turn keeps this one among the
        // latest used while 195 others pass through.
        source.tile({6, 0, 0});
        EXPECT_LE(source.memoryBytes(), source.memoryBound()) << y;
    }
    // The memory is full to the bound, so tiles are dropped when room is needed and not earlier.
    EXPECT_EQ(source.memoryBytes(), 10 * tileBytes);
    EXPECT_NE(source.tile({6, 0, 0}), nullptr);
    EXPECT_EQ(source.tile({6, 1, 1}), nullptr) << "an old tile no one drew again is gone";
    // 40 rows of 5 tiles are 200 fetches, so no tile was fetched twice, not even the one drawn
    // over and over.
    EXPECT_EQ(fetcher->started.size(), 200);
}

// MARK: the HTTPS clients against the local server

class MapHttps : public ::testing::Test {
protected:
    HttpsTileFetcher::Options tileOptions() {
        HttpsTileFetcher::Options o;
        o.urlTemplate = server.url("/tiles/{z}/{x}/{y}.png");
        o.userAgent = "OstrelTests/1 (map)";
        o.cacheFolder = cache.path();
        // Gives the client the test authority as an extra one to accept, for the TLS connection to
        // the local server.
        o.extraAuthorities = {testAuthority()};
        return o;
    }
    HttpsPlaceSearch::Options searchOptions() {
        HttpsPlaceSearch::Options o;
        o.endpoint = QUrl(server.url("/search"));
        o.userAgent = "OstrelTests/1 (search)";
        o.acceptLanguage = "de-CH, de";
        o.extraAuthorities = {testAuthority()};
        // The search takes its time from the virtual clock, so its waiting ends when a test moves
        // the clock and not after a real second.
        o.scheduler = clock;
        return o;
    }
    template <class T>
    std::optional<rx::Result<T>> await(rx::Single<T> single) {
        // Stays empty if no answer comes before the wait gives up. Callers therefore check the
        // optional first, which tells silence from an error, and then the result inside it.
        std::optional<rx::Result<T>> result;
        rx::Disposable d = single.subscribe([&](rx::Result<T> r) { result = std::move(r); });
        waitUntil([&] { return result.has_value(); });
        return result;
    }

    TestHttpsServer server;
    // A new folder for each test, removed afterwards, so the disk cache starts empty and request
    // counts do not depend on earlier tests.
    QTemporaryDir cache;
    std::shared_ptr<rx::VirtualScheduler> clock = std::make_shared<rx::VirtualScheduler>();
};

TEST_F(MapHttps, TilesComeFromTheTemplatesAddressWithTheApplicationsName) {
    const QByteArray png = pngOf(Qt::yellow);
    server.respond = [&](const RecordedRequest& r) {
        // One path is answered with the tile and the rest with 404, so zoom, column and row put
        // into the template in the wrong order would make the fetch fail.
        if (r.path() == "/tiles/4/8/5.png") {
            // The max-age header is what allows the second fetch below to be served from disk.
            CannedResponse ok{200, "OK", {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=3600"}}, png};
            return ok;
        }
        return CannedResponse{404, "Not Found", {}, "no"};
    };
    HttpsTileFetcher fetcher(tileOptions());
    const auto tile = await(fetcher.fetch({4, 8, 5}));
    ASSERT_TRUE(tile && tile->hasValue());
    EXPECT_EQ(tile->value(), png);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].header("User-Agent"), "OstrelTests/1 (map)");

    // Kept on disk by the server's caching rule: the second ask does not reach the server.
    const auto again = await(fetcher.fetch({4, 8, 5}));
    ASSERT_TRUE(again && again->hasValue());
    EXPECT_EQ(server.requests.size(), 1);

    const auto missing = await(fetcher.fetch({4, 9, 5}));
    ASSERT_TRUE(missing);
    // A 404 comes back as an error, so the caller gets an answer and is not left waiting.
    EXPECT_FALSE(missing->hasValue());

    // Only HTTPS addresses are fetched.
    auto plain = tileOptions();
    plain.urlTemplate = "http://127.0.0.1:1/{z}/{x}/{y}.png";
    HttpsTileFetcher insecure(plain);
    // The address is refused while it is being built. The fetch still answers, with an error, so
    // the tile source can treat it like another failed tile.
    EXPECT_FALSE(insecure.urlFor({1, 0, 0}).isValid());
    const auto refused = await(insecure.fetch({1, 0, 0}));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->hasValue());
}

TEST_F(MapHttps, SearchSendsTheQueryWholeWithTheAreaAndReadsThePlaces) {
    server.respond = [](const RecordedRequest&) {
        // Coordinates are read both as strings and as numbers. The middle entry has a latitude
        // that is no number; it is left out and does not spoil the places around it.
        return jsonAnswer(200, R"([{"lat":"48.8566","lon":"2.3522","display_name":"Paris"},
                                   {"lat":"bad","lon":"1"},{"lat":45.76,"lon":4.84,"display_name":"Lyon"}])");
    };
    HttpsPlaceSearch search(searchOptions());
    // Holds the characters that have a meaning of their own in an address. Unescaped, the
    // ampersand would begin a new parameter, the hash would cut the query off, and the plus could
    // be read as a space.
    const QString typed = QString::fromUtf8("Caf\u00E9 & Co + 1=2#x/?");
    const auto places = await(search.search(typed, {{48.85, 2.35}, 0.05, 0.05}));
    ASSERT_TRUE(places && places->hasValue());
    EXPECT_EQ(places->value(), (QList<PlaceSearchResult>{{"Paris", {48.8566, 2.3522}}, {"Lyon", {45.76, 4.84}}}));
    ASSERT_EQ(server.requests.size(), 1);
    const RecordedRequest& r = server.requests[0];
    EXPECT_EQ(r.path(), "/search");
    EXPECT_EQ(r.query().queryItemValue("q", QUrl::FullyDecoded), typed);
    EXPECT_EQ(r.query().queryItemValue("limit"), "5");
    EXPECT_EQ(r.query().queryItemValue("format"), "jsonv2");
    // The box is left, top, right, bottom, with longitude before latitude. Half of each span of
    // 0.05 is 0.025, so 2.35 gives 2.325 and 2.375, and 48.85 gives 48.875 and 48.825.
    EXPECT_EQ(r.query().queryItemValue("viewbox", QUrl::FullyDecoded), "2.325000,48.875000,2.375000,48.825000");
    EXPECT_EQ(r.query().allQueryItemValues("q").size(), 1) << "the query cannot add parameters";
    EXPECT_EQ(r.header("User-Agent"), "OstrelTests/1 (search)");
    EXPECT_EQ(r.header("Accept-Language"), "de-CH, de");
}

TEST_F(MapHttps, SearchFailuresAreNoAnswer) {
    // An empty array is a proper answer with no places in it. An object, cut-off JSON, a reply
    // that is not HTTP, and status 500 even with a readable body are errors.
    const struct {
        CannedResponse response;
        bool answered;
    } cases[] = {
        {jsonAnswer(200, "[]"), true},
        {jsonAnswer(200, R"({"error":"busy"})"), false},
        {jsonAnswer(200, "[{"), false},
        {jsonAnswer(500, "[]"), false},
        {rawAnswer("garbage"), false},
    };
    for (const auto& c : cases) {
        server.respond = [&](const RecordedRequest&) { return c.response; };
        // A new client on each turn: one client would hold its second search back until the clock
        // moves, and nothing moves the clock in this test.
        HttpsPlaceSearch search(searchOptions());
        const auto result = await(search.search("Bern", {{46.9, 7.4}, 1, 1}));
        ASSERT_TRUE(result) << "every search answers";
        EXPECT_EQ(result->hasValue(), c.answered) << c.response.body.toStdString();
    }
    auto o = searchOptions();
    o.endpoint = QUrl("http://127.0.0.1:1/search");
    HttpsPlaceSearch plain(o);
    EXPECT_FALSE(plain.urlFor("x", {}).isValid());
}

TEST_F(MapHttps, SearchesGoOutAtMostOnceASecond) {
    server.respond = [](const RecordedRequest&) { return jsonAnswer(200, "[]"); };
    HttpsPlaceSearch search(searchOptions());
    ASSERT_TRUE(await(search.search("one", {})));
    int answered = 0;
    rx::Disposable second = search.search("two", {}).subscribe([&](auto) { ++answered; });
    // Lets a request that went out too early reach the server, so the count below would show it.
    processEvents();
    EXPECT_EQ(server.requests.size(), 1) << "waits for its turn";
    // One millisecond short of the second nothing may go out; the next step of 1 completes the
    // 1000 and releases the search.
    clock->advanceBy(rx::Duration(999));
    processEvents();
    EXPECT_EQ(server.requests.size(), 1);
    clock->advanceBy(rx::Duration(1));
    // The clock releases the request, but the exchange with the server takes real time, so the
    // test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return answered == 1; }));
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[1].query().queryItemValue("q"), "two");

    // A search abandoned while it waits is never sent.
    rx::Disposable third = search.search("three", {}).subscribe([&](auto) { ++answered; });
    third.dispose();
    // Far past the next turn, so a search still standing in line would have been sent by now.
    clock->advanceBy(rx::Duration(5000));
    processEvents();
    EXPECT_EQ(server.requests.size(), 2);
}

// Tells two outcomes apart: an empty list means a readable array without a usable place, nullopt
// means the text is no array at all.
TEST(PlaceSearchAnswer, ReadsArraysOfPlacesOnly) {
    EXPECT_EQ(parsePlaceSearchAnswer("[]"), QList<PlaceSearchResult>{});
    // Blanks around a number inside a string are accepted.
    EXPECT_EQ(parsePlaceSearchAnswer(R"([{"lat":" -33.86 ","lon":"151.2","display_name":"Sydney"}])"),
              (QList<PlaceSearchResult>{{"Sydney", {-33.86, 151.2}}}));
    // Four entries are dropped for four reasons: a latitude beyond 90, a decimal comma, a missing
    // latitude, and an element that is no object. The array itself was readable, so the answer is
    // an empty list and not nullopt.
    EXPECT_EQ(parsePlaceSearchAnswer(R"([{"lat":"91","lon":"0"},{"lat":"1,5","lon":"0"},{"lon":"0"},7])"),
              QList<PlaceSearchResult>{});
    EXPECT_EQ(parsePlaceSearchAnswer("{}"), std::nullopt);
    EXPECT_EQ(parsePlaceSearchAnswer(""), std::nullopt);
    EXPECT_EQ(parsePlaceSearchAnswer("<html>"), std::nullopt);
}

// MARK: the map and the picker

// Searches that wait until the test answers them.
class QueuedPlaceSearch final : public PlaceSearch {
public:
    struct Request {
        QString query;
        MapRegion near;
        rx::Single<QList<PlaceSearchResult>>::Callback done;
        // Set when the subscription is disposed. Nothing checks here whether an answer came
        // before, so it says that the caller let go, not that the search was cut short.
        bool abandoned = false;
    };
    // Requests are not removed, so an index stays the place of a search in the order the test made
    // them.
    QList<std::shared_ptr<Request>> requests;

    rx::Single<QList<PlaceSearchResult>> search(const QString& query, const MapRegion& near) override {
        return rx::Single<QList<PlaceSearchResult>>::create(
            [this, query, near](const rx::Single<QList<PlaceSearchResult>>::Callback& done) {
                auto r = std::make_shared<Request>(Request{query, near, done});
                requests.append(r);
                // Captures the request and not the fake, so disposing does not depend on the fake
                // still being there.
                return rx::Disposable::create([r] { r->abandoned = true; });
            });
    }
    // Also delivers to an abandoned request, which is how a test plays a late answer to a search
    // that has been replaced.
    void answer(int index, rx::Result<QList<PlaceSearchResult>> result) { requests.at(index)->done(std::move(result)); }
};

// Runs the real picker, tile source and location service. The edges are replaced: searches wait
// for the test, tiles are answered in memory, and positions come from NMEA text fed into line.
class MapPicker : public ::testing::Test {
protected:
    void SetUp() override {
        // Without animations a move is finished when the call returns, so tests can read the new
        // centre at once.
        BrandAnimation::setEnabled(false);
        // The preference outlives a test run, so it is removed before and after; a leftover would
        // start the location service in another state.
        QSettings().remove(LocationService::primedPreferenceKey);
        auto* positions = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
        positions->setDevice(&line);
        location = std::make_shared<LocationService>(positions, rx::mainScheduler(), LocationService::primedPreferenceKey);
        fetcher->answerAtOnce = true;
        fetcher->atOnce = pngOf(QColor(200, 220, 240));
        // Filled in last, because the location service is created just above.
        services = {tiles, search, location, "\u00A9 Test tiles"};
    }
    void TearDown() override {
        // The sheet goes first, so the picker is destroyed while the services it uses still exist.
        sheet.reset();
        BrandAnimation::setEnabled(true);
        QSettings().remove(LocationService::primedPreferenceKey);
    }

    // The picker in a window-modal dialog of its own size, as the inspector shows it.
    LocationMapPickerView* open(GPSCoordinate initial = {37.7749, -122.4194}) {
        sheet = std::make_unique<QDialog>();
        auto* layout = new QVBoxLayout(sheet.get());
        // Without margins the dialog adds nothing around the picker.
        layout->setContentsMargins(0, 0, 0, 0);
        picker = new LocationMapPickerView(initial, [this] { ++cancels; }, [this](GPSCoordinate c) { picks.append(c); },
                                           services);
        layout->addWidget(picker);
        sheet->show();
        // Qt gives keyboard focus to widgets of the active window, and the key tests depend on
        // that focus.
        QApplication::setActiveWindow(sheet.get());
        processEvents();
        return picker;
    }
    void type(const QString& text) {
        picker->searchField()->setFocus();
        picker->searchField()->setText(text);
    }
    QString status() const { return picker->statusLabel()->isVisibleTo(picker) ? picker->statusLabel()->text() : "<none>"; }
    // The one stacked widget page in front: the search spinner, the clear button, or neither of
    // them.
    QWidget* accessory() const { return picker->findChild<QStackedWidget*>()->currentWidget(); }

    // Declared first and so destroyed last: the position source made in SetUp keeps a pointer to
    // it.
    NmeaLine line;
    std::shared_ptr<QueuedTileFetcher> fetcher = std::make_shared<QueuedTileFetcher>();
    std::shared_ptr<TileSource> tiles = std::make_shared<TileSource>(fetcher);
    std::shared_ptr<QueuedPlaceSearch> search = std::make_shared<QueuedPlaceSearch>();
    std::shared_ptr<LocationService> location;
    LocationMapServices services;
    std::unique_ptr<QDialog> sheet;
    // Owned by the sheet. It points to a deleted widget after sheet.reset() until open() sets it
    // again.
    LocationMapPickerView* picker = nullptr;
    int cancels = 0;
    QList<GPSCoordinate> picks;
};

TEST_F(MapPicker, OpensAtTheGivenCoordinateAboutFiveHundredthsOfADegreeTall) {
    open();
    EXPECT_EQ(picker->size(), QSize(660, 560));
    EXPECT_EQ(picker->coordinateLabel()->text(), "37.774900, -122.419400");
    EXPECT_EQ(picker->selectedCoordinateText(), "37.774900, -122.419400");
    EXPECT_NEAR(picker->region().latitudeSpan, 0.05, 1e-6);
    // The map is wider than it is high, so a latitude span of 0.05 that fills the height leaves at
    // least that much longitude across.
    EXPECT_GE(picker->region().longitudeSpan, 0.05);
    EXPECT_EQ(picker->searchField()->placeholderText(), "Search for a place or address");
    EXPECT_EQ(picker->locateButton()->toolTip(), "Center on my current location");
    EXPECT_EQ(picker->statusMessage(), std::nullopt);
    EXPECT_FALSE(picker->map()->showsOfflineNotice());
    // Longitudes outside the world's range are brought in before they are shown.
    sheet.reset();
    open({10, 190});
    // 190 - 360 = -170.
    EXPECT_EQ(picker->selectedCoordinateText(), "10.000000, -170.000000");
}

TEST_F(MapPicker, ReturnSearchesInTheFieldAndPicksElsewhereEscapeCancels) {
    open();
    type("Paris");
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_EQ(search->requests.size(), 1);
    EXPECT_EQ(search->requests[0]->query, "Paris");
    EXPECT_TRUE(picks.isEmpty()) << "Return in the search field never reaches the default button";
    EXPECT_EQ(accessory()->objectName(), "map.searchSpinner");

    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    // Escape cancels from inside the search field too, even with a search still running.
    EXPECT_EQ(cancels, 1);
    picker->cancelButton()->setFocus();
    // The focus is on the cancel button, yet Return picks: outside the search field the key
    // belongs to the default action and not to the focused button.
    QTest::keyClick(picker->cancelButton(), Qt::Key_Return);
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0], (GPSCoordinate{37.7749, -122.4194}));
    QTest::keyClick(picker->map(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    picker->useButton()->click();
    EXPECT_EQ(picks.size(), 2);
}

TEST_F(MapPicker, BlankAndFruitlessSearches) {
    open();
    // Blanks and a tab are trimmed to nothing, so no search starts and no message is shown.
    type("  \t ");
    QTest::keyClick(picker->searchField(), Qt::Key_Return);
    EXPECT_TRUE(search->requests.isEmpty());
    EXPECT_FALSE(picker->isSearching());
    EXPECT_EQ(status(), "<none>");

    const MapRegion before = picker->region();
    // No places found and a failed request look the same to the user: the same message, and the
    // map does not move.
    const rx::Result<QList<PlaceSearchResult>> answers[] = {QList<PlaceSearchResult>{}, Error{"net", 1, "offline"}};
    for (int i = 0; i < 2; ++i) {
        type("  Nowhere Town ");
        QTest::keyClick(picker->searchField(), Qt::Key_Return);
        EXPECT_EQ(search->requests.last()->query, "Nowhere Town");
        // The index fits because the blank search above made no request, so the first one here is
        // number 0.
        search->answer(i, answers[i]);
        EXPECT_FALSE(picker->isSearching());
        EXPECT_EQ(status(), "No results for \u201CNowhere Town\u201D.");
        EXPECT_EQ(picker->region().center, before.center) << "the map stays";
    }
    // Clearing removes the message and the clear button.
    EXPECT_EQ(accessory(), picker->clearButton());
    // The button was in front because the text stays after a fruitless search, ready to be
    // corrected.
    picker->clearButton()->click();
    EXPECT_EQ(picker->searchField()->text(), "");
    EXPECT_EQ(status(), "<none>");
    EXPECT_NE(accessory(), picker->clearButton());
}

TEST_F(MapPicker, AHitRecentresWithTwoHundredthsOfADegreeWhateverTheZoom) {
    open();
    // Moves far away and far out first, so the span checked below can only come from the hit and
    // not from the zoom before it.
    picker->map()->setCenterAndZoom({0, 0}, 3.3);
    type("Paris");
    picker->runSearch();
    // Two places come back and the first one is taken, without asking the user.
    search->answer(0, QList<PlaceSearchResult>{{"Paris", {48.8566, 2.3522}}, {"Paris, Texas", {33.66, -95.55}}});
    EXPECT_EQ(picker->selectedCoordinateText(), "48.856600, 2.352200");
    EXPECT_NEAR(picker->region().latitudeSpan, 0.02, 1e-6);
    EXPECT_EQ(status(), "<none>");
    EXPECT_FALSE(picker->isSearching());
}

TEST_F(MapPicker, OnlyTheLatestSearchMovesTheMapAndEndsTheSpinner) {
    open();
    type("Bern");
    picker->runSearch();
    type("Basel");
    picker->runSearch();
    ASSERT_EQ(search->requests.size(), 2);
    EXPECT_TRUE(search->requests[0]->abandoned) << "the superseded request is aborted";
    EXPECT_FALSE(search->requests[1]->abandoned);
    // The slower, earlier answer arrives last: it changes nothing.
    search->answer(1, QList<PlaceSearchResult>{{"Basel", {47.5596, 7.5886}}});
    // This request was abandoned, but the fake delivers its answer all the same, as a slow network
    // might.
    search->answer(0, QList<PlaceSearchResult>{{"Bern", {46.948, 7.4474}}});
    EXPECT_EQ(picker->selectedCoordinateText(), "47.559600, 7.588600");

    // And it cannot end the newer search's spinner either.
    type("Genf");
    picker->runSearch();
    type("Genève");
    picker->runSearch();
    // Number 2 is the search for "Genf", already replaced by number 3. Its answer must not end the
    // spinner, which now belongs to the newer search.
    search->answer(2, QList<PlaceSearchResult>{{"Genf", {46.2, 6.14}}});
    EXPECT_TRUE(picker->isSearching());
    EXPECT_EQ(accessory()->objectName(), "map.searchSpinner");

    // Clearing the field does not stop a search: its answer still moves the map.
    picker->clearSearch();
    search->answer(3, QList<PlaceSearchResult>{{"Gen\u00E8ve", {46.2044, 6.1432}}});
    EXPECT_FALSE(picker->isSearching());
    EXPECT_EQ(picker->selectedCoordinateText(), "46.204400, 6.143200");
}

TEST_F(MapPicker, LocateByAuthorizationStatus) {
    open();
    const QString off = "Location access is off. Enable it in system settings \u203A Privacy & Security \u203A Location Services.";
    // Access refused by the user and access restricted by the system give the same message, and in
    // neither case does locating start.
    for (auto status : {LocationAuthorizationStatus::denied, LocationAuthorizationStatus::restricted}) {
        LocationService::TestSeam::publishStatus(*location, status);
        picker->locateButton()->click();
        EXPECT_EQ(picker->statusMessage(), off);
        EXPECT_FALSE(picker->isLocating());
    }

    // Undetermined: asks the system (kept as written) and says what to do next.
    LocationService::TestSeam::publishStatus(*location, LocationAuthorizationStatus::notDetermined);
    picker->locateButton()->click();
    EXPECT_EQ(picker->statusMessage(), "Grant location access, then tap the button again.");
    processEvents();
    EXPECT_TRUE(QSettings().value(LocationService::primedPreferenceKey, false).toBool());
    // The first fix read from the line is what turns the status into authorized; the button can
    // locate from then on.
    line.feed(nmeaFix(46.9481, 7.4474));
    ASSERT_TRUE(waitUntil([&] { return location->authorizationStatus.value() == LocationAuthorizationStatus::authorizedWhenInUse; }));

    // Allowed: the spinner, disabled, then the fix with a hundredth of a degree around it.
    picker->locateButton()->click();
    EXPECT_TRUE(picker->isLocating());
    EXPECT_EQ(picker->statusMessage(), std::nullopt);
    EXPECT_FALSE(picker->locateButton()->isEnabled());
    EXPECT_TRUE(picker->findChild<QWidget*>("map.locateSpinner")->isVisibleTo(picker));
    line.feed(nmeaFix(37.7749, -122.4194));
    ASSERT_TRUE(waitUntil([&] { return !picker->isLocating(); }));
    EXPECT_EQ(picker->selectedCoordinateText(), "37.774900, -122.419400");
    // The fix equals the coordinate the picker opened at, so the text above would match without a
    // move. The span going from 0.05 to 0.01 shows that the map was set anew.
    EXPECT_NEAR(picker->region().latitudeSpan, 0.01, 1e-6);
    EXPECT_TRUE(picker->locateButton()->isEnabled());

    // A busy service: its message.
    rx::Disposable other = location->requestOneShotLocation(10).subscribe([](auto) {});
    picker->locateButton()->click();
    EXPECT_EQ(picker->statusMessage(), "A location request is already in progress.");
    EXPECT_FALSE(picker->isLocating());
    other.dispose();
}

TEST_F(MapPicker, AFixArrivingAfterTheSheetClosedTouchesNothing) {
    // Published before the sheet opens, so the first click asks for a fix straight away and not
    // for permission.
    LocationService::TestSeam::publishStatus(*location, LocationAuthorizationStatus::authorizedWhenInUse);
    open();
    picker->locateButton()->click();
    ASSERT_TRUE(location->hasPendingRequest());
    // Destroys the picker while its request is pending; this has to release the request, or the
    // service would stay busy for the next caller.
    sheet.reset();
    picker = nullptr;
    EXPECT_FALSE(location->hasPendingRequest()) << "the closed sheet's fix no longer holds the service";
    line.feed(nmeaFix(37.7749, -122.4194));
    // Runs whatever the late fix set off. A callback still bound to the destroyed picker would be
    // hit here.
    processEvents();
    bool answered = false;
    // The service must still be of use afterwards: a new request is accepted and gets the next
    // fix.
    rx::Disposable next = location->requestOneShotLocation(10).subscribe([&](auto) { answered = true; });
    line.feed(nmeaFix(1, 2));
    EXPECT_TRUE(waitUntil([&] { return answered; }));
}

TEST_F(MapPicker, DraggingWheelAndDoubleClickMoveTheMapAndThePickFollows) {
    // Starts a hundredth of a degree west of the antimeridian, so a drag of 300 points is sure to
    // cross it.
    open({0.5, 179.99});
    TileMapView* map = picker->map();
    const QPoint middle = map->rect().center();
    const double zoom = map->zoom();
    QTest::mousePress(map, Qt::LeftButton, {}, middle);
    // Built by hand so that the move carries the left button as held down, which makes it a drag.
    // Moving the pointer 300 points to the left brings the land further east to the centre.
    QMouseEvent move(QEvent::MouseMove, QPointF(middle - QPoint(300, 0)), map->mapToGlobal(QPointF(middle - QPoint(300, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QTest::mouseRelease(map, Qt::LeftButton, {}, middle - QPoint(300, 0));
    const GPSCoordinate dragged = map->center();
    EXPECT_LT(dragged.longitude, -179.9) << "dragged east across the antimeridian, shown within -180...180";
    EXPECT_GE(dragged.longitude, -180);
    EXPECT_EQ(map->zoom(), zoom);
    picker->useButton()->click();
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0], dragged) << "the panned centre, not the start";
    EXPECT_EQ(picker->selectedCoordinateText(), QString::asprintf("%.6f, %.6f", dragged.latitude, dragged.longitude));

    // The centre of a QRect is rounded to whole points. Zooming keeps the place under the pointer
    // still, so a pointer slightly off the middle would shift the centre and fail the check below.
    const QPointF exactMiddle(map->width() / 2.0, map->height() / 2.0);
    QWheelEvent wheel(exactMiddle, map->mapToGlobal(exactMiddle), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    // An angle of 240 is two wheel notches of 120, and they add one zoom level, half a level for
    // each notch.
    EXPECT_DOUBLE_EQ(map->zoom(), zoom + 1);
    EXPECT_NEAR(map->center().longitude, dragged.longitude, 1e-9) << "zoomed about the pointer at the centre";
    QTest::mouseDClick(map, Qt::LeftButton, {}, middle);
    // A double click goes to the next whole level and does not add one to a fraction: from 13.3 it
    // goes to 14, not 14.3.
    EXPECT_DOUBLE_EQ(map->zoom(), std::floor(zoom + 1) + 1);
}

TEST_F(MapPicker, MovesAreAnimatedWhileAnimationsAreOn) {
    open();
    // Switched on after opening, so the animation seen below is that of the search hit and not of
    // the sheet's start.
    BrandAnimation::setEnabled(true);
    type("Bern");
    picker->runSearch();
    search->answer(0, QList<PlaceSearchResult>{{"Bern", {46.948, 7.4474}}});
    EXPECT_TRUE(picker->map()->isMoving());
    EXPECT_NE(picker->selectedCoordinateText(), "46.948000, 7.447400") << "on its way";
    ASSERT_TRUE(waitUntil([&] { return !picker->map()->isMoving(); }));
    EXPECT_EQ(picker->selectedCoordinateText(), "46.948000, 7.447400");
    EXPECT_NEAR(picker->region().latitudeSpan, 0.02, 1e-6);
}

TEST_F(MapPicker, WithoutTilesTheMapShowsItsGridAndSaysSo) {
    // Set before the sheet opens, because the map asks for its tiles while opening and would have
    // them already.
    fetcher->answerAtOnce = false;
    open();
    ASSERT_FALSE(fetcher->open.isEmpty());
    EXPECT_FALSE(picker->map()->showsOfflineNotice()) << "still loading";
    while (!fetcher->open.isEmpty()) fetcher->answer(fetcher->open.first()->key, Error{"net", 1, "offline"});
    // The loop above runs until nothing is open, since each failure frees a place and may start
    // the next waiting tile. Only failures came, so the notice stands.
    EXPECT_TRUE(picker->map()->showsOfflineNotice());
    // Picking still works.
    QTest::keyClick(picker->cancelButton(), Qt::Key_Return);
    EXPECT_EQ(picks.size(), 1);
    sheet.reset();

    // The picker must also work with no tile source at all. There is nothing to wait for then, so
    // the notice shows from the start.
    services.tiles = nullptr;
    open();
    EXPECT_TRUE(picker->map()->showsOfflineNotice());
}

TEST(TileMapViewPaint, TilesCoverTheGridWhereTheyArriveAndTheGridShowsElsewhere) {
    auto fetcher = std::make_shared<QueuedTileFetcher>();
    auto tiles = std::make_shared<TileSource>(fetcher);
    TileMapView map(tiles, "\u00A9 Test tiles");
    map.resize(600, 400);
    map.setCenterAndZoom({20, 20}, 2.5);
    ASSERT_FALSE(fetcher->open.isEmpty());
    // The tile nearest the centre arrives; the rest fail.
    const TileKey first = fetcher->open.first()->key;
    fetcher->answer(first, pngOf(QColor(10, 200, 10)));
    while (!fetcher->open.isEmpty()) fetcher->answer(fetcher->open.first()->key, Error{"net", 1, "offline"});
    // grab() paints the widget into an image without showing it, so this needs no window.
    const QImage shot = map.grab().toImage();
    EXPECT_EQ(shot.pixelColor(300, 200), QColor(10, 200, 10)) << "the centre tile";
    // The centre tile begins near x 220, so x 5 belongs to a tile whose fetch failed.
    EXPECT_NE(shot.pixelColor(5, 200), QColor(10, 200, 10)) << "the grid where no tile came";
    // One tile did arrive, but the failures came after it, and the latest outcome decides.
    EXPECT_TRUE(map.showsOfflineNotice());
}

} // namespace
