#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include "flowmap/FlowmapOptions.h"
#include "flowmap/Result.h"

namespace tarn {

// How hard a PNG is compressed. Fast (zlib level 1) writes a large map several times sooner, in a bigger file
// with the same pixels: for drafts. Other formats ignore it.
enum class PngCompression
{
    Standard,
    Fast
};

// True when the file name's suffix names PNG, the format that PngCompression applies to.
bool isPngFileName(const QString &path);

// Whether the file's format holds a map of this depth; when not, the failure's text says why, worded for the
// user (a usage error in tarn-bake, a warning in the editor).
Result<Done> checkDepthWritable(const QString &path, FlowmapDepth depth);

// Whether a map may be written to the path: an existing file there (after its symlinks) must be a regular
// file, since replacing a device, a FIFO, a socket or a folder with an image would lose it or fool its
// reader, and it must not be one of the inputs the map is made from (compared as files, so another name or
// a link to an input is caught too). Meant to run before any work; writeImageFile() checks the first part
// again.
Result<Done> checkOutputFile(const QString &path, const QStringList &inputPaths = {});

// Writes the image in the format named by the file's suffix (PNG and JPEG through Qt, TGA, TIFF and OpenEXR
// through OpenImageIO's module, see ImageLibrary.h), at the depth its format carries (see
// flowmapImageFormat(); other formats are 8-bit). A depth the file's format cannot hold is refused as
// checkDepthWritable() refuses it, and a path that is not a regular file as checkOutputFile() refuses it.
// All or nothing: the file appears, or replaces an existing one (through a symlink, the file it names), only
// once the whole image has been encoded and stored; on failure an existing file stays as it was, and the
// failure's text is the writer's own reason.
Result<Done> writeImageFile(const QImage &image, const QString &path,
                            PngCompression compression = PngCompression::Standard);

} // namespace tarn
