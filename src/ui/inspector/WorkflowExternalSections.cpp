// The forms of the steps that reach outside the application: HTTP requests, CSV appends, file
// saves, desktop notifications and the GPS step, whose form is its own editor. None of their rows
// depends on another setting.

#include "ui/inspector/InspectorOutputFile.h"
#include "ui/inspector/WorkflowStepForm.h"

namespace ostrel {

namespace {

using Config = WorkflowStepConfig;
using Kind = WorkflowStepKind;

// Shared by the append and save forms. It is built during static initialisation, so neither form
// may be built from another file's static initialiser, where it might not exist yet.
const QString kOutputFileCaption = QStringLiteral("Output file");

// The order of the returned list is the order on the panel. Fields tied to a setting name it by
// pointer to member, so the rows are built without a node at hand.
QList<InspectorRow> httpRequestRows() {
    // Between the headers and the body whatever the headers hold; monospaced, and a single line.
    InspectorRow example;
    // Filled in by hand and not passed through labeled(), so the example stands without a caption
    // of its own.
    example.type = InspectorRowType::plain;
    example.key = QStringLiteral("headersExample");
    example.placeholder = QStringLiteral("Example: Content-Type: application/json");
    example.monospaced = true;
    example.wraps = false;
    return {
        labeled(QStringLiteral("URL"), httpUrlField()),
        labeled(QStringLiteral("Method"), httpMethodPicker()),
        labeled(QStringLiteral("Headers (Key: Value per line)"), httpHeadersEditor()),
        example,
        labeled(QStringLiteral("Body"), httpBodyEditor()),
        labeled(QStringLiteral("Store as"), optionalVariableNameField(&Config::httpStoreAs)),
        labeled(QStringLiteral("Timeout (s)"), decimalField(QStringLiteral("seconds"), &Config::httpTimeoutSec, 1)),
        helpText(QStringLiteral("http"), QStringLiteral("Reference variables with ${name} in URL, headers, or body.")),
    };
}

} // namespace

// Each entry pairs a kind with a function, not with finished rows, so building this table builds
// no form. The lambdas capture nothing and so depend on nothing local to this call.
QList<WorkflowStepFormEntry> outsideStepForms() {
    using Rows = QList<InspectorRow>;
    return {
        {Kind::httpRequest, httpRequestRows},
        {Kind::appendCSV,
         [] {
             // The same output file row as in the save form; only the file name passed in differs,
             // readings.csv here and dump.bin there.
             return Rows{labeled(kOutputFileCaption, outputFileRow(QStringLiteral("readings.csv"))),
                         labeled(QStringLiteral("Columns (comma-separated)"), csvColumnsField()),
                         helpText(QStringLiteral("csv"),
                                  QStringLiteral("Each named column reads the matching variable. A header row is written when "
                                                 "the file is created."))};
         }},
        {Kind::saveToFile,
         [] {
             // The field holds the name of a variable, kept in saveVariableName, not the data to
             // write.
             return Rows{labeled(kOutputFileCaption, outputFileRow(QStringLiteral("dump.bin"))),
                         labeled(QStringLiteral("Variable to write"), textField(QStringLiteral("variable name"), &Config::saveVariableName)),
                         checkbox(QStringLiteral("Append to existing file"), &Config::saveAppend)};
         }},
        {Kind::macNotification,
         [] {
             return Rows{labeled(QStringLiteral("Title"), macNotifyTitleField()),
                         labeled(QStringLiteral("Body"), macNotifyBodyEditor()),
                         checkbox(QStringLiteral("Play sound"), &Config::macNotifySound),
                         helpText(QStringLiteral("notification"),
                                  QStringLiteral("Posts to your system's notification center. First run prompts for permission. ${var} "
                                                 "works in both Title and Body."))};
         }},
        {Kind::gps, gpsSectionRows},
    };
}

} // namespace ostrel
