#pragma once

// The application's widget style: the desktop's own style in every respect, except that the
// tool bar extension arrows are read from their image files only when first drawn. Every menu
// bar and tool bar makes such an arrow up front, for the case that its content does not fit, and
// reading an image by file name asks every image format plugin whether it knows the file, loading
// them all: a cost the start of the application would pay before its first frame, and every new
// editor's tool bar again, for an arrow that is almost never shown.
//
// Set once on the application, before any window is made.

#include <QProxyStyle>

class QStyleOption;

namespace ostrel {

class AppStyle final : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace ostrel
