#pragma once

// The one layout of step documentation, shared by the palette's docs popover and the node guide:
// wrapped plain-text blocks, and the attribute and example rows built from them. Documentation is
// never read as markup: what the model holds is what is shown, tags and ampersands included.
//
// A block lays its paragraphs out for the width it is given (cached for the last width), so a
// list of many blocks re-lays out only when its width changes. Text is never cut off: words too
// long for the width break anywhere, and line breaks in the text are kept.

#include "workflow/model/WorkflowStepDocs.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace ostrel {

class DocsTextBlock : public QWidget {
    Q_OBJECT
public:
    // Primary: the palette's text colour; secondary: the kit's muted text colour.
    enum class Tone { primary, secondary };
    struct Paragraph {
        QString text;
        QFont font;
        Tone tone = Tone::primary;
        double spacingBefore = 0; // ignored for the first paragraph
    };

    explicit DocsTextBlock(QList<Paragraph> paragraphs, QWidget* parent = nullptr);

    const QList<Paragraph>& paragraphs() const { return m_paragraphs; }
    QString text(int paragraph) const { return m_paragraphs.value(paragraph).text; }
    // How many lines paragraph `paragraph` takes at `width`.
    int lineCount(int paragraph, int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Laid {
        int width = -1;
        std::vector<std::unique_ptr<QTextLayout>> layouts;
        std::vector<double> tops;
        double height = 0;
    };
    const Laid& laidOutFor(int width) const;

    QList<Paragraph> m_paragraphs;
    // The last few widths asked for (layouts ask for the hint, the minimum and the real width),
    // newest first.
    mutable std::vector<std::unique_ptr<Laid>> m_laid;
};

// The rows of one attribute (name over detail) and one example (title over its body in monospaced
// type), exactly as the popover and the node guide show them.
DocsTextBlock* stepDocsAttributeRow(const WorkflowStepDocs::Attribute& attribute, QWidget* parent = nullptr);
DocsTextBlock* stepDocsExampleRow(const WorkflowStepDocs::Example& example, QWidget* parent = nullptr);

// A caption over a documentation section ("ATTRIBUTES", "COMMON FLOW"): `size` semibold, muted,
// upper-cased.
DocsTextBlock* stepDocsCaption(const QString& title, double size, QWidget* parent = nullptr);

} // namespace ostrel
