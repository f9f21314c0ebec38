#pragma once

#include "support/DeepMaps.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <OpenImageIO/imageio.h>

#include <memory>
#include <vector>

namespace tarntest {

// An image file as OpenImageIO's reader finds it: the stored type ("uint8", "uint16", "half", "float"), the
// channels' names, and every pixel's four channels in the stored type's own units (levels for integers,
// values for floats), row by row. Empty, with the reader's words, when the file cannot be read.
struct StoredImage
{
    QString error;
    QString type;
    QSize size;
    QStringList channelNames;
    std::vector<float> channels;
};

inline StoredImage readStoredImage(const QString &path)
{
    StoredImage stored;
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path.toStdString());
    if (!input) {
        stored.error = QString::fromStdString(OIIO::geterror());
        return stored;
    }
    const OIIO::ImageSpec &spec = input->spec();
    stored.type = QString::fromLatin1(spec.format.c_str());
    stored.size = QSize(spec.width, spec.height);
    for (const std::string &name : spec.channelnames)
        stored.channelNames.append(QString::fromStdString(name));
    if (spec.nchannels != 4) {
        stored.error = QStringLiteral("%1 channels").arg(spec.nchannels);
        return stored;
    }
    stored.channels.resize(std::size_t(spec.width) * std::size_t(spec.height) * 4);
    bool read = false;
    if (spec.format == OIIO::TypeDesc::HALF || spec.format == OIIO::TypeDesc::FLOAT) {
        read = input->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, stored.channels.data());
    } else {
        std::vector<unsigned short> levels(stored.channels.size());
        read = input->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT16, levels.data());
        // OpenImageIO scales 8-bit levels up by 257 when it reads them as 16 bits.
        const float scale = spec.format == OIIO::TypeDesc::UINT8 ? 257.0f : 1.0f;
        for (std::size_t k = 0; k < levels.size(); ++k)
            stored.channels[k] = float(levels[k]) / scale;
    }
    if (!read)
        stored.error = QString::fromStdString(input->geterror());
    return stored;
}

// The four channels of every pixel as a map holds them, row by row, in the units readStoredImage() gives.
inline std::vector<float> allMapChannels(const QImage &image)
{
    std::vector<float> values;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            for (double value : mapChannels(image, x, y))
                values.push_back(float(value));
        }
    }
    return values;
}

} // namespace tarntest
