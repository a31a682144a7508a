/*
 * Runs the linked GoogleTest and GoogleMock tests inside one Qt application object, whose
 * organisation and application names are set to test values.
 */
#include "TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef OSTREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ostrel::test::isolateUserFolders();
#ifdef OSTREL_TEST_GUI
    // QApplication loads its platform plugin on construction, so this must come before it; a value
    // already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("OstrelTests"));
    TestApplication::setApplicationName(QStringLiteral("OstrelTests"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
