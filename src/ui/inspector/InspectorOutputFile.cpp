/*
 * Edits the output path of a step and shows where that path leads. Typing writes through the
 * binding, and refresh takes the live settings, renews the resolved line and touches the field
 * only when its text differs. The button asks the scope for the path at the moment of the click.
 * resolvedOutputPathText makes the arrow line from the stored path alone and needs no widget.
 */
#include "ui/inspector/InspectorOutputFile.h"

#include "text/TextRules.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/MiddleElidedLabel.h"
#include "ui/kit/SymbolImage.h"
#include "workflow/executor/WorkflowOutputPaths.h"
#include "workflow/executor/WorkflowOutputReveal.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

class OutputFileRowView final : public InspectorRowView {
public:
    OutputFileRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel)
        : InspectorRowView(row, scope), m_binding(scope, &WorkflowStepConfig::filePath), m_panel(panel) {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);

        auto* line = new QWidget(box);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        m_edit = new QLineEdit;
        m_edit->setObjectName(QStringLiteral("field.") + row.key);
        m_edit->setPlaceholderText(row.placeholder);
        m_edit->setFont(systemFont(12, QFont::Normal, SystemFontDesign::monospaced));
        m_edit->setText(m_binding.get());
        // textEdited is sent for the user's input but not for setText, so refresh can replace the
        // text without writing it back.
        connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) { m_binding.set(text); });
        // The stretch of 1 gives the path field the width that the fixed-size button leaves over.
        lineLayout->addWidget(new BrandFieldStyle(m_edit, QColor(), false), 1);

        auto* reveal = new QPushButton(QStringLiteral("Reveal"), line);
        reveal->setObjectName(QStringLiteral("reveal.") + row.key);
        reveal->setToolTip(QStringLiteral("Open the output folder in the File Manager"));
        reveal->setProperty("symbol", QStringLiteral("folder"));
        reveal->setFont(systemFont(11));
        reveal->setIcon(QIcon(SymbolImage::pixmap(QStringLiteral("folder"), 12, palette().color(QPalette::ButtonText),
                                                  QFont::Normal, devicePixelRatioF())));
        reveal->setIconSize(QSize(12, 12));
        reveal->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(reveal, &QPushButton::clicked, this, [this] { revealOutput(); });
        lineLayout->addWidget(reveal);

        m_resolved = new MiddleElidedLabel(2);
        m_resolved->setObjectName(QStringLiteral("resolved.") + row.key);
        m_resolved->setFont(systemFont(10, QFont::Normal, SystemFontDesign::monospaced));
        // palette() hands out a constant reference, so the colour is changed on a copy and takes
        // effect only with setPalette.
        QPalette pal = m_resolved->palette();
        pal.setColor(QPalette::WindowText, brandMuted());
        m_resolved->setPalette(pal);

        column->addWidget(line);
        column->addWidget(m_resolved);
        setControl(box);
        // Fills the resolved line for the first time; the field already has its text.
        refresh(scope.liveConfig());
    }

    void refresh(const WorkflowStepConfig& live) override {
        // Must come before the early return: after a keystroke the field already equals the stored
        // path, yet the resolved line still has to follow it.
        m_resolved->setFullText(resolvedOutputPathText(live.filePath));
        // The text just typed is already stored; leaving it alone keeps the cursor.
        if (m_edit->text() == live.filePath) return;
        // setText moves the cursor to the end, so its position is saved and put back, cut to the
        // new length: a cursor at 10 lands at 4 when the new path has four characters.
        const int cursor = m_edit->cursorPosition();
        m_edit->setText(live.filePath);
        m_edit->setCursorPosition(qMin(cursor, int(live.filePath.size())));
    }

private:
    void revealOutput() {
        const QString path = scope().liveConfig().filePath;
        // The panel's own reveal function goes first. When the panel is gone or has none set, the
        // shared reveal function gets the same path.
        if (m_panel && m_panel->services().revealOutput) m_panel->services().revealOutput(path);
        else revealWorkflowOutput(path);
    }

    FieldBinding<QString> m_binding;
    // Turns null when the panel is destroyed, which is why revealOutput tests it before use.
    QPointer<WorkflowInspectorView> m_panel;
    QLineEdit* m_edit = nullptr;
    MiddleElidedLabel* m_resolved = nullptr;
};

} // namespace

QString resolvedOutputPathText(const QString& storedPath) {
    const QString resolved = resolveWorkflowOutputURL(storedPath);
    // The trimmed copy serves only the prefix test below; the resolver gets the stored path as it
    // is. With a leading blank, " /tmp/a.csv" still counts as absolute, while "a.csv" and an empty
    // path get the folder mark.
    const QString trimmed = trimBlanksAndLineBreaks(storedPath);
    const QString line = QStringLiteral("\u2192 ") + resolved;
    if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('~'))) return line;
    return line + QStringLiteral("  (app data folder)");
}

InspectorRow outputFileRow(const QString& defaultName) {
    InspectorRow row = customRow(fieldKey(&WorkflowStepConfig::filePath),
                                 [](const InspectorRow& r, const FieldScope& scope, WorkflowInspectorView* panel)
                                     -> InspectorRowView* { return new OutputFileRowView(r, scope, panel); });
    row.field = &WorkflowStepConfig::filePath;
    // Shown while the path is empty; the row does not store it, so an untouched path stays empty
    // in the settings.
    row.placeholder = defaultName;
    return row;
}

} // namespace ostrel
