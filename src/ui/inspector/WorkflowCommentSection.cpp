/*
 * Builds the inspector rows that bring files into a workflow's bundle, and runs the imports they
 * start. A click on the attach tile or the Browse button calls a free function that picks a file,
 * obtains the bundle path, imports the file and writes the resulting name into the node's config.
 * The rows hand over a weak panel pointer and a node id, not themselves, so the import does not
 * depend on a row that may be rebuilt meanwhile. The comment block follows config changes through
 * refresh, which rebuilds its thumbnails only when the list of names differs from the one shown.
 */
#include "ui/inspector/WorkflowCommentSection.h"

#include "ui/canvas/CommentImageThumb.h"
#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/WorkflowStepForm.h"
#include "ui/kit/BrandFieldStyle.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/PlainTextEditor.h"
#include "ui/kit/SymbolImage.h"
#include "ui/kit/ToastCenter.h"
#include "ui/main/ScreenWidgets.h"
#include "workflow/model/FixedDecimalText.h"
#include "workflow/model/WorkflowAssetReference.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workspace/BundleAssets.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

using Config = WorkflowStepConfig;

const QString kWarningSymbol = QStringLiteral("exclamationmark.triangle.fill");

std::shared_ptr<ToastCenter> toastsOf(const WorkflowInspectorView& panel) {
    return panel.services().toasts ? panel.services().toasts : ToastCenter::shared();
}

// An injected chooser takes the place of the modal dialog. Callers treat both nullopt and an empty
// path as a cancelled choice.
std::optional<QString> chooseFile(WorkflowInspectorView& panel, InspectorFileKind kind) {
    if (panel.services().chooseFile) return panel.services().chooseFile(kind, &panel);
    return chooseFileWithDialog(kind, &panel);
}

// Without the injected hook nothing is saved here: the current file URL is only read, and nullopt
// makes the callers stop with a "save first" toast.
std::optional<QString> ensureSaved(WorkflowInspectorView& panel) {
    if (panel.services().ensureSavedURL) return panel.services().ensureSavedURL();
    return panel.bloc()->currentFileURL.value();
}

// The decoding, scaling and copying happen on the GUI thread; the pointer says it is busy.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; the destructor
    // provides it on every way out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and pop a cursor that some other code had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString megabytes(double value) { return fixedDecimalText(value, 2) + QStringLiteral(" MB"); }

// The attach tile: a plus on a faint cyan square with a dashed cyan border.
class AttachTile final : public QAbstractButton {
public:
    explicit AttachTile(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(CommentImageThumb::side, CommentImageThumb::side);
        setToolTip(QStringLiteral("Attach an image to this comment"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 1 wide and centred on the path, so the half-point inset makes the left stroke
        // cover 0 to 1; without it half the line would be clipped.
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
        p.fillPath(shape, withOpacity(brandCyan(), 0.06));
        QPen dashed(withOpacity(brandCyan(), 0.45), 1);
        // Dash lengths count in pen widths; at width 1 this is 3 points of line and 2 of gap.
        dashed.setDashPattern({3, 2});
        p.strokePath(shape, dashed);
        const qreal side = SymbolImage::sideFor(14);
        QRectF plus(0, 0, side, side);
        plus.moveCenter(QRectF(rect()).center());
        SymbolImage::paint(p, plus, QStringLiteral("plus"), isDown() ? brandCyan().lighter(130) : brandCyan(),
                           QFont::DemiBold);
        // Reached with Tab after the comment box: the ring tells that Space attaches from here.
        if (hasFocus())
            p.strokePath(roundedRectPath(QRectF(rect()).adjusted(1, 1, -1, -1), 6),
                         QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
    }
};

// The editor's frame: the text background in a rounded rectangle with a faint light-grey edge.
class CommentEditorFrame final : public QWidget {
public:
    explicit CommentEditorFrame(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(content);
        passFrameClicksToField(this, content);
        // With the 6-point margins on both sides, the editor itself gets between 58 and 148 points
        // of height.
        setMinimumHeight(70);
        setMaximumHeight(160);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A quarter point is half of the 0.5 pen, which keeps the whole edge inside the widget.
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6);
        p.fillPath(shape, textBackgroundColor(*this));
        p.strokePath(shape, QPen(withOpacity(brandBorder(), 0.4), 0.5));
    }
};

// The comment block: header, editor, the pictures with the attach tile, and their caption, 4
// points apart.
class CommentRowView final : public InspectorRowView {
public:
    CommentRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel)
        : InspectorRowView(row, scope), m_panel(panel), m_binding(scope, &Config::comment) {
        auto* block = new QWidget;
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);

        auto* header = new QHBoxLayout;
        header->setSpacing(6);
        header->addWidget(new SymbolView(QStringLiteral("text.bubble"), 11, QFont::DemiBold, brandCyan(), block));
        QFont captionFont = systemFont(10, QFont::DemiBold);
        captionFont.setCapitalization(QFont::AllUppercase);
        QLabel* caption = makeLabel(QStringLiteral("Comment"), captionFont, brandMuted(), block);
        caption->setObjectName(QStringLiteral("caption.comment"));
        header->addWidget(caption);
        header->addStretch(1);
        column->addLayout(header);

        // The editor gets its first text through the constructor, before textEdited is connected,
        // so filling it cannot write back to the node.
        m_editor = new PlainTextEditor(m_binding.get());
        m_editor->setObjectName(QStringLiteral("field.comment"));
        m_editor->setFont(systemFont(12));
        connect(m_editor, &PlainTextEditor::textEdited, this, [this](const QString& text) { m_binding.set(text); });
        column->addWidget(new CommentEditorFrame(m_editor));

        m_strip = new QWidget(block);
        m_strip->setObjectName(QStringLiteral("comment.images"));
        m_stripLayout = new QHBoxLayout(m_strip);
        m_stripLayout->setContentsMargins(0, 0, 0, 0);
        m_stripLayout->setSpacing(6);
        column->addWidget(m_strip);
        m_caption = makeLabel(QString(), systemFont(10), brandMuted(), block);
        m_caption->setObjectName(QStringLiteral("comment.imageCaption"));
        column->addWidget(m_caption);
        setControl(block);
        // This has to come last: showImages fills the strip, its layout and the caption created
        // above.
        showImages(scope.liveConfig().commentImages);
    }

    // The images are compared with the list last shown, so a change to the comment's text alone
    // leaves the thumbnails in place.
    void refresh(const WorkflowStepConfig& live) override {
        m_editor->setText(live.comment);
        if (live.commentImages != m_images) showImages(live.commentImages);
    }

private:
    // Rebuilds the whole strip: one thumbnail for each name, the attach tile while there is room,
    // then the caption for the new count.
    void showImages(const QStringList& images) {
        m_images = images;
        // Empties the layout from the front until takeAt returns null. The trailing stretch is an
        // item too, but has no widget, so only its item is deleted.
        while (QLayoutItem* item = m_stripLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // The rebuild can run inside the click of the very tile or thumbnail being
                // removed, so deletion waits for the event loop; hiding it now keeps the old
                // widget from showing beside the new ones.
                w->hide();
                w->deleteLater();
            }
            // takeAt passes ownership of the layout item to the caller, and deleting the item does
            // not delete its widget.
            delete item;
        }
        const std::optional<QString> bundle = scope().bloc->currentFileURL.value();
        for (const QString& asset : images) {
            // The scope and the name are copied into each closure, since the loop's variables are
            // gone by the time a thumbnail asks for removal. Removal goes by name, so a picture
            // listed twice disappears from both places.
            const FieldScope target = scope();
            auto* thumb = new CommentImageThumb(asset, bundle, [target, asset] { removeCommentImage(asset, target); }, m_strip);
            thumb->setObjectName(QStringLiteral("comment.image"));
            m_stripLayout->addWidget(thumb);
        }
        // With two images the tile is still there for the third; with three it is left out, so a
        // full list offers nothing to click.
        if (images.size() < maxCommentImages) {
            auto* tile = new AttachTile(m_strip);
            tile->setObjectName(QStringLiteral("comment.attach"));
            // The panel may be destroyed while this row's closure still exists; the weak pointer
            // then reads null and the click does nothing.
            QPointer<WorkflowInspectorView> weak(m_panel);
            const QUuid id = scope().node.id;
            connect(tile, &QAbstractButton::clicked, this, [weak, id] {
                if (weak) attachImages(weak, id);
            });
            m_stripLayout->addWidget(tile);
        }
        // The stretch takes up the spare width and keeps the pictures at the left.
        m_stripLayout->addStretch(1);
        m_caption->setText(commentImageCaption(images.size()));
    }

    QPointer<WorkflowInspectorView> m_panel;
    FieldBinding<QString> m_binding;
    PlainTextEditor* m_editor = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QLabel* m_caption = nullptr;
    // The names the strip was last built from, which refresh compares with the live config.
    QStringList m_images;
};

class ImportButtonRowView final : public InspectorRowView {
public:
    ImportButtonRowView(const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel)
        : InspectorRowView(row, scope) {
        auto* button = new QPushButton(QStringLiteral("Browse\u2026"));
        button->setObjectName(row.key);
        button->setFont(systemFont(11));
        QPointer<WorkflowInspectorView> weak(panel);
        const QUuid id = scope.node.id;
        // The closure carries the node's id rather than a copy of its config, so the import writes
        // to the node as it is when the import ends.
        connect(button, &QAbstractButton::clicked, this, [weak, id] {
            if (weak) importWriteFile(weak, id);
        });
        setControl(button);
        // Keeps the button at its natural size instead of letting it stretch in the row beside the
        // path field.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

} // namespace

void appendCommentImage(const QString& assetName, WorkflowStepConfig& config) {
    config.commentImages.append(assetName);
    // Trimming after the append also shortens a list that was already too long: five names become
    // six, then the first three remain.
    if (config.commentImages.size() > maxCommentImages) config.commentImages.resize(maxCommentImages);
}

void removeCommentImage(const QString& assetName, const FieldScope& scope) {
    // The closure holds assetName by reference, so it relies on write running it before this
    // function returns.
    scope.write([&assetName](WorkflowStepConfig& c) { c.commentImages.removeAll(assetName); });
}

QString commentImageCaption(qsizetype count) {
    if (count == 0)
        return QStringLiteral("Up to ") + QString::number(maxCommentImages) + QStringLiteral(" images \u00B7 resized to ") +
               QString::number(bundleImageMaxDimension) + QStringLiteral("px");
    return QString::number(count) + QStringLiteral(" / ") + QString::number(maxCommentImages) + QStringLiteral(" images");
}

void attachImages(WorkflowInspectorView* panel, const QUuid& nodeId) {
    if (!panel) return;
    // The choice comes before ensureSaved, so cancelling the dialog never makes the user save a
    // workflow.
    const std::optional<QString> picked = chooseFile(*panel, InspectorFileKind::image);
    if (!picked || picked->isEmpty()) return;
    const std::shared_ptr<ToastCenter> toasts = toastsOf(*panel);
    const std::optional<QString> bundle = ensureSaved(*panel);
    if (!bundle) {
        toasts->show(QStringLiteral("Save the workflow first to attach images."), kWarningSymbol);
        return;
    }
    // The lambda is called on the spot to limit the wait cursor to the import; the pointer is back
    // to normal before a toast appears or the config is written.
    rx::Result<QString> imported = [&] {
        WaitCursor busy;
        return importImageAsset(*picked, *bundle);
    }();
    if (!imported.hasValue()) {
        toasts->show(QStringLiteral("Couldn't attach image: ") + imported.error().message, kWarningSymbol);
        return;
    }
    // A node deleted meanwhile: the picture stays in the bundle, unreferenced.
    WorkflowNode target;
    target.id = nodeId;
    const QString asset = imported.value();
    // The limit is applied again here: if the list has filled up since the click, the new name is
    // dropped.
    FieldScope{panel->bloc(), target}.write([&asset](WorkflowStepConfig& c) { appendCommentImage(asset, c); });
}

QString writeFileTooLargeText(const QString& fileName, qint64 size) {
    // The 100 MB in the text is written out here and in writeFileInfoText, separately from the
    // bundleAssetSizeLimit that importWriteFile compares against; change them together.
    return fileName + QStringLiteral(" is too large (") + formatByteCount(size) + QStringLiteral("). Limit is ") +
           megabytes(100.0) + QStringLiteral(".");
}

QString writeFileInfoText() {
    return QStringLiteral("Files are copied into the .ostrel bundle. Max size: ") + megabytes(100.0) + QStringLiteral(".");
}

void importWriteFile(WorkflowInspectorView* panel, const QUuid& nodeId) {
    if (!panel) return;
    const std::optional<QString> picked = chooseFile(*panel, InspectorFileKind::any);
    if (!picked || picked->isEmpty()) return;
    const std::shared_ptr<ToastCenter> toasts = toastsOf(*panel);
    // Kept for both the size check and the toasts. The comparison is strict, so a file of exactly
    // the limit is accepted.
    const QFileInfo file(*picked);
    // Refused before anything is saved or copied; a file whose size cannot be read goes on to
    // the import, which reports its own error.
    if (file.exists() && file.size() > bundleAssetSizeLimit) {
        toasts->show(writeFileTooLargeText(file.fileName(), file.size()), kWarningSymbol);
        return;
    }
    const std::optional<QString> bundle = ensureSaved(*panel);
    if (!bundle) {
        toasts->show(QStringLiteral("Save the workflow first to import binary assets."), kWarningSymbol);
        return;
    }
    rx::Result<QString> imported = [&] {
        WaitCursor busy;
        return importFileAsset(*picked, *bundle);
    }();
    if (!imported.hasValue()) {
        toasts->show(QStringLiteral("Couldn't import file: ") + imported.error().message, kWarningSymbol);
        return;
    }
    WorkflowNode target;
    target.id = nodeId;
    // The config stores a reference made from the asset's name, not the path picked, in the same
    // field that takes a typed path.
    const QString reference = WorkflowAssetReference::make(imported.value());
    FieldScope{panel->bloc(), target}.write([&reference](WorkflowStepConfig& c) { c.writeFilePath = reference; });
    // Success is announced here, while an attached picture shows itself as a new thumbnail.
    toasts->show(QStringLiteral("Imported ") + file.fileName() + QStringLiteral(" into bundle."),
                 QStringLiteral("tray.and.arrow.down.fill"));
}

InspectorRow writeFilePathRow() {
    // The text field and the button share one value: the import overwrites writeFilePath, which
    // the field edits.
    return hstackRow(QStringLiteral("writeFileRow"),
                     {monospacedTextField(QStringLiteral("/path/to/file.bin"), &Config::writeFilePath),
                      customRow(QStringLiteral("browse.writeFilePath"),
                                [](const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel) {
                                    return new ImportButtonRowView(row, scope, panel);
                                })});
}

InspectorRow writeFileInfoNote() {
    return noteLine(QStringLiteral("writeFileInfo"), QStringLiteral("info.circle"), brandMuted(), writeFileInfoText());
}

QList<InspectorRow> commentSectionRows() {
    return {customRow(QStringLiteral("comment"),
                      [](const InspectorRow& row, const FieldScope& scope, WorkflowInspectorView* panel) {
                          return new CommentRowView(row, scope, panel);
                      })};
}

std::optional<QString> chooseFileWithDialog(InspectorFileKind kind, QWidget* parent) {
    // Stays empty for any other kind, and then no name filter is set and the dialog lists all
    // files.
    QString filter;
    if (kind == InspectorFileKind::image)
        filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.tif *.tiff *.heic *.bmp)");
    QFileDialog dialog(parent);
    // Qt's own dialog follows the appearance chosen in Settings; the desktop's follows its theme.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Browse\u2026"));
    if (!filter.isEmpty()) dialog.setNameFilter(filter);
    // Cancelling and accepting without a selection both give nullopt, so callers have a single
    // "nothing chosen" case.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace ostrel
