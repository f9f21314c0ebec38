#pragma once

#include <QString>
#include <QVector>

#include "flowmap/FlowSample.h"
#include "flowmap/Result.h"

class QIODevice;

// The flow field file: one 32-byte record per arrow, no header. Each record is the start x, start y, end x
// and end y as big-endian IEEE doubles, which is what a default QDataStream writes for two QPointF values.
namespace tarn {

constexpr int flowFieldRecordSize = 32;

// The most records a flow field file may hold (320 MB): reading refuses larger files, and endless streams,
// before their arrows could fill the memory.
constexpr qint64 maxFlowFieldRecords = 10'000'000;

struct FlowFieldContent
{
    QVector<FlowArrow> arrows; // every whole record whose four numbers are finite, in file order
    int skippedRecords = 0;    // records left out: non-finite numbers, or a cut-off record at the end
};

// Reads records from the device's current position to its end, in chunks, so that pipes and other streams
// give the same arrows as regular files. Fails, with the reason as its text, on a read error, past
// maxFlowFieldRecords, or when the memory for the arrows cannot be had.
Result<FlowFieldContent> readFlowField(QIODevice &device);
bool writeFlowField(QIODevice &device, const QVector<FlowArrow> &arrows);

// Opens, reads and closes the file; a failure's text is the reason.
Result<FlowFieldContent> loadFlowFieldFile(const QString &path);
// Writes the whole file or nothing: a failed or interrupted save leaves an existing file as it was.
Result<Done> saveFlowFieldFile(const QString &path, const QVector<FlowArrow> &arrows);

// The flow field file that belongs to an image: same folder, the file name up to its first ".", then ".ff".
QString companionFlowFieldPath(const QString &imagePath);

} // namespace tarn
