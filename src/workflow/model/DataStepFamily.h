/*
 * Describes twelve workflow step kinds as plain data plus small text functions; nothing here runs
 * a step. A flat struct stores the settings, a static visitor hands them out by name so that
 * generic code can treat them alike, and a function template returns the descriptor with one entry
 * per kind. The lambdas in an entry capture nothing and read their settings from the Config passed
 * in, so an edited record shows its new text at the next call. An empty string means "not set",
 * and the summaries then fall back on a placeholder or a short notice. A new setting has to go
 * into three places that must agree: the member, fieldCount and forEachField.
 */
#pragma once

// The data family: variables and the values computed from them, none of which leaves the
// application.
//
// Everything the model knows of each kind, in one place: its settings with their defaults
// (`WorkflowStepConfig` holds them with every other family's, and `forEachField` below is this
// family's part of the record's one list of fields), then its entry: name, palette section, help,
// card and run-log texts. The entries are written against the whole record `Config`, which is
// complete only after every family's settings, so the registry builds them where it is.

#include "text/TextRules.h"
#include "workflow/model/WorkflowStepFamily.h"
#include "workflow/model/WorkflowStepFields.h"
#include "workflow/model/WorkflowStepTexts.h"

#include <cmath>

namespace ostrel {

// The struct is flat: a record carries the settings of all twelve kinds whatever its own kind is,
// so a Counter also holds a crcVariant at its default. The prefixes keep the groups apart. Names
// must stay unique across the whole record, not just in this struct, because forEachField looks
// them up as members of Config.
struct WorkflowDataStepFields {
    // Set Variable.
    QString variableName;
    // With this default the literal below plays no part in the texts; the card shows it only when
    // the source is WorkflowIfSource::variable.
    WorkflowIfSource variableSource = WorkflowIfSource::lastReadHex;
    // Can stay filled after the source is switched to something else, so a reader has to check
    // variableSource first. The help text gives it two meanings: the name of an existing variable,
    // whose value is then taken, or failing that a string to store as it stands.
    QString variableLiteral;

    // Transform.
    WorkflowTransformOp transformOp = WorkflowTransformOp::hexToUtf8;
    // Empty is a valid setting and stands for the last hex read; the card and the run log then
    // show "last" in its place.
    QString transformInputName;
    // The help calls this one required, but the record itself accepts an empty name, and the texts
    // then show a question mark.
    QString transformOutputName;
    // Counted in bytes from the start of the data and, like the length, meant for the slice
    // operation only. The bit mask offset further down counts differently: in bits, from the least
    // significant end.
    std::int64_t transformOffset = 0;
    std::int64_t transformLength = 0; // 0: to the end
    static constexpr WorkflowFieldRange transformOffsetRange{0, 4096};
    // The lower bound has to remain 0, since 0 is the length that means "to the end". The ranges
    // are static constants, so they take no room in a record and are not among the visited fields.
    static constexpr WorkflowFieldRange transformLengthRange{0, 4096};

    // Payload Parser, Log, Expression.
    QString parserInputName;
    // Kept as the raw text the user typed, one field per line, with name, offset, length, type and
    // an optional byte order. The summary, the chips and the run subtitle each split it again, so
    // no parsed copy has to be kept in step with it.
    QString parserFieldsText;
    // Holds the message with its ${name} references unresolved. The texts built here show it in
    // that form, because a lambda sees the settings and not the values of variables.
    QString logMessage;
    QString expression;
    // Optional: by the help text, an empty name leaves the result on the node card without storing
    // it. The summary shows a question mark for it.
    QString expressionOutputName;

    // Counter.
    QString counterName;
    // A double rather than an integer, so that steps such as 0.5 are possible. That is why the
    // summary has to work out whether the number can be printed as a whole one.
    double counterDelta = 1;
    // Takes precedence over counterDelta: when it is on, the texts say that the counter is set to
    // 0 and leave the delta out, though the delta stays stored.
    bool counterReset = false;

    // CRC.
    WorkflowCRCVariant crcVariant = WorkflowCRCVariant::crc16CCITT;
    // Empty stands for the most recent characteristic read, according to the help.
    QString crcInputName;
    QString crcOutputName;

    // JSON Extract.
    QString jsonInputName;
    // A dotted path in which numeric parts index arrays and the others are object keys. For
    // items.0.name that means the key items, then element 0, then the key name.
    QString jsonPath;
    QString jsonOutputName;

    // Stopwatch.
    QString stopwatchName; // a Start and a Stop with the same name time one stretch
    // Decides which other settings matter: the output name below is about Stop, which is the
    // action that yields an elapsed time.
    WorkflowStopwatchAction stopwatchAction = WorkflowStopwatchAction::start;
    QString stopwatchOutputName;

    // Random.
    WorkflowRandomMode randomMode = WorkflowRandomMode::intRange;
    // The pair is stored as entered, with no rule here that the minimum is the smaller one. The
    // texts print it unchanged, so 500 and 50 read as 500 to 50, while the help says that the
    // order is normalized for the draw.
    std::int64_t randomMin = 0;
    std::int64_t randomMax = 100;
    std::int64_t randomByteCount = 4;
    // Starts at 1, unlike the transform ranges, because no special meaning is attached to a count
    // of 0. The default of 4 lies inside it.
    static constexpr WorkflowFieldRange randomByteCountRange{1, 4096};
    QString randomOutputName;

    // Base64.
    WorkflowBase64Mode base64Mode = WorkflowBase64Mode::encode;
    // Tells how to read or write the side that is not Base64: the input when encoding, the output
    // when decoding. It therefore matters in both modes.
    WorkflowBase64Payload base64Payload = WorkflowBase64Payload::hex;
    QString base64InputName;
    QString base64OutputName;

    // Bit Mask.
    WorkflowBitMaskMode bitMaskMode = WorkflowBitMaskMode::extract;
    QString bitMaskInputName;
    // Position of the field's lowest bit, where 0 is the least significant bit of the whole value.
    // With the defaults of offset 0 and width 1 the step works on that single bit.
    std::int64_t bitMaskOffset = 0;
    std::int64_t bitMaskWidth = 1;
    // Meant for the Set mode only. The help says it is masked to the field width, so with a width
    // of 3 the value 9, binary 1001, would be written as 001.
    std::int64_t bitMaskValue = 1;
    QString bitMaskOutputName;

    // Typed by hand, so it has to change with the members and the visit calls. By group, in the
    // order above: 3 + 5 + 5 + 3 + 3 + 3 + 3 + 5 + 4 + 6 = 40. The three range constants do not
    // count, as they are static and are not visited.
    static constexpr int fieldCount = 40;

    // Calls `visit` for every field above, in order, with the member as one of `Config`, the whole
    // record.
    template <class Config, class Visitor>
    static constexpr void forEachField(Visitor&& visit) {
        // Each call spells the name twice, and the compiler checks only the member: a slip in the
        // string still builds and passes on a wrong name. If Config inherits these members, the
        // expression &Config::variableName has the type of a pointer into the struct that declares
        // it, not into Config, which is why every member goes through configMember. The visitor is
        // called forty times, so it is used as a plain lvalue and never forwarded, since a
        // forwarded visitor could be moved from after the first call.
        visit("variableName", configMember<Config>(&Config::variableName));
        visit("variableSource", configMember<Config>(&Config::variableSource));
        visit("variableLiteral", configMember<Config>(&Config::variableLiteral));
        visit("transformOp", configMember<Config>(&Config::transformOp));
        visit("transformInputName", configMember<Config>(&Config::transformInputName));
        visit("transformOutputName", configMember<Config>(&Config::transformOutputName));
        visit("transformOffset", configMember<Config>(&Config::transformOffset));
        visit("transformLength", configMember<Config>(&Config::transformLength));
        visit("parserInputName", configMember<Config>(&Config::parserInputName));
        visit("parserFieldsText", configMember<Config>(&Config::parserFieldsText));
        visit("logMessage", configMember<Config>(&Config::logMessage));
        visit("expression", configMember<Config>(&Config::expression));
        visit("expressionOutputName", configMember<Config>(&Config::expressionOutputName));
        visit("counterName", configMember<Config>(&Config::counterName));
        visit("counterDelta", configMember<Config>(&Config::counterDelta));
        visit("counterReset", configMember<Config>(&Config::counterReset));
        visit("crcVariant", configMember<Config>(&Config::crcVariant));
        visit("crcInputName", configMember<Config>(&Config::crcInputName));
        visit("crcOutputName", configMember<Config>(&Config::crcOutputName));
        visit("jsonInputName", configMember<Config>(&Config::jsonInputName));
        visit("jsonPath", configMember<Config>(&Config::jsonPath));
        visit("jsonOutputName", configMember<Config>(&Config::jsonOutputName));
        visit("stopwatchName", configMember<Config>(&Config::stopwatchName));
        visit("stopwatchAction", configMember<Config>(&Config::stopwatchAction));
        visit("stopwatchOutputName", configMember<Config>(&Config::stopwatchOutputName));
        visit("randomMode", configMember<Config>(&Config::randomMode));
        visit("randomMin", configMember<Config>(&Config::randomMin));
        visit("randomMax", configMember<Config>(&Config::randomMax));
        visit("randomByteCount", configMember<Config>(&Config::randomByteCount));
        visit("randomOutputName", configMember<Config>(&Config::randomOutputName));
        visit("base64Mode", configMember<Config>(&Config::base64Mode));
        visit("base64Payload", configMember<Config>(&Config::base64Payload));
        visit("base64InputName", configMember<Config>(&Config::base64InputName));
        visit("base64OutputName", configMember<Config>(&Config::base64OutputName));
        visit("bitMaskMode", configMember<Config>(&Config::bitMaskMode));
        visit("bitMaskInputName", configMember<Config>(&Config::bitMaskInputName));
        visit("bitMaskOffset", configMember<Config>(&Config::bitMaskOffset));
        visit("bitMaskWidth", configMember<Config>(&Config::bitMaskWidth));
        visit("bitMaskValue", configMember<Config>(&Config::bitMaskValue));
        // A field added to the struct needs its call in the matching place, as the order of the
        // calls follows the order of the members. A field left out here does not reach any
        // visitor, and nothing in this function would report it.
        visit("bitMaskOutputName", configMember<Config>(&Config::bitMaskOutputName));
    }
};

// The family's kinds in the order it lists them.
template <class Config>
WorkflowStepFamilyDescriptor dataStepFamilyDescriptor() {
    using namespace detail;
    using K = WorkflowStepKind;
    // Builds a new descriptor on every call and returns it by value. Designated initializers must
    // follow the order in which the entry type declares its members, so kind, title and the rest
    // cannot be rearranged freely. A member left out takes its default: Random gives no chips,
    // Base64 and Bit Mask give no run subtitle, and only Payload Parser sets card. Each guideFlow
    // includes the entry's own kind among typical neighbours; Stopwatch appears twice in its own,
    // because a start needs a stop.
    return WorkflowStepFamilyDescriptor{WorkflowStepFamily::data, {
        {.kind = WorkflowStepKind::setVariable,
         .title = QStringLiteral("Set Variable"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("tag"),
         .guideFlow = {K::readCharacteristic, K::setVariable, K::ifBranch},
         .cardHeight = 94,
         .docs = {QStringLiteral("Stores a value into a named variable so later steps can reference it. The source can be a literal, another variable, last RSSI, last hex, or the connection state."),
                  {
                   {QStringLiteral("Variable Name"),
                    QStringLiteral("Destination. Pick something the If / Transform / payload steps will reference.")},
                   {QStringLiteral("Source"),
                    QStringLiteral("Where the value comes from: `variable` (literal or another variable), `lastRSSI`, `lastReadHex`, `isConnected`.")},
                   {QStringLiteral("Literal"),
                    QStringLiteral("Only shown when Source = variable. If the text matches an existing variable name, that variable's value is used; otherwise it's stored as a literal string.")},},
                  {
                   {QStringLiteral("Snapshot RSSI"),
                    QStringLiteral("Read RSSI → Set Variable (name=rssi_at_start, source=lastRSSI).")},
                   {QStringLiteral("Literal flag"),
                    QStringLiteral("Set Variable (name=mode, source=variable, literal=`night`) → If (variable=mode, =, night).")},}},
         .summary = [](const Config& c) -> QString {
             // A missing name is reported first, because without a destination the source tells
             // the user nothing useful. When a name is set, the summary shows only where the value
             // comes from; the name itself appears in the run subtitle.
             if (c.variableName.isEmpty()) return QStringLiteral("no name");
             // The explicit QString return type on these lambdas matters: with Qt's string builder
             // switched on, a sum of strings has a type of its own, which would clash with the
             // plain string returned above.
             return QStringLiteral("= ") + variableSourceWord(c.variableSource);
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // Both conditions are needed. A literal left over from an earlier choice must not
             // show once the source is, say, lastReadHex, and an empty literal would give a bare
             // equals sign. Source variable with the literal night gives "= night"; every other
             // case falls through to the name of the source.
             if (c.variableSource == WorkflowIfSource::variable && !c.variableLiteral.isEmpty())
                 chips.append(QStringLiteral("= ") + c.variableLiteral);
             else
                 chips.append(QStringLiteral("from: ") + variableSourceWord(c.variableSource));
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Only the name is given here, since the source is already on the card.
             return unlessEmpty(c.variableName);
         }},
        {.kind = WorkflowStepKind::transform,
         .title = QStringLiteral("Transform"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("wand.and.stars"),
         .guideFlow = {K::readCharacteristic, K::transform, K::ifBranch},
         .cardHeight = 94,
         .docs = {QStringLiteral("Converts a hex string into a decoded value (UInt8 / UInt16 / Float / UTF-8 / sliced bytes) or vice versa. Reads from `lastReadHex` if no input variable is set."),
                  {
                   {QStringLiteral("Operation"),
                    QStringLiteral("hexToUtf8 (auto-trims NUL / whitespace), utf8ToHex, hexToUInt8/16/Int16/Float32 (LE/BE), hexSlice (offset + length).")},
                   {QStringLiteral("Input"),
                    QStringLiteral("Source variable name. Empty = use lastReadHex.")},
                   {QStringLiteral("Output"),
                    QStringLiteral("Destination variable name. Required.")},
                   {QStringLiteral("Offset / Length"),
                    QStringLiteral("For hexSlice only. Byte offset from the start, and how many bytes to keep (0 = to end).")},},
                  {
                   {QStringLiteral("Decode a version string"),
                    QStringLiteral("Read Char → Transform (hexToUtf8, output=version) → If (variable=version, =, 3.4.4).")},
                   {QStringLiteral("First-byte command"),
                    QStringLiteral("Subscribe → Wait Notif → Transform (hexSlice, offset=0, length=1, output=cmd_byte) → If (variable=cmd_byte, =, 0xAA).")},}},
         .summary = [](const Config& c) -> QString {
             // Both ends have a fallback, so the arrow never stands beside a blank. An empty input
             // and an output called version read as last, arrow, version.
             return orText(c.transformInputName, QStringLiteral("last")) + arrow + orText(c.transformOutputName, question);
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // The operation gets a chip of its own, as the summary names only the two variables.
             // There is a default operation, so the list has exactly one chip.
             chips.append(QStringLiteral("op: ") + transformTitle(c.transformOp));
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // The parentheses around both conditionals are required, because + binds more tightly
             // than ?: and would otherwise pull the arrow into one branch. The result is never
             // empty: with neither name set it reads "last → ?", so this kind has a subtitle on
             // every run.
             return (c.transformInputName.isEmpty() ? QStringLiteral("last") : c.transformInputName) +
                    QStringLiteral(" \u2192 ") +
                    (c.transformOutputName.isEmpty() ? QStringLiteral("?") : c.transformOutputName);
         }},
        {.kind = WorkflowStepKind::payloadParser,
         .title = QStringLiteral("Payload Parser"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("rectangle.stack.badge.person.crop"),
         .guideFlow = {K::readCharacteristic, K::payloadParser, K::appendCSV},
         .card = {.resultLine = true},
         .cardHeight = 94,
         .docs = {QStringLiteral("Parses a hex payload into multiple named fields in one node — replaces a chain of Transform nodes when you have a structured packet with several offsets."),
                  {
                   {QStringLiteral("Input"),
                    QStringLiteral("Source variable name. Empty = use lastReadHex.")},
                   {QStringLiteral("Fields"),
                    QStringLiteral("One field per line: `name  offset  length  type  [endian]`. Types: hex, utf8, ascii, uint8/int8, uint16/int16, uint32/int32, float32, float64. `length` of 0 = to end. Endian (LE/BE) only required for multi-byte numeric types.")},},
                  {
                   {QStringLiteral("Sensor packet"),
                    QStringLiteral("Read Char → Payload Parser:\n  temp 0 2 int16 LE\n  hum  2 1 uint8\n  flag 3 1 hex")},}},
         .summary = [](const Config& c) -> QString {
             // Counts lines, not valid fields: nothing here checks offsets or types, so a mistyped
             // line is counted too. The sensor example in the help has three lines and so counts
             // as three.
             const auto n = nonEmptyLines(c.parserFieldsText).size();
             // Zero gets its own wording, so that a parser which has not been set up stands out on
             // the card.
             if (n == 0) return QStringLiteral("no fields");
             return plural(n, QStringLiteral(" field"));
         },
         .chips = [](const Config& c) {
             QStringList chips;
             appendIfSet(chips, QStringLiteral("in: "), c.parserInputName);
             // Limits the card to the first three field lines, on top of the chip for the input
             // name. With five lines the last two are left out, and with two lines mid returns
             // just those two, so no length check is needed.
             chips += nonEmptyLines(c.parserFieldsText).mid(0, 3);
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Splitting an empty text still gives one piece, an empty one, so the test inside the
             // loop is what makes the count 0 instead of 1. It also drops the empty piece after a
             // trailing line break.
             qint64 fields = 0;
             // A line counts as soon as it has one character, even a space, since isEmpty looks at
             // the length alone. For "a", a blank line and "b" the split gives three pieces, two
             // of which are counted.
             for (const auto& line : c.parserFieldsText.split(QLatin1Char('\n')))
                 if (!line.isEmpty()) ++fields;
             // Returned for a count of 0 as well, so this kind has a subtitle on every run.
             return plural(fields, QStringLiteral(" field"));
         }},
        {.kind = WorkflowStepKind::log,
         .title = QStringLiteral("Log"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("text.bubble"),
         .guideFlow = {K::readCharacteristic, K::log},
         .cardHeight = 94,
         .docs = {QStringLiteral("Writes a free-form message into the run log. References to `${var}` are resolved against the live variable store at run time, so the same node prints the current value of any variable wired upstream."),
                  {
                   {QStringLiteral("Message"),
                    QStringLiteral("Plain text. `${name}` is substituted with the value of the variable `name`; unknown variables are left as-is so typos are easy to spot.")},},
                  {
                   {QStringLiteral("Print a read value"),
                    QStringLiteral("Read Char → Transform (hexToUInt8, output=batt) → Log (`battery=${batt}%`).")},
                   {QStringLiteral("Mark a branch"),
                    QStringLiteral("Drop a Log on each path out of an If node (`took true branch` / `took false branch`) so the run log shows which way the decision went.")},}},
         .summary = [](const Config& c) -> QString {
             // The message appears with its references as typed, for instance battery=${batt}%,
             // because no variable values are at hand when a card is drawn from its settings.
             return orText(c.logMessage, QStringLiteral("no message"));
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("msg: "), c.logMessage); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Shows the configured template again, not the text that was logged; the subtitle
             // function receives only the settings and so cannot know the resolved message.
             return unlessEmpty(c.logMessage);
         }},
        {.kind = WorkflowStepKind::expression,
         .title = QStringLiteral("Expression"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("function"),
         .guideFlow = {K::transform, K::expression, K::appendCSV},
         .cardHeight = 94,
         .docs = {QStringLiteral("Evaluates an arithmetic expression and stores the numeric result. Only `+ − × ÷` and parentheses are allowed; variable references are spliced via `${var}` before evaluation."),
                  {
                   {QStringLiteral("Expression"),
                    QStringLiteral("Plain math. Examples: `1 + 2 * 3`, `${a} + ${b}`, `(${rssi} + 100) / 10`.")},
                   {QStringLiteral("Output variable"),
                    QStringLiteral("Destination variable for the result. Empty = just record the value on the node card without storing.")},},
                  {
                   {QStringLiteral("Scale a raw reading"),
                    QStringLiteral("Read Char → Transform (hexToInt16LE, output=raw) → Expression (`${raw} * 0.1`, output=temp_c).")},
                   {QStringLiteral("Running tally"),
                    QStringLiteral("On Notification (store as=p) → Expression (`${total} + 1`, output=total).")},}},
         .summary = [](const Config& c) -> QString {
             // An empty expression is dealt with before the output name is looked at, so a step
             // with just an output name reads "no expression" and not as an assignment with
             // nothing on its right side.
             if (c.expression.isEmpty()) return QStringLiteral("no expression");
             // Reads like an assignment: the output temp_c and the expression ${raw} * 0.1 give
             // "temp_c = ${raw} * 0.1". The reference is not replaced, as the values are known
             // only during a run.
             return orText(c.expressionOutputName, question) + QStringLiteral(" = ") + c.expression;
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("\u2192 "), c.expressionOutputName); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             return unlessEmpty(c.expression);
         }},
        {.kind = WorkflowStepKind::counter,
         .title = QStringLiteral("Counter"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("plus.forwardslash.minus"),
         .guideFlow = {K::waitForNotification, K::counter, K::appendCSV},
         .cardHeight = 94,
         .docs = {QStringLiteral("Increments (or resets) a named variable. Reads the existing value as a number, adds `Delta`, writes the new value back. An unset variable starts at 0."),
                  {
                   {QStringLiteral("Variable name"),
                    QStringLiteral("The variable to increment. Created automatically on the first hit.")},
                   {QStringLiteral("Delta"),
                    QStringLiteral("How much to add each pass. Negatives decrement; floats are allowed for running averages.")},
                   {QStringLiteral("Reset to 0"),
                    QStringLiteral("When on, the node zeroes the variable instead of incrementing. Useful at the top of a Repeat body to clear last iteration's state.")},},
                  {
                   {QStringLiteral("Count notifications"),
                    QStringLiteral("On Notification (repeat) → Counter (name=hits, delta=1). Pair with Append CSV to log the running total.")},
                   {QStringLiteral("Bail out after N"),
                    QStringLiteral("On Notification → Counter (name=n) → If (variable=n, ≥, 10) → Disconnect on the true edge.")},}},
         .summary = [](const Config& c) -> QString {
             const QString name = orText(c.counterName, question);
             // Tested before the delta is formatted, because a reset makes the delta irrelevant. A
             // counter called hits then reads "hits = 0".
             if (c.counterReset) return name + QStringLiteral(" = 0");
             // Only the plus has to be added by hand, as a negative number brings its own minus. A
             // delta of 0 counts as positive here. NaN fails the comparison and so gets no sign.
             const QString sign = c.counterDelta >= 0 ? QStringLiteral("+") : QString();
             // Picks the numbers that can be shown without a fraction. The finite test rules out
             // infinity, which equals its own trunc. The limit is 2 to the 63rd, one more than the
             // largest signed 64-bit integer, so what passes fits such an integer. A delta of 3
             // passes; 0.5 fails because trunc gives 0; 1e19 is whole but over the limit. Those
             // that fail go to formatDouble.
             const bool isWhole = std::isfinite(c.counterDelta) && c.counterDelta == std::trunc(c.counterDelta)
                               && std::abs(c.counterDelta) < 9223372036854775808.0;
             return name + u' ' + sign + (isWhole ? whole(c.counterDelta) : formatDouble(c.counterDelta));
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // The reset comes first for the same reason as in the summary. An ordinary counter
             // with the default delta of 1 gets no chip at all, so a chip marks a setting that
             // departs from the default. The exact comparison with 1 works because a double holds
             // 1 without rounding.
             if (c.counterReset)
                 chips.append(QStringLiteral("reset to 0"));
             else if (c.counterDelta != 1)
                 chips.append(QStringLiteral("delta ") + formatDouble(c.counterDelta));
             return chips;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // The explicit optional return type lets this lambda return std::nullopt on one path
             // and a string on the other; without it the two returns would not agree on a type. A
             // counter with no name has no subtitle.
             if (c.counterName.isEmpty()) return std::nullopt;
             // The delta is left out, so an incrementing counter shows its bare name, and only a
             // reset adds the value it is set to.
             return c.counterReset ? c.counterName + QStringLiteral(" = 0") : c.counterName;
         }},
        {.kind = WorkflowStepKind::stopwatch,
         .title = QStringLiteral("Stopwatch"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("stopwatch"),
         .guideFlow = {K::stopwatch, K::connect, K::readCharacteristic, K::stopwatch},
         .cardHeight = 94,
         .docs = {QStringLiteral("Wall-clock measurement. `Start` records the current time against a named slot; `Stop` computes the elapsed milliseconds since the matching Start and (optionally) writes the value to a variable for downstream nodes."),
                  {
                   {QStringLiteral("Action"),
                    QStringLiteral("Start opens a slot; Stop closes it. An unmatched Stop is an error — name your slots so the pair matches.")},
                   {QStringLiteral("Name"),
                    QStringLiteral("Logical name shared between Start and Stop. Empty = use the node's Label. Multiple named stopwatches can be active concurrently.")},
                   {QStringLiteral("Store as"),
                    QStringLiteral("Variable to receive the elapsed-ms value on Stop. Empty = just record the value on the node card.")},},
                  {
                   {QStringLiteral("Benchmark a write"),
                    QStringLiteral("Stopwatch (start, name=write) → Write Char (large payload) → Stopwatch (stop, name=write, store as=write_ms) → Log (`took ${write_ms} ms`).")},}},
         .summary = [](const Config& c) -> QString {
             // Without the parentheses the rest of the line would belong to the "stop" branch
             // alone, and a start would print its word with no name after it. Any action other
             // than start is shown as stop.
             return (c.stopwatchAction == WorkflowStopwatchAction::start ? QStringLiteral("start") : QStringLiteral("stop"))
                  + u' ' + orText(c.stopwatchName, question);
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("\u2192 "), c.stopwatchOutputName); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // An unnamed stopwatch goes by the label of its node, as the help explains. The label
             // is a member of the whole record and not of this family's struct, which is one
             // reason the lambdas take Config. The summary does not use this fallback and shows a
             // question mark instead.
             const QString name = c.stopwatchName.isEmpty() ? c.label : c.stopwatchName;
             // Reached with an empty name only when both the stopwatch name and the label are
             // empty. There is then nothing to tell this stopwatch from another, so no subtitle is
             // given.
             if (name.isEmpty()) return std::nullopt;
             return (c.stopwatchAction == WorkflowStopwatchAction::start ? QStringLiteral("start ")
                                                                         : QStringLiteral("stop ")) +
                    name;
         }},
        {.kind = WorkflowStepKind::crc,
         .title = QStringLiteral("CRC"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("checkerboard.shield"),
         .guideFlow = {K::setVariable, K::crc, K::writeCharacteristic},
         .cardHeight = 94,
         .docs = {QStringLiteral("Computes a CRC checksum over a hex payload variable. Supports CRC-8, CRC-16/CCITT-FALSE, CRC-16/Modbus, and CRC-32 — the four shapes nearly every vendor BLE protocol uses for trailing checksum bytes."),
                  {
                   {QStringLiteral("Algorithm"),
                    QStringLiteral("Pick the variant the peripheral expects. CCITT-FALSE serialises big-endian; Modbus serialises little-endian; CRC-32 is the IEEE 802.3 variant.")},
                   {QStringLiteral("Input variable"),
                    QStringLiteral("Hex string to checksum. Empty = use the most recent characteristic read.")},
                   {QStringLiteral("Output variable"),
                    QStringLiteral("Destination variable. Stored in the same `0x XX XX …` hex format reads produce, so a downstream Write accepts it without conversion.")},},
                  {
                   {QStringLiteral("Sign an outbound frame"),
                    QStringLiteral("Set Variable (name=payload, literal=`0xA1 02 03 04`) → CRC (CRC-16/Modbus, in=payload, out=crc) → Write Char (`${payload} ${crc}`).")},
                   {QStringLiteral("Verify an incoming frame"),
                    QStringLiteral("Read Char → CRC (CRC-16/CCITT-FALSE, out=expected) → Assert (variable=expected, ==, `0x00 00`).")},}},
         .summary = [](const Config& c) -> QString {
             // The variant has a default, so the left side needs no fallback; only the output name
             // can be missing.
             return crcTitle(c.crcVariant) + arrow + orText(c.crcOutputName, question);
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("in: "), c.crcInputName); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // Leaves the arrow out when there is no output, where the summary keeps it and points
             // to a placeholder. The variant alone still says what ran, so this subtitle is never
             // absent.
             if (c.crcOutputName.isEmpty()) return crcTitle(c.crcVariant);
             return crcTitle(c.crcVariant) + QStringLiteral(" \u2192 ") + c.crcOutputName;
         }},
        {.kind = WorkflowStepKind::jsonExtract,
         .title = QStringLiteral("JSON Extract"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("curlybraces"),
         .guideFlow = {K::httpRequest, K::jsonExtract, K::ifBranch},
         .cardHeight = 94,
         .docs = {QStringLiteral("Pulls a single value out of a JSON string by dotted path. Designed to consume the response body the HTTP node stores under its \"Store as\" variable without a Transform chain."),
                  {
                   {QStringLiteral("Input variable"),
                    QStringLiteral("Variable holding the JSON text. Typically the same name as the HTTP node's Store-as field.")},
                   {QStringLiteral("Path"),
                    QStringLiteral("`data.battery`, `items.0.name`, `headers.content-type`. Numeric segments index arrays; everything else is an object key. Sub-objects re-serialize as JSON so you can chain a second Extract.")},
                   {QStringLiteral("Output variable"),
                    QStringLiteral("Destination variable. Strings/numbers/booleans coerce naturally; null becomes empty string.")},},
                  {
                   {QStringLiteral("Parse an API response"),
                    QStringLiteral("HTTP (POST, store as=resp) → JSON Extract (in=resp, path=`data.battery`, out=batt) → If (variable=batt, <, 20) → Notify Desktop.")},
                   {QStringLiteral("Read a nested array element"),
                    QStringLiteral("JSON Extract (in=resp, path=`devices.0.firmware`, out=fw).")},}},
         .summary = [](const Config& c) -> QString {
             // The two ends fall back separately. The path data.battery with no output name keeps
             // the path and puts a question mark after the arrow, while an output with no path
             // keeps its name after "no path".
             return orText(c.jsonPath, QStringLiteral("no path")) + arrow + orText(c.jsonOutputName, question);
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("in: "), c.jsonInputName); },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             // The output name is left to the summary; the path is what tells two extracts from
             // the same response apart in the log.
             return unlessEmpty(c.jsonPath);
         }},
        {.kind = WorkflowStepKind::random,
         .title = QStringLiteral("Random"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("dice"),
         .guideFlow = {K::random, K::writeCharacteristic},
         .cardHeight = 94,
         .docs = {QStringLiteral("Generates a random integer in a range or a random hex byte string and stores it to a variable. Useful for jitter delays, payload fuzzing, and stress tests."),
                  {
                   {QStringLiteral("Mode"),
                    QStringLiteral("Integer (inclusive `[min, max]`) or hex bytes.")},
                   {QStringLiteral("Min / Max"),
                    QStringLiteral("Range bounds for integer mode. Order is auto-normalized.")},
                   {QStringLiteral("Byte count"),
                    QStringLiteral("Number of random bytes for hex-bytes mode.")},
                   {QStringLiteral("Output variable"),
                    QStringLiteral("Destination variable.")},},
                  {
                   {QStringLiteral("Random retry jitter"),
                    QStringLiteral("Random (50…500, out=jitter) → Delay (`${jitter}` ms… actually seconds via Expression `${jitter} / 1000`) → Connect.")},
                   {QStringLiteral("Payload fuzzing"),
                    QStringLiteral("Random (hex bytes, count=16, out=payload) → Write Char (`${payload}`).")},}},
         .summary = [](const Config& c) -> QString {
             const QString out = orText(c.randomOutputName, question);
             // Treats every mode other than intRange as the byte mode, while the run subtitle
             // below tests for hexBytes and treats the rest as a range. With two modes the results
             // agree, but a third would need its own branch in both.
             if (c.randomMode == WorkflowRandomMode::intRange)
                 return integerText(c.randomMin) + ellipsis + integerText(c.randomMax) + arrow + out;
             // Gives the count instead of the bounds, as the minimum and maximum keep their stored
             // values in this mode but have no effect on it.
             return plural(c.randomByteCount, QStringLiteral(" byte")) + arrow + out;
         },
         .runSubtitle = [](const Config& c) -> std::optional<QString> {
             if (c.randomMode == WorkflowRandomMode::hexBytes) return plural(c.randomByteCount, QStringLiteral(" byte"));
             // With the default bounds this gives "0…100". QString::number does not follow the
             // locale, so large bounds are printed without group separators. The output name is
             // not part of the subtitle.
             return QString::number(c.randomMin) + QStringLiteral("\u2026") + QString::number(c.randomMax);
         }},
        {.kind = WorkflowStepKind::base64,
         .title = QStringLiteral("Base64"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("chevron.left.forwardslash.chevron.right"),
         .guideFlow = {K::readCharacteristic, K::base64, K::httpRequest},
         .cardHeight = 74,
         .docs = {QStringLiteral("Converts between raw bytes and a Base64 string — encode bytes to Base64, or decode Base64 back to bytes. Saves the Transform-chain workaround for the Base64 payloads many BLE and REST APIs expect."),
                  {
                   {QStringLiteral("Direction"),
                    QStringLiteral("Encode (bytes → Base64) or Decode (Base64 → bytes).")},
                   {QStringLiteral("Payload bytes are"),
                    QStringLiteral("How the non-Base64 side is read/written: Hex bytes (the BLE default, `0x XX …`) or UTF-8 text.")},
                   {QStringLiteral("Input variable"),
                    QStringLiteral("Source value. Empty = use the most recent characteristic read.")},
                   {QStringLiteral("Output variable"),
                    QStringLiteral("Destination variable. Empty = just record the result on the node card.")},},
                  {
                   {QStringLiteral("Encode a frame for a REST call"),
                    QStringLiteral("Read Char → Base64 (Encode, payload=Hex, out=b64) → HTTP Request (body=`{\"data\":\"${b64}\"}`).")},
                   {QStringLiteral("Decode a Base64 command"),
                    QStringLiteral("HTTP Request (store=resp) → JSON Extract (path=cmd, out=cmdB64) → Base64 (Decode, payload=Hex, in=cmdB64, out=cmd) → Write Char (`${cmd}`).")},}},
         .summary = [](const Config& c) -> QString {
             // The direction comes first because the same two variable names mean opposite things
             // when encoding and when decoding. The parentheses keep the conditional from taking
             // in the rest of the sum. An empty input reads as "last read", matching what the help
             // says an empty input stands for.
             return (c.base64Mode == WorkflowBase64Mode::encode ? QStringLiteral("Encode") : QStringLiteral("Decode"))
                  + separator + orText(c.base64InputName, QStringLiteral("last read")) + arrow
                  + orText(c.base64OutputName, question);
         },
         .chips = [](const Config& c) {
             QStringList chips;
             // Shown for either value, the default included, since reading text as hex or the
             // reverse changes the result and the summary does not mention it.
             chips.append(c.base64Payload == WorkflowBase64Payload::hex ? QStringLiteral("payload: Hex bytes")
                                                                      : QStringLiteral("payload: UTF-8 text"));
             return chips;
         }},
        {.kind = WorkflowStepKind::bitMask,
         .title = QStringLiteral("Bit Mask"),
         .category = WorkflowStepCategory::data,
         .symbol = QStringLiteral("rectangle.split.3x1"),
         .guideFlow = {K::readCharacteristic, K::bitMask, K::ifBranch},
         .cardHeight = 74,
         .docs = {QStringLiteral("Extracts or sets a bit field within a value — the common \"status byte packs several flags\" shape of BLE protocols, without hand-rolling shift/mask arithmetic in an Expression node."),
                  {
                   {QStringLiteral("Direction"),
                    QStringLiteral("Extract (pull a field out) or Set (write a field into the value, leaving other bits intact).")},
                   {QStringLiteral("Input variable"),
                    QStringLiteral("Read as big-endian hex bytes. Empty = use the most recent characteristic read.")},
                   {QStringLiteral("Bit offset"),
                    QStringLiteral("Least-significant bit of the field. 0 = the LSB of the whole value.")},
                   {QStringLiteral("Field width"),
                    QStringLiteral("How many bits the field spans (1–64).")},
                   {QStringLiteral("Value to set"),
                    QStringLiteral("Set mode only — the value written into the field (masked to the field width).")},
                   {QStringLiteral("Output variable"),
                    QStringLiteral("Extract stores a decimal number; Set stores hex bytes of the same width, ready for a Write.")},},
                  {
                   {QStringLiteral("Read a flag bit"),
                    QStringLiteral("Read Char → Bit Mask (Extract, offset=0, width=1, out=fmt) → If (fmt == 1) … — pull the value-format bit out of a Heart Rate flags byte.")},
                   {QStringLiteral("Set a control bit"),
                    QStringLiteral("Set Variable (ctrl=`0x00`) → Bit Mask (Set, offset=3, width=1, value=1, in=ctrl, out=ctrl) → Write Char (`${ctrl}`).")},}},
         .summary = [](const Config& c) -> QString {
             // Any mode other than extract is shown as Set. Offset and width go to bitRange
             // together, because neither says alone which bits are meant: offset 4 with width 3
             // covers bits 4 to 6. The value written in Set mode does not appear on the card.
             return (c.bitMaskMode == WorkflowBitMaskMode::extract ? QStringLiteral("Extract") : QStringLiteral("Set"))
                  + u' ' + bitRange(c.bitMaskOffset, c.bitMaskWidth) + arrow + orText(c.bitMaskOutputName, question);
         },
         .chips = [](const Config& c) { return chipIfSet(QStringLiteral("in: "), c.bitMaskInputName); }},
    }};
}

} // namespace ostrel
