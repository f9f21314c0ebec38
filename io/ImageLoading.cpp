#include "io/ImageLoading.h"

#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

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

// The suffixes of the game-texture formats that OpenImageIO reads for us.
bool isLibraryFormat(const QString &path)
{
    static const QStringList suffixes = {QStringLiteral("tga"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                         QStringLiteral("exr"), QStringLiteral("psd"), QStringLiteral("dds")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

// The 8-bit sRGB level of a linear value, as a display shows an EXR's light.
uchar linearToSrgb(float linear)
{
    const float clamped = linear > 0.0f ? std::min(linear, 1.0f) : 0.0f; // NaN is dark too
    const float encoded =
        clamped <= 0.0031308f ? clamped * 12.92f : 1.055f * std::pow(clamped, 1.0f / 2.4f) - 0.055f;
    return uchar(std::lround(encoded * 255.0f));
}

// The first image of the file (a PSD's flattened composite, a DDS's full-size level) as 8-bit RGBA: grey is
// spread to red, green and blue, a missing alpha is opaque. Float images (EXR) hold linear light and are
// shown in sRGB, their colour freed from the alpha that EXR stores premultiplied.
Result<QImage> decodeWithOpenImageIO(const QString &path)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path.toStdString(), &config);
    if (!input)
        return Failure{{}, QString::fromStdString(OIIO::geterror())};
    const OIIO::ImageSpec &layout = input->spec();
    const int channels = std::min(layout.nchannels, 4);
    const bool linear = layout.format.is_floating_point();
    const OIIO::TypeDesc type = linear ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8;
    // The decoded pixels must fit the limit as well as the image shown.
    if (!imageSizeAllowed(layout.width, layout.height) || channels < 1 ||
        qint64(layout.width) * layout.height > maxImageBytes / qint64(channels * type.size()))
        return Failure{{},
                       QStringLiteral("the image's %1 x %2 pixels exceed the limit of %3 megabytes")
                           .arg(layout.width)
                           .arg(layout.height)
                           .arg(maxImageBytes / (1024 * 1024))};
    const std::size_t values = std::size_t(layout.width) * std::size_t(layout.height) * std::size_t(channels);
    std::vector<float> floats(linear ? values : 0);
    std::vector<uchar> bytes(linear ? 0 : values);
    void *data = linear ? static_cast<void *>(floats.data()) : static_cast<void *>(bytes.data());
    // Some readers note a file cut short as an error but still return the pixels they made up.
    if (!input->read_image(0, 0, 0, channels, type, data) || input->has_error())
        return Failure{{}, QString::fromStdString(input->geterror())};
    QImage image(layout.width, layout.height, QImage::Format_RGBA8888);
    if (image.isNull())
        return Failure{{}, QStringLiteral("there is not enough memory for an image of %1 x %2 pixels")
                               .arg(layout.width)
                               .arg(layout.height)};
    const int alpha = channels == 2 || channels == 4 ? channels - 1 : -1;
    for (int y = 0; y < layout.height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < layout.width; ++x) {
            const std::size_t first =
                (std::size_t(y) * std::size_t(layout.width) + std::size_t(x)) * channels;
            uchar *pixel = line + 4 * x;
            if (linear) {
                const float *value = &floats[first];
                const float opacity = alpha < 0             ? 1.0f
                                      : value[alpha] > 0.0f ? std::min(value[alpha], 1.0f)
                                                            : 0.0f;
                for (int c = 0; c < 3; ++c) {
                    const float light = value[channels < 3 ? 0 : c];
                    pixel[c] = linearToSrgb(opacity > 0.0f ? light / opacity : light);
                }
                pixel[3] = uchar(std::lround(opacity * 255.0f));
            } else {
                const uchar *value = &bytes[first];
                for (int c = 0; c < 3; ++c)
                    pixel[c] = value[channels < 3 ? 0 : c];
                pixel[3] = alpha < 0 ? 255 : value[alpha];
            }
        }
    }
    return image;
}

Result<QImage> readWithOpenImageIO(const QString &path)
{
    try {
        return decodeWithOpenImageIO(path);
    } catch (const std::bad_alloc &) {
        return Failure{{}, QStringLiteral("there is not enough memory to read the image")};
    }
}

} // namespace

bool imageSizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= maxImageBytes / 4 / height;
}

Result<QImage> readBackgroundImage(const QString &path)
{
    QImageReader::setAllocationLimit(int(maxImageBytes / (1024 * 1024)));
    // By name: Qt's cursor reader would take a TGA header for its own.
    if (isLibraryFormat(path))
        return readWithOpenImageIO(path);
    QImageReader reader(path);
    const DecoderWarnings warnings;
    QImage image = reader.read();
    if (image.isNull()) {
        QString error = reader.errorString();
        if (!warnings.first().isEmpty())
            error += QStringLiteral(" (%1)").arg(warnings.first());
        return Failure{{}, error};
    }
    if (!warnings.damage().isEmpty())
        return Failure{{}, QStringLiteral("the image is damaged: %1").arg(warnings.damage())};
    return image;
}

} // namespace tarn
