#pragma once

// Files that go into the workflow's bundle from the inspector: a node's comment with up to three
// attached pictures (the comment block at the foot of the node's column), and the file a Write
// step sends, copied into the bundle so the step points at the copy. Both first make sure the
// workflow has a file (the panel's `ensureSavedURL`, which saves it when needed) and report
// every outcome as a toast. Imports run on the GUI thread under a wait cursor, after the modal
// open-file dialog; a file too large for the bundle is refused before anything is saved or
// copied.
//
// Removing a picture or replacing the Write step's file never deletes a file from the bundle;
// each attachment, removal and import is one commit.

#include "ui/inspector/InspectorRow.h"
#include "ui/inspector/WorkflowInspectorView.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace ostrel {

inline constexpr qsizetype maxCommentImages = 3;

// Appends `assetName`, keeping only the first three names (a full list drops the new one).
void appendCommentImage(const QString& assetName, WorkflowStepConfig& config);
// Removes every entry equal to `assetName` from the live node, in one commit.
void removeCommentImage(const QString& assetName, const FieldScope& scope);
// "Up to 3 images · resized to 2048px" for none, else "n / 3 images".
QString commentImageCaption(qsizetype count);

// The attach tile's action: choose a picture, save the workflow if needed, import, append.
void attachImages(WorkflowInspectorView* panel, const QUuid& nodeId);
// The Write step's Browse… button: choose a file, check its size, save, import, point the step
// at the copy.
void importWriteFile(WorkflowInspectorView* panel, const QUuid& nodeId);

// "<name> is too large (<size>). Limit is 100.00 MB."
QString writeFileTooLargeText(const QString& fileName, qint64 size);
// "Files are copied into the .ostrel bundle. Max size: 100.00 MB."
QString writeFileInfoText();

// The Write step's file path field with its Browse… button, and the note under it.
InspectorRow writeFilePathRow();
InspectorRow writeFileInfoNote();

// The platform's open-file dialog: pictures (PNG, JPEG, GIF, TIFF, HEIC, BMP) or any file.
std::optional<QString> chooseFileWithDialog(InspectorFileKind kind, QWidget* parent);

} // namespace ostrel
