// tarn-bake's entry point: a plain core application, or a GUI application when the method renders with
// OpenGL.

#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "app/BakeCommand.h"

// Every argument is converted with the local 8-bit encoding before any application object exists,
// so help, version and usage errors are printed and returned without starting Qt's platform layer.
int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const tarn::BakeArguments parsed = tarn::parseBakeArguments(arguments);
    switch (parsed.outcome) {
    case tarn::BakeArguments::Outcome::ShowHelp:
        out << tarn::bakeUsage();
        return tarn::BakeSucceeded;
    case tarn::BakeArguments::Outcome::ShowVersion:
        out << "tarn-bake " TARN_VERSION "\n";
        return tarn::BakeSucceeded;
    case tarn::BakeArguments::Outcome::UsageError:
        err << "tarn-bake: " << parsed.error << "\n\n" << tarn::bakeUsage();
        return tarn::BakeUsageError;
    case tarn::BakeArguments::Outcome::Bake:
        break;
    }

    // The application type is picked only after parsing. A method that renders with OpenGL gets a
    // GUI application, but only after displayAvailable passes, so a missing display ends with a
    // message and BakeFailed rather than a platform failure. Every other method gets a core
    // application. Its event loop is never started.
    std::unique_ptr<QCoreApplication> application;
    if (tarn::bakeNeedsDisplay(parsed.options)) {
        if (!tarn::displayAvailable()) {
            err << "tarn-bake: the linear method renders with OpenGL, which needs a display, and none is "
                   "available (set DISPLAY, or run it under xvfb-run)\n";
            return tarn::BakeFailed;
        }
        application = std::make_unique<QApplication>(argc, argv);
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    return tarn::runBake(parsed.options, err);
}
