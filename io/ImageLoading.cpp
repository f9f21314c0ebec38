#include "io/ImageLoading.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QStringList>

#include "io/ImageLibrary.h"

#include <algorithm>

namespace tarn {

namespace {

// libjpeg's warnings about data it could not decode, and libpng's about a chunk whose checksum failed.
bool reportsDamage(const QString &message)
{
    return message.startsWith(QLatin1String("Corrupt JPEG data")) ||
           message.startsWith(QLatin1String("Premature end of JPEG file")) ||
           (message.startsWith(QLatin1String("libpng warning:")) &&
            message.contains(QLatin1String("CRC error")));
}

// The decoders report some damage only as a warning, and show what they could decode; Qt gives some reasons
// for refusing an image only as a warning too. While an image is read, warnings are collected so that the
// reader can say what went wrong in the decoder's own words. Every message still reaches the handler that was
// installed before.
class DecoderWarnings
{
public:
    DecoderWarnings()
    {
        collected().clear();
        previous() = qInstallMessageHandler(&collect);
    }
    ~DecoderWarnings() { qInstallMessageHandler(previous()); }
    DecoderWarnings(const DecoderWarnings &) = delete;
    DecoderWarnings &operator=(const DecoderWarnings &) = delete;

    QString damage() const
    {
        const auto found = std::find_if(collected().cbegin(), collected().cend(), reportsDamage);
        return found == collected().cend() ? QString() : *found;
    }
    QString first() const { return collected().isEmpty() ? QString() : collected().constFirst(); }

private:
    static QStringList &collected()
    {
        static QStringList messages;
        return messages;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg)
            collected().append(message);
        previous()(type, context, message);
    }
};

// The game-texture formats that OpenImageIO reads for us, by suffix, and their names.
QString libraryFormatName(const QString &path)
{
    static const QHash<QString, QString> names = {{QStringLiteral("tga"), QStringLiteral("TGA")},
                                                  {QStringLiteral("tif"), QStringLiteral("TIFF")},
                                                  {QStringLiteral("tiff"), QStringLiteral("TIFF")},
                                                  {QStringLiteral("exr"), QStringLiteral("OpenEXR")},
                                                  {QStringLiteral("psd"), QStringLiteral("PSD")},
                                                  {QStringLiteral("dds"), QStringLiteral("DDS")}};
    return names.value(QFileInfo(path).suffix().toLower());
}

QString decoderSilentText()
{
    return QStringLiteral("the image could not be decoded, and its decoder gave no reason");
}

} // namespace

Result<QImage> readBackgroundImage(const QString &path)
{
    QImageReader::setAllocationLimit(int(maxImageBytes / (1024 * 1024)));
    // By name: Qt's cursor reader would take a TGA header for its own.
    const QString libraryFormat = libraryFormatName(path);
    if (!libraryFormat.isEmpty()) {
        const Result<const ImageLibrary *> library =
            imageLibrary(QStringLiteral("reading %1 images").arg(libraryFormat));
        if (!library.ok())
            return library.passOn<QImage>();
        Result<QImage> image = library.value()->read(path);
        if (!image.ok())
            return Failure{{}, briefReason(image.failure().text, decoderSilentText())};
        return image;
    }
    QImageReader reader(path);
    const DecoderWarnings warnings;
    QImage image = reader.read();
    if (image.isNull()) {
        QString error = reader.errorString();
        if (!warnings.first().isEmpty())
            error += QStringLiteral(" (%1)").arg(warnings.first());
        return Failure{{}, briefReason(error, decoderSilentText())};
    }
    if (!warnings.damage().isEmpty())
        return Failure{{}, QStringLiteral("the image is damaged: %1")
                               .arg(briefReason(warnings.damage(), decoderSilentText()))};
    return image;
}

} // namespace tarn
