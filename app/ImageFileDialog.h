#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include "flowmap/FlowmapOptions.h"

namespace tarn {

// The editor's file dialogs. startPath is where the dialog opens: a folder, or a file whose name it suggests
// (an empty string leaves the dialog's default). A save dialog asks before an existing file is replaced, and
// gives a name typed without a suffix the default one. Each returns an empty string when cancelled.

// Asks for a file under one name filter, such as "Flow field (*.ff)".
QString askFileName(QWidget *parent, const QString &caption, const QString &filter,
                    QFileDialog::AcceptMode mode, const QString &startPath, const QString &defaultSuffix);

// Asks for an image file to open, under the filter "All supported images", then "Images (*.png; *.jpg)" and
// each other format (TGA, TIFF, OpenEXR, Photoshop and DDS). That second text separates its patterns with
// "; ", which the file dialog would read as a pattern "*.png;" matching nothing; the dialog keeps showing the
// text while its file list offers PNG and JPEG files (.png, .jpg, .jpeg, in either case). Every image filter
// offers its files whatever their case.
QString askImageFileName(QWidget *parent, const QString &caption, const QString &startPath = QString());

// One type of file an export writes: a format at one depth, as the export dialog lists them.
struct ExportFileType
{
    QString filter;       // the dialog's name filter, such as "PNG 16-bit (*.png)"
    QStringList suffixes; // the first is the one a name gets
    FlowmapDepth depth;
};
const QVector<ExportFileType> &exportFileTypes();

struct ExportFileChoice
{
    QString path;
    FlowmapDepth depth;
};

// Asks where to export a map, listing each format at each depth it holds; the type first chosen is the one
// of startPath's suffix at the given depth, else the first at that depth. Choosing a type gives the file
// name its suffix. A name with one of the chosen type's suffixes takes its depth; a name with another
// suffix keeps the given depth (which its format may refuse); a name without a suffix takes the type's.
// Cancelled, the path is empty.
ExportFileChoice askExportFile(QWidget *parent, const QString &caption, const QString &startPath,
                               FlowmapDepth depth);

// The name with ".suffix" added when it has no suffix of its own.
QString withDefaultSuffix(const QString &path, const QString &suffix);

} // namespace tarn
