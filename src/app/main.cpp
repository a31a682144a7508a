#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("OstrelMac"));
    QApplication::setApplicationDisplayName(QStringLiteral("Ostrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ostrel.svg")));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Ostrel"));
    auto* placeholder = new QLabel(QStringLiteral("Ostrel"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.resize(1100, 720);
    window.show();
    return QApplication::exec();
}
