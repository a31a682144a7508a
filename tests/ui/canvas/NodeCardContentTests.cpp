// What a node card says: its rows per kind, every text rule, the write progress, and the picker
// fields and comment button with what they open and commit.

#include "CanvasFixture.h"
#include "PaintedText.h"

#include "ble/BLEService.h"
#include "ble/BLEValueFormat.h"
#include "ble/Device.h"
#include "ui/canvas/CommentImageThumb.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandAnimation.h"

#include <QLabel>

namespace ostrel::test {
namespace {

using Look = NodeCardResultLine::Look;

// Wraps a kind into a result and leaves the other member value-initialised, so each test varies
// only the outcome the card has to show.
WorkflowNodeResult cardResult(WorkflowNodeResult::Kind kind) { return WorkflowNodeResult{std::move(kind), {}}; }

// Edits go through config.edit(), while reads elsewhere use -> or *. The default change is an
// empty std::function; calling one throws std::bad_function_call, hence the check, and the node
// then keeps the defaults of makeNode.
WorkflowNode nodeWith(K kind, const std::function<void(WorkflowStepConfig&)>& change = {}) {
    WorkflowNode n = makeNode(kind, {100, 100});
    if (change) change(n.config.edit());
    return n;
}

// ---- Rows per kind -------------------------------------------------------------------------------

TEST(NodeCardRows, EachKindShowsItsRows) {
    // One expected card: a kind, the subscribeAllChars flag, and whether each optional part of the
    // layout is present.
    struct Case {
        K kind;
        bool allChars; // subscribeAllChars
        bool device, characteristic, allRow, resultLine;
    };
    // The flag matters per kind. For subscribe and waitForNotification it swaps the characteristic
    // field for the all-characteristics row, while readCharacteristic keeps its field with the
    // flag on or off.
    const std::vector<Case> cases{
        {K::connect, false, true, false, false, true},
        {K::disconnect, false, true, false, false, false},
        {K::triggerDeviceConnected, false, true, false, false, true},
        {K::readCharacteristic, false, false, true, false, true},
        {K::readCharacteristic, true, false, true, false, true}, // never the all-chars row
        {K::writeDescriptor, false, false, true, false, false},
        {K::subscribe, false, false, true, false, false},
        {K::subscribe, true, false, false, true, false},
        {K::waitForNotification, true, false, false, true, true},
        {K::triggerNotificationReceived, false, false, true, false, true},
        {K::delay, false, false, false, false, false},
        {K::httpRequest, false, false, false, false, true},
        {K::log, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const WorkflowNode n = nodeWith(c.kind, [&](WorkflowStepConfig& cfg) { cfg.subscribeAllChars = c.allChars; });
        // The layout is taken with no result and no spinner, so the resultLine column tells which
        // kinds reserve a result line before anything has run.
        const auto l = WorkflowNodeCardLayout::of(n, nullptr, false);
        // Some kinds appear twice in the table, so the suffix tells the two rows apart in a
        // failure message.
        const QString name = toRaw(c.kind) + (c.allChars ? QStringLiteral("+all") : QString());
        EXPECT_EQ(l.deviceField.has_value(), c.device) << name.toStdString();
        EXPECT_EQ(l.characteristicField.has_value(), c.characteristic) << name.toStdString();
        EXPECT_EQ(l.allNotifiableRow.has_value(), c.allRow) << name.toStdString();
        EXPECT_EQ(l.result.has_value(), c.resultLine) << name.toStdString();
        // Rows stack downwards and the header comes first.
        if (l.deviceField) {
            // Y grows downwards, so a top greater than the bottom above it means the row starts
            // below the icon tile. The comparison is strict: edges that merely touch would fail.
            EXPECT_GT(l.deviceField->rect.top(), l.iconTile.bottom());
        }
        if (l.deviceField && l.characteristicField) {
            EXPECT_GT(l.characteristicField->rect.top(), l.deviceField->rect.bottom());
        }
    }
}

TEST(NodeCardRows, AFailureReachesEveryCardOnUpToTwoLines) {
    // Delay suits this test because it has no result line of its own, neither when idle nor with a
    // text result. A line on this card can therefore come only from the error.
    const WorkflowNode delay = nodeWith(K::delay);
    EXPECT_FALSE(WorkflowNodeCardLayout::of(delay, nullptr, false).result);
    const auto text = cardResult(WorkflowNodeResult::Kind::text(QStringLiteral("hidden")));
    EXPECT_FALSE(WorkflowNodeCardLayout::of(delay, &text, false).result) << "only errors reach other kinds";
    // The phrase is 38 characters long and repeated four times, 152 in all, which is more than two
    // lines hold. That forces both the wrap and the ellipsis at the end of the second line.
    const auto error = cardResult(WorkflowNodeResult::Kind::error(QString(QStringLiteral("The device went away before the write ")).repeated(4)));
    const auto l = WorkflowNodeCardLayout::of(delay, &error, false);
    ASSERT_TRUE(l.result);
    EXPECT_EQ(l.result->look, Look::error);
    // Asserted rather than expected, because the next checks index both entries and would read out
    // of range if the error had stayed on one line.
    ASSERT_EQ(l.resultTexts.size(), 2);
    EXPECT_TRUE(l.resultTexts[0].text.startsWith(QStringLiteral("⚠ The device")));
    EXPECT_TRUE(l.resultTexts[1].text.endsWith(QStringLiteral("…")));
    // The second line appears only when needed: a message that fits gives a single entry, not a
    // second empty one.
    const auto shortError = cardResult(WorkflowNodeResult::Kind::error(QStringLiteral("Timed out")));
    EXPECT_EQ(WorkflowNodeCardLayout::of(delay, &shortError, false).resultTexts.size(), 1);
}

TEST(NodeCardRows, TheSpinnerAndTheCommentButtonTakeTheirPlaces) {
    const WorkflowNode plain = nodeWith(K::log);
    // Two spaces count as a comment. Only a truly empty comment with no images hides the button,
    // and images alone are enough to show it.
    const WorkflowNode spaces = nodeWith(K::log, [](auto& c) { c.comment = QStringLiteral("  "); });
    const WorkflowNode images = nodeWith(K::log, [](auto& c) { c.commentImages = {QStringLiteral("a.jpg")}; });
    EXPECT_FALSE(WorkflowNodeCardLayout::of(plain, nullptr, false).commentButton);
    EXPECT_TRUE(WorkflowNodeCardLayout::of(spaces, nullptr, false).commentButton) << "no trimming";
    // The last argument of the layout call turns the spinner on; the same node with false further
    // down has none.
    const auto l = WorkflowNodeCardLayout::of(images, nullptr, true);
    ASSERT_TRUE(l.commentButton);
    // Layout rectangles are relative to the card's own origin, so the button's centre goes to
    // controlAt without adding the node's position.
    EXPECT_EQ(l.controlAt(l.commentButton->center()), NodeCardControl::commentButton);
    ASSERT_TRUE(l.spinner);
    EXPECT_LE(l.title.box.right(), l.spinner->left()) << "the title makes room for the spinner";
    EXPECT_FALSE(WorkflowNodeCardLayout::of(images, nullptr, false).spinner);
    EXPECT_TRUE(WorkflowNodeCardLayout::of(nodeWith(K::triggerTimer), nullptr, false).triggerBadge);
    EXPECT_FALSE(WorkflowNodeCardLayout::of(plain, nullptr, false).triggerBadge);
}

// ---- Texts ---------------------------------------------------------------------------------------

TEST(NodeCardTexts, TitleDeviceAndCharacteristicFields) {
    // Only an empty label falls back to the display name of the kind. A label of two spaces is not
    // empty and is shown as it stands.
    EXPECT_EQ(WorkflowNodeCard::title(nodeWith(K::readCharacteristic, [](auto& c) { c.label.clear(); })),
              displayName(K::readCharacteristic));
    EXPECT_EQ(WorkflowNodeCard::title(nodeWith(K::log, [](auto& c) { c.label = QStringLiteral("  "); })),
              QStringLiteral("  "));

    struct Device {
        QString name, mac, shown;
    };
    // The three rows give the order of preference: the name if there is one, else the address,
    // else the prompt to pick a device.
    for (const Device& d : std::vector<Device>{{"", "", "Pick from nearby devices"},
                                               {"", "AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:FF"},
                                               {"Thermo", "AA:BB:CC:DD:EE:FF", "Thermo"}}) {
        WorkflowStepConfig c(K::connect);
        c.deviceName = d.name;
        c.deviceMac = d.mac;
        EXPECT_EQ(WorkflowNodeCard::deviceFieldText(c), d.shown);
    }

    struct Characteristic {
        QString uuid, shown;
    };
    // A known characteristic is named from either its short form or its full 128-bit form, so 2a19
    // and 00002a19-… both read Battery Level. A UUID without a known name is shown in full, even
    // when it shares the same base, as 0000ffe1-… does.
    for (const Characteristic& ch : std::vector<Characteristic>{
             {"", "Pick characteristic"},
             {"00002a19-0000-1000-8000-00805f9b34fb", "Battery Level"},
             {"2a19", "Battery Level"},
             {"0000ffe1-0000-1000-8000-00805f9b34fb", "0000ffe1-0000-1000-8000-00805f9b34fb"},
             {"6e400002-b5a3-f393-e0a9-e50e24dcca9e", "6e400002-b5a3-f393-e0a9-e50e24dcca9e"},
         }) {
        WorkflowStepConfig c(K::readCharacteristic);
        c.characteristicUuid = ch.uuid;
        EXPECT_EQ(WorkflowNodeCard::characteristicRowText(c), ch.shown) << ch.uuid.toStdString();
    }
}

TEST(NodeCardTexts, IdleTextsAndTheDiscoveryFilter) {
    struct Case {
        K kind;
        std::function<void(WorkflowStepConfig&)> change;
        QString idle;
    };
    // Addresses, UUIDs and filter texts are trimmed before they are shown. The idle line prints
    // the UUID itself, such as 2A37, whereas characteristicRowText turns 2a19 into a name.
    const std::vector<Case> cases{
        {K::readCharacteristic, {}, "No read yet."},
        {K::triggerDeviceConnected, {}, "Any device"},
        {K::triggerDeviceDisconnected, [](auto& c) { c.deviceMac = QStringLiteral(" AA:BB \n"); }, "AA:BB"},
        {K::triggerNotificationReceived, {}, "Any characteristic"},
        {K::triggerNotificationReceived, [](auto& c) { c.characteristicUuid = QStringLiteral(" 2A37 "); }, "2A37"},
        {K::triggerNotificationReceived,
         [](auto& c) {
             // With subscribeAllChars on, a UUID that is still set is ignored and the text says
             // any characteristic.
             c.characteristicUuid = QStringLiteral("2A37");
             c.subscribeAllChars = true;
         },
         "Any characteristic"},
        {K::triggerDeviceDiscovered, {}, "Any device"},
        {K::triggerDeviceDiscovered,
         [](auto& c) {
             // Each filter that is set adds one part, in the order name, manufacturer, signal
             // strength, joined by a middle dot. With no filter the text is "Any device".
             c.triggerNameMatch = QStringLiteral("Sensor");
             c.triggerRssiMin = -70;
         },
         "name: Sensor · ≥ -70 dBm"},
        {K::triggerDeviceDiscovered,
         [](auto& c) {
             // A name of only spaces is empty after trimming and adds no part. A minimum of 0 dBm
             // is still a filter and must be shown, so zero cannot stand for "not set".
             c.triggerNameMatch = QStringLiteral("   ");
             c.triggerRssiMin = 0;
         },
         "≥ 0 dBm"},
        {K::triggerDeviceDiscovered,
         [](auto& c) {
             c.triggerNameMatch = QStringLiteral(" Tag ");
             c.triggerManufacturerHex = QStringLiteral("\t4C00 ");
             c.triggerRssiMin = -90;
         },
         "name: Tag · mfg: 4C00 · ≥ -90 dBm"},
    };
    for (const Case& c : cases) {
        WorkflowStepConfig config(c.kind);
        // Rows written with {} hold an empty std::function, which must not be called; those rows
        // test the untouched defaults of the kind.
        if (c.change) c.change(config);
        EXPECT_EQ(WorkflowNodeCard::idleResultText(config), c.idle) << c.idle.toStdString();
    }
}

TEST(NodeCardTexts, ResultLinesByResult) {
    // The value line takes its format and byte order from the node, not from the result. Bytes 01
    // 02 read as big-endian uint16 are 258; little-endian would give 513, so ignoring the setting
    // would change the text.
    const WorkflowNode read = nodeWith(K::readCharacteristic, [](auto& c) {
        c.valueFormat = BLEValueFormat::uint16;
        c.valueEndian = BLEEndian::big;
    });
    const QByteArray bytes("\x01\x02", 2);
    struct Case {
        std::optional<WorkflowNodeResult> result;
        Look look;
        QString text;
    };
    // The expected value is built with formatValue, so this row pins the arrow and the settings
    // passed on, not the number format itself. A plain ok gives a line with empty text and its own
    // look, not a missing line.
    const std::vector<Case> cases{
        {std::nullopt, Look::idle, "No read yet."},
        {cardResult(WorkflowNodeResult::Kind::readBytes(bytes)), Look::value,
         "← " + formatValue(bytes, BLEValueFormat::uint16, BLEEndian::big)},
        {cardResult(WorkflowNodeResult::Kind::text(QStringLiteral("done"))), Look::value, "→ done"},
        {cardResult(WorkflowNodeResult::Kind::error(QStringLiteral("nope"))), Look::error, "⚠ nope"},
        {cardResult(WorkflowNodeResult::Kind::ok()), Look::empty, ""},
    };
    for (const Case& c : cases) {
        // A null pointer means the node has no result yet and selects the idle text, so the
        // optional is turned into a pointer here.
        const auto line = WorkflowNodeCard::resultLine(read, c.result ? &*c.result : nullptr);
        ASSERT_TRUE(line) << c.text.toStdString();
        EXPECT_EQ(line->look, c.look) << c.text.toStdString();
        EXPECT_EQ(line->text, c.text);
    }
    EXPECT_NE(QStringLiteral("← "), QStringLiteral("→ ")) << "read and text arrows differ";
}

TEST(NodeCardTexts, WriteProgressAmountsRateAndTruncatedPercent) {
    using P = WorkflowNodeResult::WriteProgress;
    struct Case {
        P progress;
        QString amount;
        std::optional<QString> rate;
        QString percent;
        double fraction;
    };
    // Fraction and percent come from the first two values, the bytes: 999 of 1000 is 99.9, cut to
    // 99%, although the next pair is 9 of 10. Zero of zero gives 0 instead of a division by zero,
    // and 3000 of 2000 is capped at 1. Units step at 1024, so 1000 stays in bytes and 3000 becomes
    // 2.9 KB. A rate of 0 gives no rate text.
    const std::vector<Case> cases{
        {P{0, 0, 0, 0, 0}, "→ 0 B / 0 B", std::nullopt, "0%", 0},
        {P{512, 2048, 1, 4, 1024}, "→ 512 B / 2.0 KB", QStringLiteral("1.0 KB/s"), "25%", 0.25},
        {P{999, 1000, 9, 10, 0}, "→ 999 B / 1000 B", std::nullopt, "99%", 0.999},
        {P{3000, 2000, 3, 2, 5}, "→ 2.9 KB / 2.0 KB", QStringLiteral("5 B/s"), "100%", 1},
        {P{1048576, 4194304, 1, 4, 0}, "→ 1.00 MB / 4.00 MB", std::nullopt, "25%", 0.25},
    };
    for (const Case& c : cases) {
        const auto w = WorkflowNodeCard::writeProgress(c.progress);
        EXPECT_EQ(w.amount, c.amount);
        EXPECT_EQ(w.rate, c.rate) << c.amount.toStdString();
        EXPECT_EQ(w.percent, c.percent) << c.amount.toStdString();
        EXPECT_DOUBLE_EQ(w.fraction, c.fraction);
    }
    // On the card: a zero write still draws its track, with the bar at least 2 points wide.
    const WorkflowNode write = nodeWith(K::writeCharacteristic);
    // A default progress is all zeros. It must still give the track, the amount and the percent,
    // while the rate is left out.
    const auto zero = cardResult(WorkflowNodeResult::Kind::writeProgress(P{}));
    const auto l = WorkflowNodeCardLayout::of(write, &zero, false);
    ASSERT_TRUE(l.progressTrack && l.progressAmount && l.progressPercent);
    EXPECT_FALSE(l.progressRate);
    EXPECT_EQ(l.progressTrack->width(), nodeWidth - 20);
    // Amount and percent share the card's width, so the amount has to end before the percent
    // begins.
    EXPECT_LE(l.progressAmount->box.right(), l.progressPercent->box.left());
}

// Every text a card paints reads on what lies under it, in both schemes: its title and summary, an
// idle, a value, an error and a progress line, and the all-characteristics row on its wash.
TEST(NodeCardTexts, EveryTextReadsInBothSchemes) {
    using P = WorkflowNodeResult::WriteProgress;
    // The cases below keep pointers to these three results, so they are named locals that outlive
    // the table rather than temporaries inside it.
    const auto value = cardResult(WorkflowNodeResult::Kind::readBytes(QByteArray("\x2a", 1)));
    const auto error = cardResult(WorkflowNodeResult::Kind::error(QStringLiteral("Write not permitted")));
    const auto progress = cardResult(WorkflowNodeResult::Kind::writeProgress(P{512, 2048, 1, 4, 1024}));
    struct Case {
        const char* name;
        WorkflowNode node;
        const WorkflowNodeResult* result;
    };
    const std::vector<Case> cases{
        {"idle", nodeWith(K::readCharacteristic), nullptr},
        {"value", nodeWith(K::readCharacteristic), &value},
        {"error", nodeWith(K::writeCharacteristic), &error},
        {"progress", nodeWith(K::writeCharacteristic), &progress},
        {"all characteristics", nodeWith(K::subscribe, [](auto& c) { c.subscribeAllChars = true; }), nullptr},
        {"device field", nodeWith(K::connect, [](auto& c) { c.deviceName = QStringLiteral("Thermo"); }), nullptr},
    };
    const WorkflowNodeCardPainter painter;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (scheme == ColorScheme::dark ? " dark" : " light"));
            CanvasCardState state;
            state.result = c.result;
            // The 40 extra pixels leave a margin of 20 on each side, matching the translate(20,
            // 20) in both passes, so whatever is painted just outside the card is kept too.
            const QSize size(int(nodeWidth) + 40, int(nodeHeight(c.node.config->kind)) + 40);
            QImage image(size, QImage::Format_RGB32);
            // A new QImage has undefined pixels. The fill gives the area around and behind the
            // card a known colour that suits the scheme.
            image.fill(scheme == ColorScheme::dark ? Qt::black : Qt::white);
            {
                // The painter lives in its own block so that it has finished with the image before
                // the contrast is measured from it.
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(20, 20);
                painter.paint(p, c.node, state, scheme);
            }
            // The second pass paints the same card into a device that records texts. Size and
            // offset must equal those of the first pass, or a recorded text would be compared with
            // the wrong pixels of the image.
            painted_text_detail::RecordingDevice recorder(size);
            {
                QPainter p(&recorder);
                p.translate(20, 20);
                painter.paint(p, c.node, state, scheme);
            }
            const QList<PaintedText> texts = recorder.texts();
            EXPECT_GE(texts.size(), 2) << "the title and the summary at least";
            for (const PaintedText& t : texts) {
                QColor fg, bg;
                const double ratio = measuredContrast(t, image, &fg, &bg);
                // The 0.01 is slack for rounding in the measured ratio. The two colours filled in
                // by measuredContrast serve only the failure message.
                EXPECT_GE(ratio, contrastNeeded(t) - 0.01)
                    << t.text.toStdString() << ": " << fg.name().toStdString() << " on " << bg.name().toStdString();
            }
        }
    }
}

// Truncation is measured in canvas points, so the painted card is the same picture at every zoom:
// the card's key (which names what it shows) does not change with the zoom.
class NodeCardZoom : public CanvasFixture {};

TEST_F(NodeCardZoom, CardTextsAreCutTheSameAtEveryZoom) {
    const WorkflowNode n = nodeWith(K::connect, [](auto& c) {
        c.label = QStringLiteral("A title far too long for one card of two hundred points");
        c.deviceName = QStringLiteral("A device with a very long name that cannot fit in the field");
    });
    load(WorkflowDocument{{n}, {}, {}});
    const auto l = WorkflowNodeCardLayout::of(n, nullptr, false);
    EXPECT_TRUE(l.title.text.endsWith(QStringLiteral("…")));
    EXPECT_TRUE(l.deviceField->text.text.contains(QStringLiteral("…"))) << "cut in the middle";
    const WorkflowNodeCardPainter painter;
    // The reference key is taken before any zoom change. The document holds one node, so index 0
    // of the frame is this card.
    const QByteArray key = painter.appearanceKey(n, canvas->scene().frame().nodes()[0].state);
    for (double zoom : {0.25, 1.0, 2.5}) {
        canvas->setZoom(zoom);
        // The state is fetched from the scene again after each setZoom, so a zoom-dependent value
        // in the state would change the key as well.
        EXPECT_EQ(painter.appearanceKey(n, canvas->scene().frame().nodes()[0].state), key) << zoom;
    }
}

// ---- Pickers and the comment popover -------------------------------------------------------------

// Stands in for the inspector's pickers: records what the card asks for and hands back the
// chooser callbacks, so the test plays the user.
class FakePickers final : public NodeCardPickers {
public:
    // Keeps the callback so that a test can make the choice later. The label has no parent, so the
    // caller has to take ownership of it.
    QWidget* makeDevicePicker(const QString& selectedMac, std::function<void(const Device&)> onSelect) override {
        deviceRequests << selectedMac;
        chooseDevice = std::move(onSelect);
        return new QLabel(QStringLiteral("devices"));
    }
    // The address is optional: nullopt records that the card found no upstream device, which is
    // different from an empty address.
    QWidget* makeCharacteristicPicker(const std::optional<QString>& mac, const QString& selectedUuid,
                                      std::function<void(const BLECharacteristic&)> onSelect) override {
        characteristicRequests << std::make_pair(mac, selectedUuid);
        chooseCharacteristic = std::move(onSelect);
        return new QLabel(QStringLiteral("characteristics"));
    }
    // Only records the address. Nothing is fetched, so a test can count the loads and check which
    // address each one used.
    void loadCatalog(const QString& mac) override { loads << mac; }

    QStringList deviceRequests;
    QList<std::pair<std::optional<QString>, QString>> characteristicRequests;
    QStringList loads;
    // Both callbacks are empty until the matching picker has been made, so a test must open the
    // picker before it calls one.
    std::function<void(const Device&)> chooseDevice;
    std::function<void(const BLECharacteristic&)> chooseCharacteristic;
};

// Loads a Connect node wired to a read node, plus a write node without any edge, so the pickers
// can be tested with and without an upstream device.
class NodeCardPickerFields : public CanvasFixture {
public:
    // Animations are off before the base fixture sets up and come back on last in TearDown,
    // because the switch is global and would otherwise leak into other tests. The nodes are edited
    // before load, so that the loaded document contains the edits.
    void SetUp() override {
        BrandAnimation::setEnabled(false);
        CanvasFixture::SetUp();
        canvas->setPickers(pickers);
        // The blanks and the newline are deliberate: they show where the address is passed on raw
        // and where it is trimmed.
        connectNode.config.edit().deviceMac = QStringLiteral("  AA:BB:CC:DD:EE:01 \n");
        read.config.edit().characteristicUuid = QStringLiteral("2A19");
        load(WorkflowDocument{{connectNode, read, lone}, {makeEdge(connectNode, read)}, {}});
    }
    // Closes a popover the test left open and runs pending events before the base fixture tears
    // down, so no popover work is left over for later.
    void TearDown() override {
        if (canvas->tools().popovers.openPopover()) canvas->tools().popovers.openPopover()->close();
        processEvents();
        CanvasFixture::TearDown();
        BrandAnimation::setEnabled(true);
    }

    // Turns a rectangle in card coordinates into a canvas point by adding the node's position. The
    // node must have the requested control, since the optional is read without a check.
    QPointF fieldCentre(const WorkflowNode& n, NodeCardControl control) const {
        const auto l = WorkflowNodeCardLayout::of(n, nullptr, false);
        QRectF r;
        if (control == NodeCardControl::deviceField) r = l.deviceField->rect;
        if (control == NodeCardControl::characteristicField) r = l.characteristicField->rect;
        if (control == NodeCardControl::commentButton) r = *l.commentButton;
        return n.position + r.center();
    }
    // A copy: the bloc hands out its document by value, gone once the loop has ended.
    WorkflowStepConfig configOf(const QUuid& id) const {
        for (const auto& n : bloc->document.value().nodes)
            if (n.id == id) return *n.config;
        // An unknown id gives a default config, so a wrong id shows up as a failed comparison and
        // not as a crash.
        return {};
    }

    // Shared with the canvas, so the test can still read the records after it has set the canvas's
    // pickers to null.
    std::shared_ptr<FakePickers> pickers = std::make_shared<FakePickers>();
    WorkflowNode connectNode = makeNode(K::connect, {100, 100});
    WorkflowNode read = makeNode(K::readCharacteristic, {400, 100});
    WorkflowNode lone = makeNode(K::writeCharacteristic, {400, 400});
};

TEST_F(NodeCardPickerFields, TheDevicePickerOpensBelowItsFieldAndItsChoiceIsOneCommit) {
    click(fieldCentre(connectNode, NodeCardControl::deviceField));
    ASSERT_TRUE(canvas->tools().popovers.openPopover());
    // The device picker receives the stored address unchanged, with its blanks and newline.
    EXPECT_EQ(pickers->deviceRequests, QStringList{connectNode.config->deviceMac});
    EXPECT_TRUE(selectedNodes().isEmpty()) << "the field takes the click, not the card";
    const QRect anchor = canvas->tools().popovers.openPopover()->anchor();
    EXPECT_GT(canvas->tools().popovers.openPopover()->geometry().top(), anchor.bottom()) << "below the field";

    // Counted after the picker has opened, so the difference of one belongs to the choice alone:
    // address and name must land in a single undo step.
    const qsizetype undo = bloc->past().size();
    const Device device(QStringLiteral("Thermo"), QStringLiteral("SIM:01"), {}, {}, {}, true, std::nullopt);
    pickers->chooseDevice(device);
    settle();
    EXPECT_EQ(configOf(connectNode.id).deviceMac, QStringLiteral("SIM:01"));
    EXPECT_EQ(configOf(connectNode.id).deviceName, QStringLiteral("Thermo"));
    EXPECT_EQ(bloc->past().size(), undo + 1);
    EXPECT_TRUE(waitUntil([&] { return !canvas->tools().popovers.openPopover(); })) << "a choice closes the picker";
}

TEST_F(NodeCardPickerFields, ASecondClickOnTheFieldClosesThePicker) {
    canvas->tools().popovers.deviceFieldClicked(connectNode.id);
    ASSERT_TRUE(canvas->tools().popovers.openPopover());
    canvas->tools().popovers.deviceFieldClicked(connectNode.id);
    EXPECT_TRUE(waitUntil([&] { return !canvas->tools().popovers.openPopover(); }));
    // Still one request: the second click closes the open picker without building another.
    EXPECT_EQ(pickers->deviceRequests.size(), 1);
}

TEST_F(NodeCardPickerFields, TheCharacteristicPickerLoadsOnlyWithAnUpstreamAddressOnEveryClick) {
    canvas->tools().popovers.characteristicFieldClicked(read.id);
    ASSERT_TRUE(canvas->tools().popovers.openPopover());
    canvas->tools().popovers.characteristicFieldClicked(read.id); // closing loads as well
    // The catalog load gets the trimmed address of the Connect node upstream of the read node. Two
    // clicks give two loads but only one picker request, because the second click just closes.
    EXPECT_EQ(pickers->loads, (QStringList{QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("AA:BB:CC:DD:EE:01")}));
    ASSERT_EQ(pickers->characteristicRequests.size(), 1);
    EXPECT_EQ(pickers->characteristicRequests[0].first, QStringLiteral("AA:BB:CC:DD:EE:01"));
    EXPECT_EQ(pickers->characteristicRequests[0].second, QStringLiteral("2A19"));

    // Lets the closing of the first picker run its course before the next one is opened on another
    // node.
    processEvents();
    canvas->tools().popovers.characteristicFieldClicked(lone.id);
    // The count stays at the two loads made for the read node. The picker itself still opens, with
    // no address, and a choice made in it is still stored.
    EXPECT_EQ(pickers->loads.size(), 2) << "no upstream Connect node: no load";
    ASSERT_EQ(pickers->characteristicRequests.size(), 2);
    EXPECT_EQ(pickers->characteristicRequests[1].first, std::nullopt);
    pickers->chooseCharacteristic(BLECharacteristic(QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"), 0));
    settle();
    EXPECT_EQ(configOf(lone.id).characteristicUuid, QStringLiteral("6E400002-B5A3-F393-E0A9-E50E24DCCA9E"));
}

TEST_F(NodeCardPickerFields, AChoiceForARemovedNodeChangesNothingAndClosesThePicker) {
    canvas->tools().popovers.characteristicFieldClicked(read.id);
    ASSERT_TRUE(canvas->tools().popovers.openPopover());
    bloc->deleteNodes({read.id});
    settle();
    // The snapshot and the undo count are taken after the deletion has settled, so they would
    // reveal any change made by the late choice.
    const auto doc = bloc->document.value();
    const qsizetype undo = bloc->past().size();
    // The callback outlives its node. Choosing now must not bring the node back or add an undo
    // step, yet it still closes the picker.
    pickers->chooseCharacteristic(BLECharacteristic(QStringLiteral("2A37"), 0));
    settle();
    EXPECT_EQ(bloc->document.value(), doc);
    EXPECT_EQ(bloc->past().size(), undo);
    EXPECT_TRUE(waitUntil([&] { return !canvas->tools().popovers.openPopover(); }));
}

TEST_F(NodeCardPickerFields, LockedFieldsOpenNothingAndWithoutPickersNothingOpens) {
    // Under the lock a click on a field opens no picker, starts no catalog load and does not fall
    // through to selecting the card.
    canvas->setManualLock(true);
    click(fieldCentre(connectNode, NodeCardControl::deviceField));
    click(fieldCentre(read, NodeCardControl::characteristicField));
    EXPECT_FALSE(canvas->tools().popovers.openPopover());
    EXPECT_TRUE(pickers->loads.isEmpty());
    EXPECT_TRUE(selectedNodes().isEmpty());
    canvas->setManualLock(false);
    // The lock is lifted first, so the missing pickers are the only reason left for nothing to
    // open.
    canvas->setPickers(nullptr);
    click(fieldCentre(connectNode, NodeCardControl::deviceField));
    EXPECT_FALSE(canvas->tools().popovers.openPopover());
    EXPECT_TRUE(pickers->deviceRequests.isEmpty());
}

TEST_F(NodeCardPickerFields, TheCommentPopoverOpensBesideItsButtonAlsoWhenLocked) {
    // One node has only a text and the other only images, so each half of the popover is checked
    // without the other.
    WorkflowNode commented = makeNode(K::log, {100, 400});
    commented.config.edit().comment = QStringLiteral("Check the battery first");
    WorkflowNode pictures = makeNode(K::log, {100, 700});
    pictures.config.edit().commentImages = {QStringLiteral("one.jpg"), QStringLiteral("two.jpg")};
    load(WorkflowDocument{{commented, pictures}, {}, {}});
    canvas->setManualLock(true);
    click(fieldCentre(commented, NodeCardControl::commentButton));
    ASSERT_TRUE(canvas->tools().popovers.openPopover());
    // The cast gives null if the popover holds some other widget, and the assert then stops the
    // test before the view is used.
    auto* view = qobject_cast<NodeCommentView*>(canvas->tools().popovers.openPopover()->content());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), NodeCommentView::popoverWidth);
    EXPECT_GT(canvas->tools().popovers.openPopover()->geometry().left(), canvas->tools().popovers.openPopover()->anchor().right()) << "to the right";
    auto* text = view->findChild<QLabel*>(QStringLiteral("commentText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), commented.config->comment);
    EXPECT_TRUE(view->thumbs().isEmpty());
    canvas->tools().popovers.commentButtonClicked(commented.id);
    EXPECT_TRUE(waitUntil([&] { return !canvas->tools().popovers.openPopover(); }));

    canvas->tools().popovers.commentButtonClicked(pictures.id);
    ASSERT_TRUE(canvas->tools().popovers.openPopover());
    // Fetched again because this is a new popover; the earlier pointer belonged to the one that
    // has closed.
    view = qobject_cast<NodeCommentView*>(canvas->tools().popovers.openPopover()->content());
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("commentText"))) << "images only: no text";
    ASSERT_EQ(view->thumbs().size(), 2);
    // Checks the second image, which shows that the thumbnails keep the order of commentImages.
    EXPECT_EQ(view->thumbs()[1]->assetId(), QStringLiteral("two.jpg"));
    EXPECT_EQ(view->thumbs()[0]->removeButton(), nullptr) << "no remove action here";
}

} // namespace
} // namespace ostrel::test
