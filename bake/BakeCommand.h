#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include "flowmap/FlowmapMethods.h"

class QTextStream;

// tarn-bake: the editor's flow maps without the window, for build pipelines and batch work.
namespace tarn {

struct BakeOptions
{
    QString method = methodsDefaultFirst().constFirst()->commandName; // a method's command name
    QString imagePath;                          // the arrows lie in this image's frame...
    QSize size;                                 // ...or in this one, the map's size without an image
    QString arrowsPath;                         // empty: the image's companion flow field file
    QString outputPath;
    bool pngFast = false;   // zlib level 1 instead of the default, for drafts
    FlowmapOptions flowmap; // with an image, its outputSize is the map's size when given
};

struct BakeArguments
{
    enum class Outcome
    {
        Bake,
        ShowHelp,
        ShowVersion,
        UsageError
    };
    Outcome outcome = Outcome::Bake;
    BakeOptions options;
    QString error; // with UsageError: what was wrong
};

// Exit statuses of tarn-bake.
enum BakeExitStatus
{
    BakeSucceeded = 0,
    BakeFailed = 1,
    BakeUsageError = 2
};

BakeArguments parseBakeArguments(const QStringList &arguments);
QString bakeUsage();

// The linear method renders with OpenGL, which needs a display (an X server, or Wayland).
bool bakeNeedsDisplay(const BakeOptions &options);
bool displayAvailable();
// What the baker says when no display is set, or the one set cannot be reached.
QString noDisplayMessage();

// Makes the flow map and writes it; says what went wrong on err, running out of memory included. Returns a
// BakeExitStatus. The linear method needs a QGuiApplication to exist.
int runBake(const BakeOptions &options, QTextStream &err);

} // namespace tarn
