#include "io/ImageWriting.h"

#include "flowmap/FlowmapImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include "io/ImageLibrary.h"

#include <array>
#include <initializer_list>
#include <new>

#include <sys/stat.h>

namespace tarn {

namespace {

// Qt's PNG writer takes its zlib level from the quality, (100 - quality) * 9 / 91: 85 gives level 1.
constexpr int fastPngQuality = 85;

QString notEnoughMemoryText()
{
    return QStringLiteral("there is not enough memory to write the image");
}

// A file format that maps are written in, the depths it holds and who encodes it: Qt's writers for PNG (which
// stores a Format_RGBA64 image in 16 bits) and JPEG, OpenImageIO for the rest.
struct MapFileFormat
{
    std::initializer_list<const char *> suffixes;
    const char *name;
    std::initializer_list<FlowmapDepth> depths;
    const char *depthsText;
    bool writtenByQt;
};

const std::array<MapFileFormat, 5> &mapFileFormats()
{
    static const std::array<MapFileFormat, 5> formats = {{
        {{"png"}, "PNG", {FlowmapDepth::Bits8, FlowmapDepth::Bits16}, "8 or 16 bits", true},
        {{"jpg", "jpeg"}, "JPEG", {FlowmapDepth::Bits8}, "8 bits", true},
        {{"tga"}, "TGA", {FlowmapDepth::Bits8}, "8 bits", false},
        {{"tif", "tiff"}, "TIFF", {FlowmapDepth::Bits8, FlowmapDepth::Bits16}, "8 or 16 bits", false},
        {{"exr"}, "OpenEXR", {FlowmapDepth::Half, FlowmapDepth::Float}, "half or float", false},
    }};
    return formats;
}

const MapFileFormat *mapFileFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const MapFileFormat &format : mapFileFormats()) {
        for (const char *known : format.suffixes) {
            if (suffix == QLatin1String(known))
                return &format;
        }
    }
    return nullptr;
}

QString depthName(FlowmapDepth depth)
{
    switch (depth) {
    case FlowmapDepth::Bits8:
        break;
    case FlowmapDepth::Bits16:
        return QStringLiteral("16 bits");
    case FlowmapDepth::Half:
        return QStringLiteral("half float");
    case FlowmapDepth::Float:
        return QStringLiteral("float");
    }
    return QStringLiteral("8 bits");
}

// The depth of a map in this image format (see flowmapImageFormat()); every other format is written as 8
// bits.
FlowmapDepth depthOfImage(const QImage &image)
{
    for (FlowmapDepth depth : {FlowmapDepth::Bits16, FlowmapDepth::Half, FlowmapDepth::Float}) {
        if (image.format() == flowmapImageFormat(depth))
            return depth;
    }
    return FlowmapDepth::Bits8;
}

Result<QByteArray> encodeWithQt(const QImage &image, const QString &path, PngCompression compression)
{
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QFileInfo(path).suffix().toLatin1());
    if (compression == PngCompression::Fast && isPngFileName(path))
        writer.setQuality(fastPngQuality);
    if (!writer.write(image))
        return Failure{{}, writer.errorString()};
    return encoded;
}

// 8-bit maps go to the module in Qt's RGBA8888 byte order, deeper ones as they are.
Result<QByteArray> encodeWithLibrary(const QImage &image, const MapFileFormat &format, const QString &path)
{
    const Result<const ImageLibrary *> library =
        imageLibrary(QStringLiteral("writing %1 files").arg(QLatin1String(format.name)));
    if (!library.ok())
        return library.passOn<QByteArray>();
    const QString fileName = QFileInfo(path).fileName();
    switch (depthOfImage(image)) {
    case FlowmapDepth::Bits8:
        break;
    case FlowmapDepth::Bits16:
        return library.value()->encode(image, ImageLibrary::SampleType::UInt16, fileName);
    case FlowmapDepth::Half:
        return library.value()->encode(image, ImageLibrary::SampleType::Half, fileName);
    case FlowmapDepth::Float:
        return library.value()->encode(image, ImageLibrary::SampleType::Float, fileName);
    }
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return Failure{{}, notEnoughMemoryText()};
    return library.value()->encode(rgba, ImageLibrary::SampleType::UInt8, fileName);
}

// PNG and JPEG, and formats Qt writes that are not in the table, through Qt; the rest through the module.
Result<QByteArray> encodeInMemory(const QImage &image, const QString &path, const MapFileFormat *format,
                                  PngCompression compression)
{
    try {
        if (!format || format->writtenByQt)
            return encodeWithQt(image, path, compression);
        return encodeWithLibrary(image, *format, path);
    } catch (const std::bad_alloc &) {
        return Failure{{}, notEnoughMemoryText()};
    }
}

// What kind of file, other than a regular one, the status describes.
QString kindOfSpecialFile(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("a special file");
}

} // namespace

bool isPngFileName(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
}

Result<Done> checkDepthWritable(const QString &path, FlowmapDepth depth)
{
    const QString fileName = QFileInfo(path).fileName();
    const MapFileFormat *format = mapFileFormatOf(path);
    if (!format) {
        // Other formats that Qt writes take 8-bit maps, as they always have.
        if (depth == FlowmapDepth::Bits8 &&
            QImageWriter::supportedImageFormats().contains(QFileInfo(path).suffix().toLower().toLatin1()))
            return Done();
        return Failure{{}, QStringLiteral("%1 is not a file format that maps of %2 are written in: use "
                                          ".png, .tga or .tif for 8 bits, .png or .tif for 16 bits, .exr "
                                          "for half or float.")
                               .arg(fileName, depthName(depth))};
    }
    for (FlowmapDepth held : format->depths) {
        if (held == depth)
            return Done();
    }
    return Failure{{}, QStringLiteral("%1 cannot hold a map of %2: %3 files hold %4.")
                           .arg(fileName, depthName(depth), QLatin1String(format->name),
                                QLatin1String(format->depthsText))};
}

Result<Done> checkOutputFile(const QString &path, const QStringList &inputPaths)
{
    struct stat output = {};
    // A path that does not exist yet (or cannot be looked at) is left for the writer to create or explain.
    if (::stat(QFile::encodeName(path).constData(), &output) != 0)
        return Done();
    if (!S_ISREG(output.st_mode))
        return Failure{{}, QStringLiteral("it is %1, not a regular file: maps are written only to regular "
                                          "files, so that nothing else is replaced.")
                               .arg(kindOfSpecialFile(output))};
    for (const QString &inputPath : inputPaths) {
        struct stat input = {};
        if (!inputPath.isEmpty() && ::stat(QFile::encodeName(inputPath).constData(), &input) == 0 &&
            input.st_dev == output.st_dev && input.st_ino == output.st_ino)
            return Failure{{}, QStringLiteral("it is the same file as the input %1, which the map would "
                                              "replace.")
                                   .arg(inputPath)};
    }
    return Done();
}

Result<Done> writeImageFile(const QImage &image, const QString &path, PngCompression compression)
{
    const MapFileFormat *format = mapFileFormatOf(path);
    if (format || depthOfImage(image) != FlowmapDepth::Bits8) {
        const Result<Done> writable = checkDepthWritable(path, depthOfImage(image));
        if (!writable.ok())
            return writable;
    }
    // The save file follows a symlink and renames over its target, which must be a regular file.
    const Result<Done> regular = checkOutputFile(path);
    if (!regular.ok())
        return regular;
    QSaveFile file(path);
    // Unbuffered, so that every write reaches the system and a short one is seen where it happens.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Failure{{}, file.errorString()};
    // The image is encoded in memory first: an encoder stopped by a failed write knows only that it failed
    // (and Qt's PNG encoder then loses a buffer), while a plain write of the encoded bytes says why.
    const Result<QByteArray> encoded = encodeInMemory(image, path, format, compression);
    if (!encoded.ok())
        return Failure{{}, briefReason(encoded.failure().text,
                                       QStringLiteral("the image could not be encoded, and its encoder gave "
                                                      "no reason"))};
    // Only an image that reached the disk whole, flushed, may replace the old file. A write cut short (at a
    // file-size limit, say) reports no error of its own: writing the rest brings the system's reason.
    const QByteArray &bytes = encoded.value();
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 step = file.write(bytes.constData() + written, bytes.size() - written);
        if (step <= 0)
            return Failure{{}, file.errorString()};
        written += step;
    }
    // Looked at again: the encoding may have taken a while.
    const Result<Done> stillRegular = checkOutputFile(path);
    if (!stillRegular.ok())
        return stillRegular;
    if (!file.flush() || !file.commit())
        return Failure{{}, file.errorString()};
    return Done();
}

} // namespace tarn
