/*
 * Shows a timer's stored ISO text on a calendar picker and writes a pick back as UTC text. Reading
 * goes from the live config through parseTimerDateISO to timerDate, which falls back to the
 * current moment; writing goes from the picker's dateChanged through setTimerDate and
 * timerDateISOText. The row view remembers the text it last showed and, on refresh, touches its
 * widgets only when the live text differs.
 */
#include "ui/inspector/InspectorTimerDate.h"

#include "text/TextRules.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/ThemedCalendarPicker.h"
#include "workflow/executor/WorkflowDeviceSteps.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace ostrel {

namespace {

class TimerDateRowView final : public InspectorRowView {
public:
    TimerDateRowView(const InspectorRow& row, const FieldScope& scope) : InspectorRowView(row, scope) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        QLabel* caption = fieldCaption(QStringLiteral("Date (ISO-8601)"), box);
        caption->setObjectName(QStringLiteral("caption.") + row.key);
        m_shownText = scope.liveConfig().timerDateISO;
        m_picker = new ThemedCalendarPicker(timerDate(scope), box);
        m_picker->setObjectName(QStringLiteral("field.") + row.key);
        // The lambda reads the row's own copy of the scope, because the constructor's parameter is
        // gone by the time the user picks.
        connect(m_picker, &ThemedCalendarPicker::dateChanged, this,
                [this](const QDateTime& date) { setTimerDate(date, this->scope()); });
        m_stored = new QLabel(box);
        m_stored->setObjectName(QStringLiteral("stored.") + row.key);
        m_stored->setTextFormat(Qt::PlainText);
        m_stored->setFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced));
        m_stored->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_stored->setWordWrap(true);
        QPalette pal = m_stored->palette();
        pal.setColor(QPalette::WindowText, brandMuted());
        m_stored->setPalette(pal);
        column->addWidget(caption);
        column->addWidget(m_picker);
        column->addWidget(m_stored);
        setControl(box);
        showStoredText(m_shownText);
    }

    void refresh(const WorkflowStepConfig& live) override {
        // Commits to other settings end here, so the picker is not reset, nor moved to a newer
        // current moment while the text is unreadable. A pick does not update m_shownText, so the
        // next refresh with the new text brings the stored form into both widgets.
        if (live.timerDateISO == m_shownText) return;
        m_shownText = live.timerDateISO;
        // Shown, never written: the picker's own setter reports nothing.
        m_picker->setDate(timerDate(scope()));
        showStoredText(m_shownText);
    }

private:
    void showStoredText(const QString& text) {
        m_stored->setText(text);
        // With no stored text the label is hidden and takes no room in the column.
        m_stored->setVisible(!text.isEmpty());
    }

    ThemedCalendarPicker* m_picker = nullptr;
    QLabel* m_stored = nullptr;
    QString m_shownText;
};

} // namespace

std::optional<QDateTime> parseTimerDateISO(const QString& text) {
    const QString trimmed = trimBlanksAndLineBreaks(text);
    if (trimmed.isEmpty()) return std::nullopt;
    const std::optional<double> seconds = parseTimerDate(trimmed);
    if (!seconds) return std::nullopt;
    // Seconds become whole milliseconds by rounding, not cutting: 0.9996 s gives 1000 ms.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), Qt::UTC);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString timerDateISOText(const QDateTime& date) {
    // Converting first makes the closing "Z" true: 16:30:00.750 at +02:00 becomes 14:30:00Z, the
    // fraction being left out.
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    // Digits written by hand: no locale may put its own numerals or separators in.
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

QDateTime timerDate(const FieldScope& scope) {
    // The fallback is only returned, not stored, and each call with unreadable text gives a new
    // moment.
    if (const std::optional<QDateTime> date = parseTimerDateISO(scope.liveConfig().timerDateISO)) return *date;
    return QDateTime::currentDateTime();
}

void setTimerDate(const QDateTime& date, const FieldScope& scope) {
    const QString text = timerDateISOText(date);
    // The lambda holds the text by reference, so it must run before this function returns.
    scope.write([&text](WorkflowStepConfig& c) { c.timerDateISO = text; });
}

InspectorRow timerExactDateRow() {
    // The row is tied to the same member twice, by its key here and by its field below; the two
    // must change together.
    InspectorRow row = customRow(fieldKey(&WorkflowStepConfig::timerDateISO),
                                 [](const InspectorRow& r, const FieldScope& scope, WorkflowInspectorView*)
                                     -> InspectorRowView* { return new TimerDateRowView(r, scope); });
    row.field = &WorkflowStepConfig::timerDateISO;
    return row;
}

} // namespace ostrel
