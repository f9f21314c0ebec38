// tarn-bake's entry point. Only the linear method, which renders with OpenGL, makes an application (a GUI
// one, which connects to the display); the others, --help and --version need none and start sooner without.

#include <QGuiApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bake/BakeCommand.h"

namespace {

QtMessageHandler qtMessageHandler = nullptr;

// Qt ends the process with a fatal message when its platform plugin cannot reach the display that DISPLAY or
// WAYLAND_DISPLAY names: the baker then fails as it does when none is named.
void failWithoutDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        qtMessageHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "tarn-bake: %s\n", qPrintable(tarn::noDisplayMessage()));
    std::_Exit(tarn::BakeFailed);
}

} // namespace

int main(int argc, char *argv[])
{
    // Past a file-size limit (ulimit -f) a write fails with EFBIG and the baker says "File too large",
    // keeping the old file, instead of dying of SIGXFSZ without a word.
    std::signal(SIGXFSZ, SIG_IGN);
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

    std::unique_ptr<QGuiApplication> application;
    if (tarn::bakeNeedsDisplay(parsed.options)) {
        if (!tarn::displayAvailable()) {
            err << "tarn-bake: " << tarn::noDisplayMessage() << "\n";
            return tarn::BakeFailed;
        }
        qtMessageHandler = qInstallMessageHandler(failWithoutDisplay);
        application = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(qtMessageHandler);
    }
    return tarn::runBake(parsed.options, err);
}
