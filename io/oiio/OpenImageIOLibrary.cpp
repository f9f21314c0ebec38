// The tarn-oiio module: the image formats that OpenImageIO reads and writes for Tarn (see io/ImageLibrary.h).

#include "io/ImageLibrary.h"
#include "io/ImageLoading.h"

#include <QFile>
#include <QtEndian>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace tarn {

namespace {

// The 8-bit sRGB level of a linear value, as a display shows an EXR's light.
uchar linearToSrgb(float linear)
{
    const float clamped = linear > 0.0f ? std::min(linear, 1.0f) : 0.0f; // NaN is dark too
    const float encoded =
        clamped <= 0.0031308f ? clamped * 12.92f : 1.055f * std::pow(clamped, 1.0f / 2.4f) - 0.055f;
    return uchar(std::lround(encoded * 255.0f));
}

QString readingNeedsMemoryText()
{
    return QStringLiteral("there is not enough memory to read the image");
}

QString writingNeedsMemoryText()
{
    return QStringLiteral("there is not enough memory to write the image");
}

// OpenImageIO and the format libraries under it report some failed allocations in their error text rather
// than by throwing: those say so in plain words, as a thrown one does.
Failure libraryFailure(const std::string &error, const QString &outOfMemory)
{
    const QString text = QString::fromStdString(error);
    for (const char *noMemory : {"out of memory", "not enough memory", "bad_alloc", "cannot allocate",
                                 "failed to allocate", "allocation failed"}) {
        if (text.contains(QLatin1String(noMemory), Qt::CaseInsensitive))
            return Failure{{}, outOfMemory};
    }
    return Failure{{}, text};
}

// The fewest bytes in which the format can store the pixels of a width x height image, at its best
// compression: a header claiming more than its file holds is refused before anything is allocated for them.
qint64 fewestPixelBytes(const std::string &formatName, qint64 width, qint64 height)
{
    const auto blocks = [](qint64 count, qint64 size) { return (count + size - 1) / size; };
    // BC1 and BC4 take 8 bytes for 4 x 4 pixels; every other encoding takes more.
    if (formatName == "dds")
        return blocks(width, 4) * blocks(height, 4) * 8;
    // A run-length packet takes at least 2 bytes for at most 128 pixels.
    if (formatName == "targa")
        return blocks(width * height, 128) * 2;
    // Each row of the flattened image's channels is packed apart, 2 bytes at least for at most 128 bytes, and
    // a row holds at least a bit a pixel.
    if (formatName == "psd")
        return height * blocks(blocks(width, 8), 128) * 2;
    return 0;
}

// Faults of a DDS header that OpenImageIO's reader (2.4) does not catch and would not survive, as the words
// that finish "its header ...", or empty when the header is sound or the file is no DDS:
// - an uncompressed DDS keeps each channel in the bits of its mask, and the reader never finishes on a
//   channel whose mask is empty;
// - the reader steps over every mipmap level of the faces before the one it reads, so a cube map that
//   claims billions of levels takes minutes; no image has more levels than halvings of its longer side.
QString ddsHeaderFault(const QString &path)
{
    QFile file(path);
    constexpr int headerBytes = 116;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(headerBytes);
    if (header.size() < headerBytes || !header.startsWith("DDS "))
        return {};
    const auto field = [&header](int offset) {
        return qFromLittleEndian<quint32>(header.constData() + offset);
    };
    const quint32 height = field(12), width = field(16), levels = field(28);
    constexpr quint32 hasMipmaps = 0x400000;
    int mostLevels = 1;
    for (quint32 side = std::max(width, height); side > 1; side /= 2)
        ++mostLevels;
    if ((field(108) & hasMipmaps) && levels > quint32(mostLevels))
        return QStringLiteral("claims %1 mipmap levels, more than a %2 x %3 image can have")
            .arg(levels)
            .arg(width)
            .arg(height);
    constexpr quint32 alphaPixels = 0x1, alphaOnly = 0x2, fourCC = 0x4, rgb = 0x40, yuv = 0x200,
                      luminance = 0x20000;
    const quint32 flags = field(80);
    if (flags & fourCC)
        return {};
    const quint32 red = field(92), green = field(96), blue = field(100), alpha = field(104);
    const auto noBits = [](const char *channel) {
        return QStringLiteral("gives the %1 channel no bits").arg(QLatin1String(channel));
    };
    if ((flags & (rgb | yuv | luminance)) && red == 0)
        return noBits("red");
    if ((flags & (rgb | yuv)) && green == 0)
        return noBits("green");
    if ((flags & (rgb | yuv)) && blue == 0)
        return noBits("blue");
    if ((flags & (alphaPixels | alphaOnly)) && alpha == 0)
        return noBits("alpha");
    return {};
}

// Faults of a PSD header that OpenImageIO's reader (2.4) would not survive, as the words that finish "its
// ...", or empty when the header is sound or the file is no PSD:
// - RGB and CMYK colour keep a channel for each component, and the reader reads them all, however few
//   channels the header names;
// - the header is followed by three sections, each led by its length: colour mode data, image resources,
//   and layers with their masks (a length of 8 bytes in a PSB); the reader allocates a section's length
//   before reading it, so a section longer than the rest of the file is refused first.
QString psdFault(const QString &path)
{
    QFile file(path);
    constexpr qint64 headerBytes = 26;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(headerBytes);
    if (header.size() < headerBytes || !header.startsWith("8BPS"))
        return {};
    const quint16 channels = qFromBigEndian<quint16>(header.constData() + 12);
    constexpr quint16 rgbMode = 3, cmykMode = 4;
    const quint16 colourMode = qFromBigEndian<quint16>(header.constData() + 24);
    const auto tooFewChannels = [channels](const char *colour, int needed) {
        return QStringLiteral("header names %1 channels, fewer than the %2 of %3 colour")
            .arg(channels)
            .arg(needed)
            .arg(QLatin1String(colour));
    };
    if (colourMode == rgbMode && channels < 3)
        return tooFewChannels("RGB", 3);
    if (colourMode == cmykMode && channels < 4)
        return tooFewChannels("CMYK", 4);
    const bool large = qFromBigEndian<quint16>(header.constData() + 4) == 2;
    const char *const names[] = {"colour mode data", "image resources", "layers and masks"};
    const auto beyondFile = [&names](int section) {
        return QStringLiteral("%1 section runs past the end of the file").arg(QLatin1String(names[section]));
    };
    qint64 at = headerBytes;
    for (int section = 0; section < 3; ++section) {
        const int lengthBytes = large && section == 2 ? 8 : 4;
        if (!file.seek(at))
            return beyondFile(section);
        const QByteArray field = file.read(lengthBytes);
        if (field.size() < lengthBytes)
            return beyondFile(section);
        const quint64 length = lengthBytes == 8 ? qFromBigEndian<quint64>(field.constData())
                                                : qFromBigEndian<quint32>(field.constData());
        at += lengthBytes;
        if (length > quint64(file.size() - at))
            return beyondFile(section);
        at += qint64(length);
    }
    return {};
}

// EXR files store colour premultiplied by alpha; the image shown holds it freed from the alpha.
Result<QImage> decode(const QString &path)
{
    const QString psdDamage = psdFault(path);
    if (!psdDamage.isEmpty())
        return Failure{{}, QStringLiteral("the file is damaged: its %1").arg(psdDamage)};
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path.toStdString(), &config);
    if (!input)
        return libraryFailure(OIIO::geterror(), readingNeedsMemoryText());
    const OIIO::ImageSpec &layout = input->spec();
    const int channels = std::min(layout.nchannels, 4);
    const bool linear = layout.format.is_floating_point();
    const OIIO::TypeDesc type = linear ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8;
    // The decoded pixels must fit the limit as well as the image shown, and so must the file's own pixels,
    // which the reader decodes with every channel the header names before the first four are kept. It
    // decodes a whole chunk of rows at once, up to 256 in an OpenEXR file, however few rows the image has.
    const int rowsDecoded =
        input->format_name() == std::string("openexr") ? std::max(layout.height, 256) : layout.height;
    const qint64 pixelBytes = std::max(qint64(channels * type.size()), qint64(layout.pixel_bytes(true)));
    if (!imageSizeAllowed(layout.width, layout.height) || channels < 1 ||
        qint64(layout.width) * rowsDecoded > maxImageBytes / pixelBytes)
        return Failure{{},
                       QStringLiteral("the image's %1 x %2 pixels exceed the limit of %3 megabytes")
                           .arg(layout.width)
                           .arg(layout.height)
                           .arg(maxImageBytes / (1024 * 1024))};
    const qint64 fileBytes = qint64(OIIO::Filesystem::file_size(path.toStdString()));
    if (fewestPixelBytes(input->format_name(), layout.width, layout.height) > fileBytes)
        return Failure{{}, QStringLiteral("the file is damaged: its header claims %1 x %2 pixels, more than "
                                          "its %L3 bytes can hold")
                               .arg(layout.width)
                               .arg(layout.height)
                               .arg(fileBytes)};
    const QString headerFault = input->format_name() == std::string("dds") ? ddsHeaderFault(path) : QString();
    if (!headerFault.isEmpty())
        return Failure{{}, QStringLiteral("the file is damaged: its header %1").arg(headerFault)};
    const std::size_t values = std::size_t(layout.width) * std::size_t(layout.height) * std::size_t(channels);
    std::vector<float> floats(linear ? values : 0);
    std::vector<uchar> bytes(linear ? 0 : values);
    void *data = linear ? static_cast<void *>(floats.data()) : static_cast<void *>(bytes.data());
    // Some readers note a file cut short as an error but still return the pixels they made up.
    if (!input->read_image(0, 0, 0, channels, type, data) || input->has_error())
        return libraryFailure(input->geterror(), readingNeedsMemoryText());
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

OIIO::TypeDesc typeDesc(ImageLibrary::SampleType type)
{
    switch (type) {
    case ImageLibrary::SampleType::UInt8:
        break;
    case ImageLibrary::SampleType::UInt16:
        return OIIO::TypeDesc::UINT16;
    case ImageLibrary::SampleType::Half:
        return OIIO::TypeDesc::HALF;
    case ImageLibrary::SampleType::Float:
        return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::UINT8;
}

// EXR files are marked linear: they hold the unquantised values that shaders decode with 2c - 1.
Result<QByteArray> encodeImage(const QImage &rgba, ImageLibrary::SampleType sampleType,
                               const QString &fileName)
{
    const OIIO::TypeDesc type = typeDesc(sampleType);
    const std::string name = fileName.toStdString();
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(name);
    if (!output)
        return libraryFailure(OIIO::geterror(), writingNeedsMemoryText());
    OIIO::ImageSpec layout(rgba.width(), rgba.height(), 4, type);
    // Qt's RGBA8888 holds colour unassociated with alpha, as TGA, PNG and TIFF store it.
    layout.attribute("oiio:UnassociatedAlpha", 1);
    if (type.is_floating_point())
        layout.attribute("oiio:ColorSpace", "Linear");
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    const bool written = output->set_ioproxy(&memory) && output->open(name, layout) &&
                         output->write_image(type, rgba.constBits(), OIIO::AutoStride, rgba.bytesPerLine()) &&
                         output->close();
    if (!written)
        return libraryFailure(output->geterror(), writingNeedsMemoryText());
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// What OpenImageIO throws stays here, as a failure.
template <typename T, typename Work>
Result<T> withoutExceptions(const QString &outOfMemory, Work work)
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return Failure{{}, outOfMemory};
    } catch (const std::exception &exception) {
        return Failure{
            {}, QStringLiteral("OpenImageIO failed: %1").arg(QString::fromLocal8Bit(exception.what()))};
    }
}

class OpenImageIOLibrary final : public ImageLibrary
{
public:
    Result<QImage> read(const QString &path) const override
    {
        return withoutExceptions<QImage>(readingNeedsMemoryText(), [&] { return decode(path); });
    }

    Result<QByteArray> encode(const QImage &rgba, SampleType type, const QString &fileName) const override
    {
        return withoutExceptions<QByteArray>(writingNeedsMemoryText(),
                                             [&] { return encodeImage(rgba, type, fileName); });
    }
};

} // namespace

} // namespace tarn

extern "C" Q_DECL_EXPORT const tarn::ImageLibrary *TARN_IMAGE_LIBRARY_ENTRY()
{
    static const tarn::OpenImageIOLibrary library;
    return &library;
}
