/*
 * Announces messages by hiding, renaming and showing a one-pixel child of the window. The factory
 * gives that child an accessible interface with the notification role, so it must be installed
 * before Qt first asks for one.
 */
#include "ui/kit/ScreenReaderNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace ostrel {

namespace {

class NoticeAccessible final : public QAccessibleWidget {
public:
    explicit NoticeAccessible(QWidget* notice) : QAccessibleWidget(notice, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
    }
};

// Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* noticeFactory(const QString&, QObject* object) {
    auto* notice = dynamic_cast<NoticeWidget*>(object);
    return notice ? new NoticeAccessible(notice) : nullptr;
}

} // namespace

NoticeWidget::NoticeWidget(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
}

QWidget* ScreenReaderNotice::of(QWidget* window) {
    // A deeper search could return the notice of a dialog parented to this window.
    return window ? window->findChild<NoticeWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ScreenReaderNotice::say(QWidget* near, const QString& message) {
    if (!near || message.isEmpty()) return;
    // The static's initialiser installs the factory once, however often this runs.
    static const bool installed = (QAccessible::installFactory(noticeFactory), true);
    Q_UNUSED(installed);
    QWidget* window = near->window();
    auto* notice = static_cast<NoticeWidget*>(of(window));
    if (!notice) notice = new NoticeWidget(window);
    // Showing a widget that is already visible changes nothing, so it is hidden first.
    notice->hide();
    notice->setAccessibleName(message);
    notice->show();
    notice->lower();
}

} // namespace ostrel
