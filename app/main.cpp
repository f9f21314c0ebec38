#include <QApplication>
#include <QCommandLineParser>

#include "app/TarnMainWindow.h"

int main(int argc, char *argv[])
{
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
    window.show();
    window.openFiles(parser.positionalArguments());
    return application.exec();
}
