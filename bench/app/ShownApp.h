#pragma once

// The whole application shell as a user starts it (intro already seen, preferences cleared, its
// workflows in a folder of its own), shown in a 1400 × 900 window, over the central the caller
// makes; gone with its preferences at the end of its scope.

#include "app/AppStyle.h"
#include "app/OstrelAppDelegate.h"
#include "app/OstrelMacApp.h"

#include "BenchWidgetsMain.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <functional>
#include <memory>

namespace ostrel::bench {

class ShownApp {
public:
    explicit ShownApp(std::function<std::shared_ptr<BLEDevice>()> makeCentral) {
        if (!qobject_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);
        QSettings().clear();
        QSettings().setValue(OstrelMacApp::introShownKey, true);
        OstrelMacApp::Options options;
        options.container.makeCentral = std::move(makeCentral);
        options.container.workspaceFolder = m_folder.filePath(QStringLiteral("Workflows"));
        m_app = std::make_unique<OstrelMacApp>(m_delegate, options);
        m_app->show();
        m_window = m_app->window();
        m_window->resize(1400, 900);
        runUntil([&] { return m_window->windowHandle() && m_window->windowHandle()->isExposed(); }, 5000);
    }
    ~ShownApp() {
        m_app.reset();
        QSettings().clear();
    }
    ShownApp(const ShownApp&) = delete;
    ShownApp& operator=(const ShownApp&) = delete;

    OstrelMacApp* operator->() const { return m_app.get(); }
    QWidget* window() const { return m_window; }

private:
    QTemporaryDir m_folder;
    OstrelAppDelegate m_delegate;
    std::unique_ptr<OstrelMacApp> m_app;
    QPointer<QWidget> m_window;
};

} // namespace ostrel::bench
