/*
 * Turns tarn-bake's command line into bake options and runs one bake from them. parseBakeArguments
 * checks the options with QCommandLineParser and returns one outcome: help, version, a usage error
 * with its text, or options to bake. Combinations are refused there, before any file is touched.
 * runBake then calls bake, which checks the output path and depth, reads the image for the size,
 * loads the arrows from a .ff file, computes the map with the named method and writes it. Each
 * failure is reported as one "tarn-bake: " line on the error stream.
 */
#include "bake/BakeCommand.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include "flowmap/FlowmapMethods.h"
#include "io/FlowFieldFile.h"
#include "io/ImageLoading.h"
#include "io/ImageWriting.h"

#include <cmath>
#include <new>
#include <optional>

namespace tarn {

namespace {

// The size in WIDTHxHEIGHT, both at least 1, or none.
std::optional<QSize> parseSize(const QString &text)
{
    // At most 6 digits a side keeps toInt far from overflow, but the pattern still admits zero:
    // "0x10" matches and is refused below, while "1024x768" gives QSize(1024, 768).
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})x(\\d{1,6})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QSize size(match.captured(1).toInt(), match.captured(2).toInt());
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    return size;
}

// main prints this error, then the usage text, and exits with BakeUsageError.
BakeArguments usageError(const QString &error)
{
    BakeArguments result;
    result.outcome = BakeArguments::Outcome::UsageError;
    result.error = error;
    return result;
}

std::optional<FlowmapDepth> parseDepth(const QString &text)
{
    // Only these four exact words are accepted, case-sensitively, so "Half" or "08" give none.
    static const QList<QPair<QString, FlowmapDepth>> depths{{QStringLiteral("8"), FlowmapDepth::Bits8},
                                                            {QStringLiteral("16"), FlowmapDepth::Bits16},
                                                            {QStringLiteral("half"), FlowmapDepth::Half},
                                                            {QStringLiteral("float"), FlowmapDepth::Float}};
    for (const auto &[name, value] : depths)
        if (text == name)
            return value;
    return std::nullopt;
}

// "natural|linear|cubic", or with a last word: "natural, linear or cubic".
QString methodList(const QString &separator, const QString &lastSeparator)
{
    QString list;
    const QVector<const FlowmapMethodInfo *> methods = methodsDefaultFirst();
    // A separator goes before every name but the first, and lastSeparator before the last: names
    // a, b and c with ", " and " or " give "a, b or c".
    for (qsizetype k = 0; k < methods.size(); ++k) {
        if (k > 0)
            list += k + 1 == methods.size() ? lastSeparator : separator;
        list += methods[k]->commandName;
    }
    return list;
}

} // namespace

QString bakeUsage()
{
    // The default is the first entry of methodsDefaultFirst. otherMethods is the ", "/" or " list
    // with that name and the ", " after it cut from the front: "a, b or c" loses "a, " and becomes
    // "b or c".
    const QString defaultMethod = methodsDefaultFirst().constFirst()->commandName;
    QString otherMethods = methodList(QStringLiteral(", "), QStringLiteral(" or "));
    otherMethods.remove(0, defaultMethod.size() + 2);
    // %1 is every method joined by "|", %2 the default method and %3 the remaining ones.
    return QStringLiteral(
        "Usage: tarn-bake [--method %1] [--image FILE] [--size WIDTHxHEIGHT]\n"
        "                 [--arrows FILE.ff] [--y-up] [--depth 8|16|half|float] [--tile]\n"
        "                 [--speed-from-length | --speed-length PIXELS]\n"
        "                 [--outside classic|extend|still] [--png-fast] --output FILE\n"
        "\n"
        "Makes a flow map from a flow field file (.ff), as Tarn's export commands do.\n"
        "\n"
        "  -m, --method METHOD   %2 (default), %3\n"
        "  -i, --image FILE      the arrows lie on this image, and the map takes its size unless --size\n"
        "                        gives another; the arrows default to the .ff file beside it with the\n"
        "                        same name up to the first dot\n"
        "  -s, --size WxH        the map's size in pixels, for example 1024x768; with --image the map\n"
        "                        covers the same image at this size, otherwise the arrows lie in it\n"
        "  -a, --arrows FILE.ff  the arrows to interpolate\n"
        "  -o, --output FILE     the flow map to write; its suffix picks the format: .png, .jpg, .tga,\n"
        "                        .tif or .exr\n"
        "      --y-up            green grows up the image (OpenGL and Unity style); the default is\n"
        "                        green growing down, as on screen (DirectX style)\n"
        "      --depth DEPTH     bits per channel: 8 (default), 16 (.png, .tif), half or float (.exr)\n"
        "      --tile            make the map wrap around its edges, for tiling textures\n"
        "      --speed-from-length\n"
        "                        keep each arrow's length as its speed: the longest arrow is speed 1\n"
        "      --speed-length PIXELS\n"
        "                        the same, with an arrow of PIXELS pixels at speed 1; longer arrows\n"
        "                        are clamped to speed 1\n"
        "      --outside RULE    beyond the arrows' hull, linear and cubic maps are: classic (default:\n"
        "                        black for linear, the cubic patches extrapolated), extend (the map\n"
        "                        continued from the hull, directions at most 1 long) or still (no flow)\n"
        "      --png-fast        compress the PNG less (zlib level 1): written sooner, same pixels,\n"
        "                        a bigger file; for drafts\n"
        "  -h, --help            show this text\n"
        "  -v, --version         show the version\n"
        "\n"
        "The linear method renders with OpenGL and needs a display (for example: xvfb-run tarn-bake ...).\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage.\n")
        .arg(methodList(QStringLiteral("|"), QStringLiteral("|")), defaultMethod, otherMethods);
}

BakeArguments parseBakeArguments(const QStringList &arguments)
{
    // Each option is kept as a named object because the checks below look options up by these
    // objects. Only the first five, help and version have one-letter names.
    QCommandLineParser parser;
    const QCommandLineOption method({QStringLiteral("m"), QStringLiteral("method")}, QString(),
                                    QStringLiteral("METHOD"));
    const QCommandLineOption image({QStringLiteral("i"), QStringLiteral("image")}, QString(),
                                   QStringLiteral("FILE"));
    const QCommandLineOption size({QStringLiteral("s"), QStringLiteral("size")}, QString(),
                                  QStringLiteral("WxH"));
    const QCommandLineOption arrows({QStringLiteral("a"), QStringLiteral("arrows")}, QString(),
                                    QStringLiteral("FILE"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("FILE"));
    const QCommandLineOption pngFast(QStringLiteral("png-fast"));
    const QCommandLineOption yUp(QStringLiteral("y-up"));
    const QCommandLineOption depth(QStringLiteral("depth"), QString(), QStringLiteral("DEPTH"));
    const QCommandLineOption tile(QStringLiteral("tile"));
    const QCommandLineOption speedFromLength(QStringLiteral("speed-from-length"));
    const QCommandLineOption speedLength(QStringLiteral("speed-length"), QString(), QStringLiteral("PIXELS"));
    const QCommandLineOption outside(QStringLiteral("outside"), QString(), QStringLiteral("RULE"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({method, image, size, arrows, output, pngFast, yUp, depth, tile, speedFromLength,
                       speedLength, outside, help, version});

    // parse, not process, so a parser error comes back as UsageError text instead of Qt printing
    // it and exiting. Help is tested before version, and both are tested before any other check,
    // so -h works even with missing or wrong options.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        BakeArguments result;
        result.outcome = BakeArguments::Outcome::ShowHelp;
        return result;
    }
    if (parser.isSet(version)) {
        BakeArguments result;
        result.outcome = BakeArguments::Outcome::ShowVersion;
        return result;
    }
    // No positional arguments are taken, and only the first is named in the error.
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst()));

    // An empty name is no file: taken as given it would quietly become the companion's name, the current
    // folder or no image at all.
    for (const QCommandLineOption *named : {&image, &arrows, &output})
        if (parser.isSet(*named) && parser.value(*named).isEmpty())
            return usageError(QStringLiteral("--%1 needs a file name, not an empty one.")
                                  .arg(named->names().constLast()));

    BakeArguments result;
    BakeOptions &options = result.options;
    // Without --method, options.method stays as BakeOptions sets it. A name methodNamed does not
    // know is refused, and the message lists the valid names.
    if (parser.isSet(method)) {
        options.method = parser.value(method);
        if (!methodNamed(options.method))
            return usageError(
                QStringLiteral("Unknown method: %1 (%2)")
                    .arg(options.method, methodList(QStringLiteral(", "), QStringLiteral(" or "))));
    }
    // At least one of --image and --size must be present.
    if (!parser.isSet(image) && !parser.isSet(size))
        return usageError(QStringLiteral("Give either --image or --size."));
    // parseSize also runs when --size is absent; the empty value fails the pattern, and that only
    // counts as an error when --size was given.
    const std::optional<QSize> givenSize = parseSize(parser.value(size));
    if (parser.isSet(size) && !givenSize)
        return usageError(
            QStringLiteral("Malformed size: %1 (WIDTHxHEIGHT, both at least 1)").arg(parser.value(size)));
    // Without an image there is no companion .ff file to fall back on, so the arrows must be
    // named.
    if (parser.isSet(size) && !parser.isSet(image) && !parser.isSet(arrows))
        return usageError(QStringLiteral("With --size and no --image, give the arrows with --arrows."));
    options.size = givenSize.value_or(QSize());
    options.imagePath = parser.value(image);
    options.arrowsPath = parser.value(arrows);
    options.outputPath = parser.value(output);
    // Checked after the size rules, so a command lacking both --output and --image/--size reports
    // the size problem first.
    if (options.outputPath.isEmpty())
        return usageError(QStringLiteral("Missing --output."));
    options.pngFast = parser.isSet(pngFast);
    if (options.pngFast && !isPngFileName(options.outputPath))
        return usageError(QStringLiteral("--png-fast needs a .png output, not %1").arg(options.outputPath));

    FlowmapOptions &flowmap = options.flowmap;
    // With both --image and --size, the given size becomes the output size and options.size is
    // cleared. The arrows then keep the image's coordinates, and bake takes the arrow size from
    // the image and renders the map at the given size.
    if (parser.isSet(image) && parser.isSet(size)) {
        flowmap.outputSize = options.size;
        options.size = QSize();
    }
    flowmap.yUp = parser.isSet(yUp);
    flowmap.tile = parser.isSet(tile);
    // The depth is checked against the output suffix here so a mismatch is a usage error with exit
    // status 2; bake checks again with whatever depth is set.
    if (parser.isSet(depth)) {
        const QString text = parser.value(depth);
        const std::optional<FlowmapDepth> givenDepth = parseDepth(text);
        if (!givenDepth)
            return usageError(QStringLiteral("Unknown depth: %1 (8, 16, half or float)").arg(text));
        flowmap.depth = *givenDepth;
        const Result<Done> writable = checkDepthWritable(options.outputPath, flowmap.depth);
        if (!writable.ok())
            return usageError(QStringLiteral("--depth %1: %2").arg(text, writable.failure().text));
    }
    if (parser.isSet(speedFromLength) && parser.isSet(speedLength))
        return usageError(QStringLiteral("Give either --speed-from-length or --speed-length, not both."));
    if (parser.isSet(speedFromLength))
        flowmap.speed = SpeedRule::FromLongest;
    // !(x > 0) also refuses NaN, since every comparison with NaN is false, and isfinite refuses
    // infinity; "0" and "-5" are refused too.
    if (parser.isSet(speedLength)) {
        bool isNumber = false;
        flowmap.speed = SpeedRule::FromLength;
        flowmap.speedLength = parser.value(speedLength).toDouble(&isNumber);
        if (!isNumber || !(flowmap.speedLength > 0) || !std::isfinite(flowmap.speedLength))
            return usageError(QStringLiteral("Malformed speed length: %1 (a positive number of pixels)")
                                  .arg(parser.value(speedLength)));
    }
    if (parser.isSet(outside)) {
        // The rule is its index in outsideRuleNames, cast straight to OutsideRule, so that list's
        // order must match the enum's.
        const qsizetype rule = outsideRuleNames().indexOf(parser.value(outside));
        if (rule < 0)
            return usageError(QStringLiteral("Unknown outside rule: %1 (%2)")
                                  .arg(parser.value(outside), outsideRuleNames().join(QStringLiteral(", "))));
        flowmap.outside = OutsideRule(rule);
    }
    return result;
}

bool bakeNeedsDisplay(const BakeOptions &options)
{
    // A name methodNamed does not know gives false, so no display is demanded for it.
    const FlowmapMethodInfo *method = methodNamed(options.method);
    return method && method->needsDisplay;
}

bool displayAvailable()
{
    // Any one of the three set to a non-empty value counts. QT_QPA_PLATFORM counts because it
    // chooses a Qt platform plugin, which may need no display server.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

namespace {

int bake(const BakeOptions &options, QTextStream &err)
{
    // fail prints the message, flushes with Qt::endl and returns BakeFailed, so each step can
    // simply return fail(...).
    const auto fail = [&err](const QString &message) {
        err << "tarn-bake: " << message << Qt::endl;
        return BakeFailed;
    };

    // Refused before any work: a suffix that names no format we write, or one that cannot hold the depth.
    const Result<Done> writable = checkDepthWritable(options.outputPath, options.flowmap.depth);
    if (!writable.ok())
        return fail(QStringLiteral("cannot write %1: %2").arg(options.outputPath, writable.failure().text));
    // With no --arrows the arrows come from the image's companion .ff path; parsing has made sure
    // an image was given in that case.
    const QString arrowsPath =
        options.arrowsPath.isEmpty() ? companionFlowFieldPath(options.imagePath) : options.arrowsPath;
    // The output is checked against the image and arrow paths as well, before any input is read.
    const Result<Done> outputFile = checkOutputFile(options.outputPath, {options.imagePath, arrowsPath});
    if (!outputFile.ok())
        return fail(QStringLiteral("cannot write %1: %2").arg(options.outputPath, outputFile.failure().text));

    QSize size = options.size;
    // With an image, its pixel size replaces options.size, which parsing has cleared in that case
    // anyway.
    if (!options.imagePath.isEmpty()) {
        const Result<QImage> image = readBackgroundImage(options.imagePath);
        if (!image.ok())
            return fail(
                QStringLiteral("cannot read the image %1: %2").arg(options.imagePath, image.failure().text));
        size = image.value().size();
    }
    // The map takes the output size when one was given, else the arrow size. For example, a
    // 2048x1024 image with --size 512x256 keeps the arrows in 2048x1024 space and makes a 512x256
    // map.
    const QSize mapSize = options.flowmap.outputSize.isEmpty() ? size : options.flowmap.outputSize;
    // The limit is checked before the arrows are loaded, so an oversized map fails early. The
    // message counts four bytes per pixel.
    if (!imageSizeAllowed(mapSize.width(), mapSize.height()))
        return fail(QStringLiteral("cannot make a map of %1 x %2 pixels: a map may take at most %3 MiB, "
                                   "%L4 pixels")
                        .arg(mapSize.width())
                        .arg(mapSize.height())
                        .arg(maxImageBytes / (1024 * 1024))
                        .arg(maxImageBytes / 4));

    const Result<FlowFieldContent> content = loadFlowFieldFile(arrowsPath);
    if (!content.ok())
        return fail(QStringLiteral("cannot read the arrows %1: %2").arg(arrowsPath, content.failure().text));
    // Skipped records only draw a warning; the bake goes on with the arrows that were read.
    if (content.value().skippedRecords > 0)
        err << QStringLiteral("tarn-bake: the flow field %1 is damaged: %2 of its records were skipped")
                   .arg(arrowsPath)
                   .arg(content.value().skippedRecords)
            << Qt::endl;

    // The arrows are interpolated in size's coordinates, and options.flowmap carries the output
    // size, depth, tiling, speed and outside rules.
    const Result<QImage> result = computeFlowmap(methodNamed(options.method)->method, content.value().arrows,
                                                 size, nullptr, nullptr, options.flowmap);
    if (!result.ok())
        return fail(result.failure().text);
    // --png-fast selects the faster PNG compression; other formats are written the same either
    // way.
    const Result<Done> written =
        writeImageFile(result.value(), options.outputPath,
                       options.pngFast ? PngCompression::Fast : PngCompression::Standard);
    if (!written.ok())
        return fail(QStringLiteral("cannot write %1: %2").arg(options.outputPath, written.failure().text));
    return BakeSucceeded;
}

} // namespace

int runBake(const BakeOptions &options, QTextStream &err)
{
    // The methods report the memory their own buffers lack; this catches what is left: the arrows, the
    // samples, the image's conversion for writing.
    try {
        // Only std::bad_alloc is caught here; any other exception leaves runBake.
        return bake(options, err);
    } catch (const std::bad_alloc &) {
        err << "tarn-bake: there is not enough memory to make this map" << Qt::endl;
        return BakeFailed;
    }
}

QString noDisplayMessage()
{
    // This text matches what main prints itself when no display is found.
    return QStringLiteral(
        "the linear method renders with OpenGL, which needs a display, and none is available "
        "(set DISPLAY, or run it under xvfb-run)");
}

} // namespace tarn
