/*
 * Holds the settings of the flow-control steps and builds the table that describes those steps to
 * the rest of the model. Data runs one way: a filled record goes into an entry's text callbacks,
 * which read its fields and hand back a summary line, a list of chips or an optional subtitle, and
 * change nothing. One record serves every kind, so kinds may share fields, as If and Assert share
 * the condition. The members, their count and the visiting list are kept in step by hand. Nothing
 * here runs a step: looping, waiting and branching appear only as help text and flags.
 */
#pragma once

// The flow family: the graph's entry and exits, loops, branches, conditions and the gates that
// time a branch.
//
// Everything the model knows of each kind, in one place: its settings with their defaults
// (`WorkflowStepConfig` holds them with every other family's, and `forEachField` below is this
// family's part of the record's one list of fields), then its entry: name, palette section, help,
// card and run-log texts. The entries are written against the whole record `Config`, which is
// complete only after every family's settings, so the registry builds them where it is.

#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/WorkflowStepFamily.h"
#include "workflow/model/WorkflowStepFields.h"
#include "workflow/model/WorkflowStepTexts.h"

namespace ostrel {

// A new setting needs three edits here: the member with its default, one more in `fieldCount`, and
// a `visit` line at the matching place. The two static ranges belong to the type, not to a record,
// so they are neither counted nor visited.
struct WorkflowFlowStepFields {
    // Repeat and Delay.
    std::int64_t repeatTimes = 3;
    // Bounds for `repeatTimes`, kept beside it so that other code can read them. Declaring them
    // limits nothing: the member is a plain integer and can hold 0 or 5000 until some code applies
    // the range.
    static constexpr WorkflowFieldRange repeatTimesRange{1, 999};
    // Held in seconds, although the step's help and card speak of milliseconds. A wait of 500 ms
    // is stored as 0.5, so code that takes a millisecond entry has to divide by 1000 first. The
    // debounce and throttle settings further down are held in milliseconds instead.
    double delaySec = 1;

    // If and Assert.
    WorkflowIfSource ifSource = WorkflowIfSource::variable;
    // Goes to `conditionSource` together with `ifSource` whatever the source is. The help text
    // says the name counts only when the source is a variable, so a name may stay here unused
    // after the source is changed.
    QString ifVariableName;
    // Shared by If and Assert like the rest of the condition, so a new default here changes newly
    // made steps of both kinds.
    WorkflowCompareOp ifOp = WorkflowCompareOp::eq;
    // Kept as text because the right-hand side may be a number, a hex string or a `${var}`
    // reference. The card shows it exactly as typed, so a reference appears there by its name and
    // not by its value.
    QString ifValue;
    // Read by the Assert entry alone. It shares the condition fields with If, but the If card does
    // not show this message.
    QString assertMessage;

    // Wait Notification.
    QString notifyMatchHex;
    // Without a value the step has no time limit, as its help text says. That differs from a
    // stored 0, so code that reads this must test for presence and not compare with zero.
    std::optional<double> notifyTimeoutSec;
    QString notifyStoreAs;

    // Retry.
    std::int64_t retryTimes = 3;
    // Bounds for `retryTimes`. The Retry texts below enforce just the lower one: a stored 0 is
    // shown as 1, while a stored 150 is shown as 150 although the range ends at 99.
    static constexpr WorkflowFieldRange retryTimesRange{1, 99};
    // Seconds between tries. Zero or less means there is no pause to show, and the card then
    // leaves the backoff chip out.
    double retryDelaySec = 0.5;
    WorkflowRetryScope retryScope = WorkflowRetryScope::downstream;

    // Switch.
    WorkflowIfSource switchSource = WorkflowIfSource::variable;
    // Switch has its own source and variable name and does not borrow the If pair, so an edit to
    // one kind's operand never alters the other's fields in the shared record.
    QString switchVariableName;
    // One case per line in a single string, and the order of the lines carries meaning: by the
    // help text, line N belongs to outgoing edge N. Sorting the lines or removing one would
    // therefore send later cases down different edges.
    QString switchCases;

    // Debounce.
    double debounceMs = 300;

    // Throttle.
    double throttleMs = 500;

    // Foreach.
    QString foreachInputName;
    // The same word is written again as the fallback in the Foreach summary, for a name that has
    // been cleared. Change both together, or a cleared name will be shown as something other than
    // the default.
    QString foreachItemName = QStringLiteral("item");
    QString foreachIndexName;

    // Must equal the number of `visit` calls below. By group: Repeat and Delay 2, If and Assert 5,
    // Wait Notification 3, Retry 3, Switch 3, Debounce 1, Throttle 1, Foreach 3, which makes 21.
    static constexpr int fieldCount = 21;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        // C++ types `&Config::repeatTimes` by the struct that declares the member, so for an
        // inherited member it would point into this base and not into `Config`. Naming `Config` in
        // `configMember` is what gives the visitor a member of the whole record.
        visit("repeatTimes", configMember<Config>(&Config::repeatTimes));
        // `visit` is called as a plain named object and is not forwarded, because the same visitor
        // is used again for every later field and must not be moved from on an early call.
        visit("delaySec", configMember<Config>(&Config::delaySec));
        // The member types differ from call to call: 64-bit integers, doubles, strings, optional
        // doubles and enums. The visitor therefore has to be a generic lambda or an overloaded
        // functor that compiles for each of them.
        visit("ifSource", configMember<Config>(&Config::ifSource));
        // The names are string literals typed by hand, and the compiler does not compare them with
        // the member beside them. Renaming a member breaks the build here, but a wrong or stale
        // string goes unnoticed.
        visit("ifVariableName", configMember<Config>(&Config::ifVariableName));
        visit("ifOp", configMember<Config>(&Config::ifOp));
        visit("ifValue", configMember<Config>(&Config::ifValue));
        visit("assertMessage", configMember<Config>(&Config::assertMessage));
        visit("notifyMatchHex", configMember<Config>(&Config::notifyMatchHex));
        visit("notifyTimeoutSec", configMember<Config>(&Config::notifyTimeoutSec));
        visit("notifyStoreAs", configMember<Config>(&Config::notifyStoreAs));
        visit("retryTimes", configMember<Config>(&Config::retryTimes));
        visit("retryDelaySec", configMember<Config>(&Config::retryDelaySec));
        visit("retryScope", configMember<Config>(&Config::retryScope));
        visit("switchSource", configMember<Config>(&Config::switchSource));
        visit("switchVariableName", configMember<Config>(&Config::switchVariableName));
        visit("switchCases", configMember<Config>(&Config::switchCases));
        visit("debounceMs", configMember<Config>(&Config::debounceMs));
        visit("throttleMs", configMember<Config>(&Config::throttleMs));
        visit("foreachInputName", configMember<Config>(&Config::foreachInputName));
        visit("foreachItemName", configMember<Config>(&Config::foreachItemName));
        // The last field of the family. A setting added after it needs its call here and raises
        // `fieldCount` to 22.
        visit("foreachIndexName", configMember<Config>(&Config::foreachIndexName));
    }
};

namespace detail {

// start, end
template <class Config>
QString startSummary(const Config& c) {
    // Start and End have no settings to sum up, so the card falls back on the name of the kind.
    // Reading the kind from the record, not naming one here, lets a single function serve both
    // entries.
    return displayName(c.kind);
}

// ifBranch, assertion
template <class Config>
QString ifBranchSummary(const Config& c) {
    // Joins left side, operator and right side with single spaces, so a variable `battery`
    // compared with 20 has the operator's symbol in the middle. An empty `ifValue` is not replaced
    // by a placeholder: the text then ends with the space after the operator. If and Assert both
    // point to this function, so a change in wording shows on both cards.
    return conditionSource(c.ifSource, c.ifVariableName) + u' ' + symbol(c.ifOp) + u' ' + c.ifValue;
}

} // namespace detail

// The family's kinds in the order it lists them.
template <class Config>
WorkflowStepFamilyDescriptor flowStepFamilyDescriptor() {
    using namespace detail;
    using K = WorkflowStepKind;
    // The entries use designated initializers. C++ requires these in the order in which the
    // descriptor declares its members, and a member left out takes its default, so an entry names
    // only what sets its kind apart. As this is a template, the callbacks' reads of `c` are
    // checked when it is instantiated, by which time `Config` must be complete.
    return WorkflowStepFamilyDescriptor{WorkflowStepFamily::flow, {
        {.kind = WorkflowStepKind::start,
         .title = QStringLiteral("Start"),
         .category = WorkflowStepCategory::control,
         .symbol = QStringLiteral("play.fill"),
         // Start and End stand out from the other control kinds, so that a graph's entry and exits
         // are easy to find.
         .tint = WorkflowTint::brandGreen,
         .guideFlow = {K::start, K::connect, K::readCharacteristic},
         .thumbnailTint = WorkflowThumbnailTint::green,
         .waits = true,
         .cardHeight = 74,
         .takesIncomingEdges = false,
         .docs = {QStringLiteral("Entry point of the workflow. Exactly one Start node is allowed — execution begins here when you press Run."),
                  {},
                  {
                   {QStringLiteral("Every workflow"),
                    QStringLiteral("Drop a Start node, wire its output into your first real step (Start Scan, Connect, etc.). Without it, Run is disabled.")},}},
         .summary = &startSummary<Config>},
        {.kind = WorkflowStepKind::end,
         .title = QStringLiteral("End"),
         .category = WorkflowStepCategory::control,
         .symbol = QStringLiteral("stop.fill"),
         .tint = WorkflowTint::brandRed,
         .guideFlow = {K::ifBranch, K::httpRequest, K::end},
         .thumbnailTint = WorkflowThumbnailTint::danger,
         .waits = true,
         .cardHeight = 74,
         .takesOutgoingEdges = false,
         .docs = {QStringLiteral("Terminates a branch cleanly. Optional — branches that reach a dead end also stop, but End makes the intent explicit."),
                  {},
                  {
                   {QStringLiteral("Mark a success path"),
                    QStringLiteral("If/true → HTTP Request → End. The End makes \"this branch is done\" visible in the run log.")},}},
         .summary = &startSummary<Config>},
        {.kind = WorkflowStepKind::endless,
         .title = QStringLiteral("Endless"),
         .category = WorkflowStepCategory::control,
         .symbol = QStringLiteral("infinity"),
         .guideFlow = {K::start, K::connect, K::subscribe, K::endless},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .takesOutgoingEdges = false,
         .docs = {QStringLiteral("Parks the current branch indefinitely. The workflow stays in the running state until the user hits Stop, so concurrent triggers (timer, on-notification, on-device-discovered) can keep firing. Has no outgoing edges — nothing downstream of Endless would ever run."),
                  {},
                  {
                   {QStringLiteral("Notification-only flow"),
                    QStringLiteral("Start → Connect → Subscribe → Endless. Place a parallel On Notification trigger to react to inbound packets for as long as the run lasts.")},
                   {QStringLiteral("Background poller"),
                    QStringLiteral("Start → Timer (every 30s) → Read Char → Append CSV; in parallel: Endless. The Endless branch keeps the run alive so the timer keeps ticking.")},}},
         .summary = [](const Config&) -> QString {
             // The parameter has no name because the kind has no settings to read. It stays in the
             // signature so that this entry's callback has the same shape as those that do read
             // the record.
             return QStringLiteral("run until stopped");
         }},
        {.kind = WorkflowStepKind::repeat,
         .title = QStringLiteral("Repeat"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("arrow.triangle.2.circlepath"),
         .guideFlow = {K::connect, K::repeat, K::readCharacteristic, K::delay},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .branchLabels = BranchLabels{{{QStringLiteral("loop"), EdgeLabelColor::brandGreen},
                                       {QStringLiteral("exit"), EdgeLabelColor::brandTextSecondary}}},
         .followsFirstTwoEdges = true,
         .docs = {QStringLiteral("Loops its first output edge N times, then takes the second output (exit) once. Body executions are numbered (`#1`, `#2`, …) in the run log."),
                  {
                   {QStringLiteral("Times"),
                    QStringLiteral("Number of iterations of the body branch before falling through to the exit branch.")},},
                  {
                   {QStringLiteral("Poll a value"),
                    QStringLiteral("Repeat (10) → body: Read Char → Delay 1s. Exit: Disconnect.")},}},
         .summary = [](const Config& c) -> QString {
             // The count is shown as stored, without the lower limit of 1 that the Retry card
             // applies, so a record holding 0 says 0 here. The `-> QString` matters for joined
             // texts like this one: if Qt's string builder is switched on, `+` yields a helper
             // object that refers to its parts, and a deduced return type would let it outlive
             // them.
             return QStringLiteral("\u00D7 ") + integerText(c.repeatTimes) + QStringLiteral(" times");
         }},
        {.kind = WorkflowStepKind::delay,
         .title = QStringLiteral("Delay"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("hourglass"),
         .guideFlow = {K::startScan, K::delay, K::stopScan},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .docs = {QStringLiteral("Pauses the branch for a fixed duration. Other parallel branches keep running."),
                  {
                   {QStringLiteral("Delay (ms)"),
                    QStringLiteral("Milliseconds to wait before continuing.")},},
                  {
                   {QStringLiteral("Settle after connect"),
                    QStringLiteral("Connect → Delay 500 ms → Discover Services (some peripherals need a beat).")},}},
         .summary = [](const Config& c) -> QString {
             // `ms` is handed the value in seconds, and the unit is added here, so the helper has
             // to return the bare number. Putting a unit in the helper as well would print it
             // twice.
             return ms(c.delaySec) + QStringLiteral(" ms");
         }},
        {.kind = WorkflowStepKind::parallel,
         .title = QStringLiteral("Parallel"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("arrow.triangle.branch"),
         .guideFlow = {K::connect, K::parallel, K::readCharacteristic, K::join},
         .guideBranches = QList<GuideBranch>{{std::nullopt, {K::readCharacteristic, K::join}}, {std::nullopt, {K::readRSSI, K::join}}},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .docs = {QStringLiteral("Fans out into multiple branches that run concurrently. Each outgoing edge starts its own execution token."),
                  {},
                  {
                   {QStringLiteral("Read two characteristics at once"),
                    QStringLiteral("Parallel → branch 1: Read Char A (store as=a); branch 2: Read Char B (store as=b) → Join "
                                   "(waits for both) → use ${a} and ${b}.")},}},
         .summary = [](const Config&) -> QString {
             // A fixed text, since the fan-out is set by the wiring and not by a setting. By the
             // help text each outgoing edge starts its own token, which is why this entry, unlike
             // Repeat or If, neither labels two edges nor sets `followsFirstTwoEdges`.
             return QStringLiteral("fan out");
         }},
        {.kind = WorkflowStepKind::join,
         .title = QStringLiteral("Join"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("arrow.triangle.merge"),
         .guideFlow = {K::parallel, K::readCharacteristic, K::join, K::httpRequest},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .docs = {QStringLiteral("Counterpart to Parallel: waits until every incoming edge has delivered a token before continuing downstream."),
                  {},
                  {
                   {QStringLiteral("Fan-out / fan-in"),
                    QStringLiteral("Parallel → 3 branches do Read (store as=a) / Read (store as=b) / HTTP → Join → continue "
                                   "with ${a} and ${b}, each branch's own value.")},}},
         .summary = [](const Config&) -> QString {
             // Worded to pair with Parallel's text. The number of arrivals to wait for is not a
             // setting either: the help text ties it to the incoming edges, so adding or removing
             // an edge changes what the step waits for.
             return QStringLiteral("fan in");
         }},
        {.kind = WorkflowStepKind::tryCatch,
         .title = QStringLiteral("Try / Catch"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("shield.lefthalf.filled"),
         .guideFlow = {K::start, K::tryCatch, K::connect, K::readCharacteristic},
         .guideBranches = QList<GuideBranch>{{QStringLiteral("protected"), {K::connect, K::readCharacteristic}},
                           {QStringLiteral("catch"), {K::macNotification}}},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 94,
         .branchLabels = BranchLabels{{{QStringLiteral("try"), EdgeLabelColor::brandGreen},
                                       {QStringLiteral("catch"), EdgeLabelColor::brandRed}}},
         .followsFirstTwoEdges = true,
         .docs = {QStringLiteral("Wraps its protected branch (edge 0). If any downstream step on that branch fails, execution jumps to the catch branch (edge 1) instead of failing the workflow."),
                  {},
                  {
                   {QStringLiteral("Reconnect on transient failure"),
                    QStringLiteral("Try/Catch → protected: Read Char; catch: Delay 1s → Connect → Read Char again.")},}},
         .summary = [](const Config&) -> QString {
             // The fixed text refers to edge 0. In this entry the position of a branch label
             // stands for the edge: first `try`, then `catch`, the same order as in the help text.
             // Swapping the labels would name each path after the other and leave the behaviour as
             // it was.
             return QStringLiteral("protected branch");
         }},
        {.kind = WorkflowStepKind::ifBranch,
         .title = QStringLiteral("If"),
         .category = WorkflowStepCategory::logic,
         .symbol = QStringLiteral("questionmark.diamond"),
         .guideFlow = {K::readCharacteristic, K::transform, K::ifBranch, K::macNotification},
         .guideBranches = QList<GuideBranch>{{QStringLiteral("true"), {K::macNotification}}, {QStringLiteral("false"), {K::end}}},
         .card = {.resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .cardHeight = 94,
         .branchLabels = BranchLabels{{{QStringLiteral("true"), EdgeLabelColor::brandGreen},
                                       {QStringLiteral("false"), EdgeLabelColor::brandRed}}},
         .followsFirstTwoEdges = true,
         .docs = {QStringLiteral("Branches on a condition. Edge 0 = true, edge 1 = false. Compares a Source (variable, last RSSI, last hex, isConnected) against a Right-hand value using the chosen operator."),
                  {
                   {QStringLiteral("Source"),
                    QStringLiteral("What the left-hand value is: `variable` looks up a stored variable; `lastRSSI` / `lastReadHex` / `isConnected` use runtime state.")},
                   {QStringLiteral("Variable Name"),
                    QStringLiteral("Only shown when Source = variable. The name to look up.")},
                   {QStringLiteral("Operator"),
                    QStringLiteral("`=`, `≠`, `<`, `≤`, `>`, `≥`, `contains`, `starts with`. Numeric ops parse both sides as numbers; others compare as strings.")},
                   {QStringLiteral("Right-hand value"),
                    QStringLiteral("Literal value (with `${var}` interpolation). When both sides start with `0x` they're auto-normalized for hex comparison.")},},
                  {
                   {QStringLiteral("Low-battery alert"),
                    QStringLiteral("Read Char (store as=battery) → If (variable=battery, <, 20) → true: HTTP Request.")},
                   {QStringLiteral("Match a hex response"),
                    QStringLiteral("Subscribe → Wait Notification → If (lastReadHex, =, 0x AA 01) → true: continue.")},}},
         .summary = &ifBranchSummary<Config>},
        {.kind = WorkflowStepKind::waitForNotification,
         .title = QStringLiteral("Wait Notification"),
         .category = WorkflowStepCategory::logic,
         .symbol = QStringLiteral("bell.badge"),
         .guideFlow = {K::subscribe, K::waitForNotification, K::transform, K::appendCSV},
         .card = {.notificationRow = true, .resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::warning,
         .waits = true,
         .cardHeight = 134,
         .docs = {QStringLiteral("Blocks the branch until a notification arrives on the characteristic, or the timeout elapses. The received bytes populate `lastReadHex`."),
                  {
                   {QStringLiteral("Characteristic UUID"),
                    QStringLiteral("Must already be Subscribed.")},
                   {QStringLiteral("Match (hex)"),
                    QStringLiteral("Optional. If set, ignore notifications that don't equal these bytes.")},
                   {QStringLiteral("Timeout (s)"),
                    QStringLiteral("Maximum wait. Leave empty for no timeout.")},
                   {QStringLiteral("Store as"),
                    QStringLiteral("Optional variable name for the received bytes.")},},
                  {
                   {QStringLiteral("Wait for ack byte"),
                    QStringLiteral("Write Char (cmd) → Wait Notification (match=0x AA, timeout=2) → If on lastReadHex.")},}},
         .summary = &characteristicSummary,
         .chips = &notificationChips,
         .runSubtitle = &characteristicSubtitle},
        {.kind = WorkflowStepKind::retry,
         .title = QStringLiteral("Retry"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("arrow.clockwise.circle"),
         .guideFlow = {K::start, K::retry, K::connect, K::readCharacteristic},
         .guideBranches = QList<GuideBranch>{{QStringLiteral("attempt"), {K::connect, K::readCharacteristic}},
                           {QStringLiteral("gave up"), {K::macNotification}}},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 94,
         .branchLabels = BranchLabels{{{QStringLiteral("try"), EdgeLabelColor::brandGreen},
                                       {QStringLiteral("give up"), EdgeLabelColor::brandRed}}},
         .followsFirstTwoEdges = true,
         .docs = {QStringLiteral("Wraps a branch in a retry loop. Edge 0 = protected branch. If anything downstream of edge 0 errors, the executor delays then re-enters edge 0 — up to `attempts` total tries before falling through to edge 1 (the give-up branch)."),
                  {
                   {QStringLiteral("Attempts"),
                    QStringLiteral("Total tries (1 = no retry; the branch runs once and any failure falls through immediately).")},
                   {QStringLiteral("Backoff (s)"),
                    QStringLiteral("Delay applied before each retry. Doesn't apply before the first attempt.")},},
                  {
                   {QStringLiteral("Reconnect on flaky link"),
                    QStringLiteral("Retry (3 attempts, 1s) → protected: Connect → Read; give-up: HTTP alert.")},}},
         .summary = [](const Config& c) -> QString {
             // Anything below 1 is shown as 1, because the protected branch runs once even with no
             // retry. So -2 and 0 both show one attempt, and 5 shows five. Only the shown text is
             // corrected: the record keeps its value. The subtitle below repeats the same test,
             // and the two must agree.
             return integerText(c.retryTimes < 1 ? 1 : c.retryTimes) + QStringLiteral("\u00D7 attempts");
         },
         .chips = [](const Config& c) {
             // The return type is deduced from this named list, so the callback yields a real
             // `QStringList` even when nothing is added.
             QStringList chips;
             // Two decimals, so the default 0.5 gives `backoff 0.50s`. A tie goes to the even
             // digit, as `fixedDecimalText` promises: 0.125 gives `0.12`. The test looks at the
             // stored value and not at the rounded one, so 0.004 still adds a chip, which reads
             // `backoff 0.00s`. A negative or NaN delay fails the test and adds none.
             if (c.retryDelaySec > 0) chips.append(QStringLiteral("backoff ") + fixedDecimalText(c.retryDelaySec, 2) + u's');
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Always has a value, unlike the subtitles of Assert and Switch, since there is a
             // count to show for every record. `QString::number` writes plain digits without
             // grouping or locale, so the default gives 3 followed by the multiplication sign.
             return QString::number(c.retryTimes < 1 ? 1 : c.retryTimes) + QStringLiteral("\u00D7");
         }},
        {.kind = WorkflowStepKind::assertion,
         .title = QStringLiteral("Assert"),
         .category = WorkflowStepCategory::logic,
         .symbol = QStringLiteral("checkmark.seal"),
         .guideFlow = {K::readCharacteristic, K::transform, K::assertion, K::end},
         .card = {.resultLine = true},
         .thumbnailTint = WorkflowThumbnailTint::red,
         .cardHeight = 94,
         .docs = {QStringLiteral("Checks a condition and fails the step if it's false. Same operand/operator semantics as the If node, but doesn't branch — it terminates the branch on failure (or jumps to the nearest Try/Catch / Retry catch edge)."),
                  {
                   {QStringLiteral("Source / Operator / Value"),
                    QStringLiteral("Same as If. Compares a variable, lastRSSI, lastReadHex, or isConnected against a literal value.")},
                   {QStringLiteral("Message"),
                    QStringLiteral("Optional human-readable message included in the failure entry. Defaults to the operand-vs-expected summary.")},},
                  {
                   {QStringLiteral("Guard before write"),
                    QStringLiteral("Read MTU (store as=mtu) → Assert (variable=mtu, ≥, 100) → Write Char (large payload).")},
                   {QStringLiteral("Sanity check protocol"),
                    QStringLiteral("On Notification (store as=ack) → Assert (variable=ack, starts with, `0xAA01`, msg=`bad ack`).")},}},
         .summary = &ifBranchSummary<Config>,
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("msg: "), c.assertMessage); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // The message stands alone here, while the chip above puts `msg: ` before it. An
             // Assert without a message leaves the choice to `unlessEmpty`, which is why the
             // return type is an optional and not a plain string.
             return unlessEmpty(c.assertMessage);
         }},
        {.kind = WorkflowStepKind::switchCase,
         .title = QStringLiteral("Switch"),
         .category = WorkflowStepCategory::logic,
         .symbol = QStringLiteral("arrow.triangle.swap"),
         .guideFlow = {K::readCharacteristic, K::transform, K::switchCase, K::writeCharacteristic},
         .guideBranches = QList<GuideBranch>{{QStringLiteral("case 0"), {K::writeCharacteristic}},
                           {QStringLiteral("case 1"), {K::httpRequest}},
                           {QStringLiteral("default"), {K::log}}},
         .thumbnailTint = WorkflowThumbnailTint::red,
         .cardHeight = 94,
         .docs = {QStringLiteral("N-way branch. Compares an input against one value per line and follows the matching outgoing edge. If nothing matches, the LAST outgoing edge fires as the default."),
                  {
                   {QStringLiteral("Source"),
                    QStringLiteral("What to compare — variable, last RSSI, last read (hex), or `isConnected`. Same set the If node supports.")},
                   {QStringLiteral("Cases"),
                    QStringLiteral("One value per line. The Nth line maps to the Nth outgoing edge. Wire one extra outgoing edge for the default fall-through.")},},
                  {
                   {QStringLiteral("Dispatch by status byte"),
                    QStringLiteral("Read Char (status byte) → Switch (source=lastReadHex, cases:\n  0x00\n  0x01\n  0x02)\nEdges in document order → OK path / busy path / error path / default path.")},
                   {QStringLiteral("Per-device routing"),
                    QStringLiteral("Set Variable (name=devType, src=isConnected) → Switch (source=variable, var=devType, cases:\n  true\n  false)")},}},
         .summary = [](const Config& c) -> QString {
             // Uses the same helper as the If summary, so an operand reads alike on both cards.
             // Naming the type `QString` makes a finished string that can be added to below.
             QString text = QStringLiteral("switch ") + conditionSource(c.switchSource, c.switchVariableName);
             // The count comes from the split list and not from counting line breaks, so the
             // number in the summary and the chips below rest on the same rule for what is a case.
             const auto n = nonEmptyLines(c.switchCases).size();
             // With no cases yet, the separator is left out too, so the text does not end in a
             // dangling mark. The space in ` case` is deliberate: `plural` gets it as part of the
             // word to set after the number.
             if (n > 0) text += separator + plural(n, QStringLiteral(" case"));
             return text;
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // Shows at most the first three cases, in edge order, to keep the card small. With
             // five lines, three become chips while the summary still counts five. Asking `mid`
             // for more than there is does no harm: two lines give two chips, and none gives an
             // empty list.
             chips += nonEmptyLines(c.switchCases).mid(0, 3);
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // There is no `default`, so a compiler that warns about unhandled enum values will
             // point here when a source is added. Every case returns, so none falls into the next.
             switch (c.switchSource) {
             // The one source whose text comes from the user and can be empty. The others return
             // fixed words, so their subtitle is always present.
             case WorkflowIfSource::variable: return unlessEmpty(c.switchVariableName);
             case WorkflowIfSource::lastRSSI: return QStringLiteral("RSSI");
             case WorkflowIfSource::lastReadHex: return QStringLiteral("last read");
             case WorkflowIfSource::isConnected: return QStringLiteral("connected");
             }
             // Reached only if the field holds a number that matches none of the cases above,
             // which an enum can do after a cast. Without this line such a value would run off the
             // end of a function that must return something, which is undefined behaviour.
             return std::nullopt;
         }},
        {.kind = WorkflowStepKind::debounce,
         .title = QStringLiteral("Debounce"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("wave.3.right"),
         .guideFlow = {K::waitForNotification, K::debounce, K::httpRequest},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .docs = {QStringLiteral("Trailing-edge debounce for noisy streams. Waits for a quiet period before continuing; a fresh arrival within the window restarts the wait, so a burst of notifications collapses into a single downstream fire once the stream goes quiet."),
                  {
                   {QStringLiteral("Quiet period (ms)"),
                    QStringLiteral("Milliseconds of silence required before the latest token proceeds. Each new arrival restarts this timer.")},},
                  {
                   {QStringLiteral("Coalesce a chatty notify stream"),
                    QStringLiteral("On Notification (repeat) → Debounce (300 ms) → Read Char → Log. Downstream runs once per burst instead of per packet.")},
                   {QStringLiteral("Settle before acting"),
                    QStringLiteral("On Notification → Debounce (500 ms) → HTTP Request. The upload fires only after the device stops sending for half a second.")},}},
         .summary = [](const Config& c) -> QString {
             // `debounceMs` is already in milliseconds, so it goes straight to the formatter.
             // Using `ms` here, as Delay does, would treat the value as seconds.
             return QStringLiteral("wait ") + whole(c.debounceMs) + QStringLiteral(" ms quiet");
         }},
        {.kind = WorkflowStepKind::throttle,
         .title = QStringLiteral("Throttle"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("speedometer"),
         .guideFlow = {K::waitForNotification, K::throttle, K::httpRequest},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .docs = {QStringLiteral("Leading-edge rate limit. The first token through fires downstream immediately, then further tokens are dropped for the cooldown window. The prompt-response counterpart to Debounce — caps how often a path runs without waiting for the stream to go quiet."),
                  {
                   {QStringLiteral("Cooldown (ms)"),
                    QStringLiteral("How long the gate stays closed after a token passes. Tokens arriving during this window are dropped.")},},
                  {
                   {QStringLiteral("Rate-limit a dashboard push"),
                    QStringLiteral("On Notification (repeat) → Throttle (500 ms) → HTTP Request. Updates the server at most twice a second even under a packet flood.")},
                   {QStringLiteral("Debounce vs Throttle"),
                    QStringLiteral("Throttle fires immediately then ignores the rest of the burst; Debounce waits for the burst to end then fires once. Pick Throttle when prompt response matters.")},}},
         .summary = [](const Config& c) -> QString {
             // Reads as one pass per window. With the default of 500 the window fits twice into a
             // second, which is the rate of two a second quoted in the help text above. The field
             // is in milliseconds, as for Debounce.
             return QStringLiteral("max 1 / ") + whole(c.throttleMs) + QStringLiteral(" ms");
         }},
        {.kind = WorkflowStepKind::foreach,
         .title = QStringLiteral("Foreach"),
         .category = WorkflowStepCategory::flow,
         .symbol = QStringLiteral("list.number"),
         .guideFlow = {K::jsonExtract, K::foreach, K::writeCharacteristic},
         .thumbnailTint = WorkflowThumbnailTint::purple,
         .waits = true,
         .cardHeight = 74,
         .followsFirstTwoEdges = true,
         .docs = {QStringLiteral("Iterates an array variable, running the body edge once per element with the current item (and index) exposed as variables. Cleaner than Repeat + manual index arithmetic."),
                  {
                   {QStringLiteral("Array variable"),
                    QStringLiteral("Holds the list to iterate — a JSON array (e.g. from JSON Extract / HTTP), or a comma/newline-separated list.")},
                   {QStringLiteral("Item variable"),
                    QStringLiteral("Receives the current element on each pass. Defaults to `item`.")},
                   {QStringLiteral("Index variable"),
                    QStringLiteral("Optional — receives the current 0-based index.")},
                   {QStringLiteral("Edges"),
                    QStringLiteral("Edge 0 = body (per item); edge 1 = done. Wire the body's end back to this node, the same as Repeat.")},},
                  {
                   {QStringLiteral("Replay a command list"),
                    QStringLiteral("HTTP Request (store=resp) → JSON Extract (path=cmds, out=cmds) → Foreach (array=cmds, item=cmd) → Base64 (Decode, in=cmd, out=raw) → Write Char (`${raw}`); body loops back to Foreach.")},
                   {QStringLiteral("Iterate a CSV line"),
                    QStringLiteral("Set Variable (vals=`1, 2, 3`) → Foreach (array=vals, item=v, index=i) → Log `row ${i} = ${v}`.")},}},
         .summary = [](const Config& c) -> QString {
             // Each name is passed with words to show in its place, so the line still reads as a
             // sentence before the step is set up. With `cmds` and `cmd` it says `each cmds`, then
             // the arrow, then `cmd`. A new record has no array name but does have the item name
             // `item`.
             return QStringLiteral("each ") + orText(c.foreachInputName, QStringLiteral("no array")) + arrow
                  + orText(c.foreachItemName, QStringLiteral("item"));
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // `appendIfSet` works on the list it is given and its result is not used, whereas
             // Assert's `chipIfSet` returns a list of its own. The order of the calls is the order
             // of the chips, item before index.
             appendIfSet(chips, QStringLiteral("item: "), c.foreachItemName);
             appendIfSet(chips, QStringLiteral("index \u2192 "), c.foreachIndexName);
             return chips;
         }},
    }};
}

} // namespace ostrel
