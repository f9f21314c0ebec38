// Feeds arbitrary bytes to the background image reader, as a file in each format it reads: the first byte
// picks the format (PNG, JPEG, TGA, TIFF, OpenEXR, PSD, DDS, by its value modulo 7), the rest is the file.
// The reader must give an image or a failure whose reason is a line or two; the sanitizers catch everything
// else. The seed corpus in corpus-images/ holds a small valid file of each format.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "io/ImageLoading.h"

namespace {

// The folder lives until the process ends: the reader needs a file with the format's suffix.
QTemporaryDir *folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication *const application = new QCoreApplication(*argc, *argv);
    Q_UNUSED(application)
    folder = new QTemporaryDir;
    return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const std::array<const char *, 7> suffixes = {"png", "jpg", "tga", "tif", "exr", "psd", "dds"};
    const QString path = folder->filePath(QStringLiteral("input.") +
                                          QLatin1String(suffixes[data[0] % suffixes.size()]));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1)) != qint64(size - 1))
            std::abort();
    }
    const tarn::Result<QImage> image = tarn::readBackgroundImage(path);
    const bool sound = image.ok() ? !image.value().isNull()
                                  : !image.failure().text.isEmpty() &&
                                        image.failure().text.count(QLatin1Char('\n')) <= 2;
    if (!sound)
        std::abort();
    return 0;
}
