#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "flowmap/Result.h"

// OpenImageIO, and the few hundred libraries it brings, load only when a file in one of its formats is read
// or written: it lives in a module of its own (the tarn-oiio target), opened the first time it is needed, so
// that a program that never touches such a file does not pay for it at start-up.
namespace tarn {

// What the module does. Nothing throws out of it: its failures are in the user's words.
class ImageLibrary
{
public:
    // How each channel is stored in a written file.
    enum class SampleType
    {
        UInt8,
        UInt16,
        Half,
        Float
    };

    // The file's first image (a PSD's flattened composite, a DDS's full-size level) as 8-bit RGBA, within
    // maxImageBytes: grey is spread to red, green and blue, a missing alpha is opaque, and float images
    // (EXR) hold linear light, shown in sRGB.
    virtual Result<QImage> read(const QString &path) const = 0;
    // The image's four channels R, G, B, A, stored as the type, in the format that the file name's suffix
    // names. An 8-bit image is Format_RGBA8888; a deeper one holds its channels in that order as the type.
    virtual Result<QByteArray> encode(const QImage &rgba, SampleType type, const QString &fileName) const = 0;

protected:
    ~ImageLibrary() = default;
};

// A decoder's or encoder's reason as a message box can show it: a library may give one line for each strip
// of a damaged file, thousands in all, so only the first lines are kept and the rest counted; a reason left
// empty becomes whenSilent.
QString briefReason(const QString &reason, const QString &whenSilent);

// The module's library, loaded by the first call from any thread. A module that cannot be loaded gives a
// failure that starts with need (for example "reading TGA images") and says why.
Result<const ImageLibrary *> imageLibrary(const QString &need);

} // namespace tarn

// The module exports one function, by this name, that gives its library.
#define TARN_IMAGE_LIBRARY_ENTRY tarnImageLibraryV1
using TarnImageLibraryEntry = const tarn::ImageLibrary *(*)();
