// The editor's save dialog as the user meets it: where it opens before any save and after one.

#include "ShownAsCharacters.h"

#include "ui/editor/WorkflowDialogPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

// Opens the save dialog, notes the folder it opened in, and answers it with `answer` (a path) or
// cancels it (empty).
struct DialogVisit {
    QString openedIn;
    std::optional<QString> chosen;
};

DialogVisit visit(WorkflowDialogPrompts& prompts, const QString& answer) {
    DialogVisit result;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            result.openedIn = dialog->directory().absolutePath();
            if (answer.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(answer);
                // As the user's Save does: the dialog's own accept, reached through its button box.
                QMetaObject::invokeMethod(dialog, "accept");
            }
            return;
        }
    });
    result.chosen = prompts.chooseSaveFile(
        {QStringLiteral("JSON (*.json)"), QStringLiteral("json"), QStringLiteral("Run Log.json"), QString()});
    return result;
}

TEST(SaveDialog, OpensInTheHomeFolderThenWhereTheLastSaveWent) {
    QTemporaryDir working;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(working.isValid() && elsewhere.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(working.path()); // where a terminal started the application
    QWidget parent;
    WorkflowDialogPrompts prompts(&parent);

    const DialogVisit first = visit(prompts, QString());
    EXPECT_EQ(first.openedIn, QDir(QDir::homePath()).absolutePath()) << "not the working folder";
    EXPECT_FALSE(first.chosen);

    ASSERT_TRUE(QDir(elsewhere.path()).mkpath(QStringLiteral("logs")));
    const QString target = elsewhere.filePath(QStringLiteral("logs/Run Log.json"));
    const DialogVisit second = visit(prompts, target);
    ASSERT_TRUE(second.chosen);
    EXPECT_EQ(QFileInfo(*second.chosen).absoluteFilePath(), QFileInfo(target).absoluteFilePath());

    const DialogVisit third = visit(prompts, QString());
    EXPECT_EQ(third.openedIn, QFileInfo(target).absolutePath()) << "where the last save went";

    // That folder gone, the home folder again.
    ASSERT_TRUE(QDir(elsewhere.filePath(QStringLiteral("logs"))).removeRecursively());
    EXPECT_EQ(visit(prompts, QString()).openedIn, QDir(QDir::homePath()).absolutePath());
    QDir::setCurrent(previous);
}

// An error alert's title and description are shown as their characters, whatever markup they look
// like: a description often holds a file's name or a peer's words.
TEST(ErrorAlert, ATitleAndADescriptionThatLookLikeMarkupAreShownAsTheirCharacters) {
    QWidget parent;
    WorkflowDialogPrompts prompts(&parent);
    const QString title = QStringLiteral("<b>Couldn't</b> save");
    const QString message = QStringLiteral("<img src=x> /tmp/<i>Door</i>.ostrel: 1 < 2");
    std::vector<LabelsShowing> shown;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            shown = {labelsShowing(*box, title), labelsShowing(*box, message)};
            box->accept();
            return;
        }
    });
    prompts.showErrorAlert(title, message);
    ASSERT_EQ(shown.size(), 2u) << "the alert was shown";
    for (const LabelsShowing& labels : shown) {
        EXPECT_GT(labels.count, 0);
        EXPECT_EQ(labels.mistaken.join("\n").toStdString(), "");
    }
}

} // namespace
} // namespace ostrel::test
