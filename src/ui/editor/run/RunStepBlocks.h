#pragma once

// The open blocks of the step list: a long result in full, an HTTP exchange, a discovery
// result. Each is a detail box of selectable text, made when the user opens it; nothing in it is
// cut short, and its height follows the width it is given.

#include "workflow/executor/WorkflowRunRecords.h"

#include <QPlainTextEdit>
#include <QWidget>

namespace ostrel {

// Read-only text shown whole: as tall as its wrapped lines at the width it gets, never
// scrolling inside, selectable with mouse and keyboard.
class FullHeightPlainText : public QPlainTextEdit {
    Q_OBJECT
public:
    FullHeightPlainText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

// The rounded box the blocks open into.
class RunDetailBox : public QWidget {
    Q_OBJECT
public:
    explicit RunDetailBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The full result text, without the arrow.
RunDetailBox* makeRunResultBlock(const QString& text, QWidget* parent);
// Request and response; header values pass the credential mask.
RunDetailBox* makeRunHttpBlock(const WorkflowHttpDetails& details, QWidget* parent);
RunDetailBox* makeRunDiscoveryBlock(const WorkflowDiscoveryDetails& details, QWidget* parent);

} // namespace ostrel
