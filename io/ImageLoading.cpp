#include "io/ImageLoading.h"

#include <QImageReader>
#include <QStringList>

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

} // namespace

bool imageSizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= maxImageBytes / 4 / height;
}

QImage readBackgroundImage(const QString &path, QString &error)
{
    QImageReader::setAllocationLimit(int(maxImageBytes / (1024 * 1024)));
    QImageReader reader(path);
    const DecoderWarnings warnings;
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
        if (!warnings.first().isEmpty())
            error += QStringLiteral(" (%1)").arg(warnings.first());
    } else if (!warnings.damage().isEmpty()) {
        error = QStringLiteral("the image is damaged: %1").arg(warnings.damage());
        image = QImage();
    }
    return image;
}

} // namespace tarn
