#include <QApplication>
#include <QCommandLineParser>

#include <csignal>

#include "app/TarnMainWindow.h"

int main(int argc, char *argv[])
{
    // Past a file-size limit an export or save fails with "File too large" and says so; the default action
    // of SIGXFSZ would end the editor with the arrows unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tarn"));
    QApplication::setApplicationName(QStringLiteral("tarn"));
    QApplication::setApplicationVersion(QStringLiteral(TARN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Flow map editor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Background images (.png, .jpg) and flow fields (.ff) to open."),
        QStringLiteral("[files...]"));
    parser.process(application);

    TarnMainWindow window;
    window.restoreRememberedGeometry();
    window.show();
    window.openFiles(parser.positionalArguments());
    return application.exec();
}
