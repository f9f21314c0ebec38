/*
 * Reads and writes flow field files as headerless 32-byte big-endian records. readFlowField pulls
 * the device through a fixed buffer, turns each whole record into an arrow or counts it as
 * skipped, and carries a partial record's bytes over to the next read; loadFlowFieldFile only
 * opens the file and hands it over. writeFlowField relies on QDataStream's default big-endian
 * doubles to give the same layout, and saveFlowFieldFile wraps it in a QSaveFile so the target
 * changes only on commit.
 */
#include "io/FlowFieldFile.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <new>

namespace tarn {

namespace {

// A stream that has nothing for this long is taken as stalled.
constexpr int streamWaitMs = 30000;
// 4096 records of 32 bytes make a 128 KiB buffer that never grows, so reading costs no memory
// beyond the arrows themselves.
constexpr qint64 chunkRecords = 4096;

// Reads eight big-endian bytes as the bits of an IEEE double; memcpy moves the bits without
// breaking aliasing rules.
double bigEndianDouble(const char *bytes)
{
    const quint64 bits = qFromBigEndian<quint64>(bytes);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString tooManyRecordsText()
{
    return QStringLiteral("the file holds more than %L1 arrows, the most Tarn reads")
        .arg(maxFlowFieldRecords);
}

// Bytes 0-15 are the start and bytes 16-31 the end. A record with any NaN or infinity is counted
// rather than appended, so later records still load.
void appendRecord(const char *record, FlowFieldContent &result)
{
    const double start[2] = {bigEndianDouble(record), bigEndianDouble(record + 8)};
    const double end[2] = {bigEndianDouble(record + 16), bigEndianDouble(record + 24)};
    if (std::isfinite(start[0]) && std::isfinite(start[1]) && std::isfinite(end[0]) && std::isfinite(end[1]))
        result.arrows.append(FlowArrow{{start[0], start[1]}, {end[0], end[1]}});
    else
        ++result.skippedRecords;
}

} // namespace

Result<FlowFieldContent> readFlowField(QIODevice &device)
{
    // Nothing is handed out unless the whole stream was read.
    FlowFieldContent read;
    try {
        // A seekable device's size is known up front, so a file that is too large fails before any
        // read. For example, 100 bytes left reserve 3 arrows, since the division drops the 4-byte
        // tail.
        if (!device.isSequential()) {
            const qint64 records = (device.size() - device.pos()) / flowFieldRecordSize;
            if (records > maxFlowFieldRecords)
                return Failure{{}, tooManyRecordsText()};
            read.arrows.reserve(records);
        }
        // A read may stop anywhere, even inside a record: the bytes of an unfinished record wait in front of
        // the chunk for the rest of it.
        QByteArray chunk(chunkRecords * flowFieldRecordSize, Qt::Uninitialized);
        qint64 held = 0;
        qint64 records = 0;
        for (;;) {
            const qint64 got = device.read(chunk.data() + held, chunk.size() - held);
            if (got < 0)
                return Failure{{}, device.errorString()};
            // No bytes now: a stream waits up to streamWaitMs for more, while a file is at its
            // end.
            if (got == 0) {
                if (device.isSequential() && device.waitForReadyRead(streamWaitMs))
                    continue;
                break;
            }
            held += got;
            // For example, 20 held bytes plus 50 read make 70: two records (64 bytes) are decoded
            // and 6 bytes move to the front.
            const qint64 whole = held / flowFieldRecordSize;
            records += whole;
            // Checked before decoding, so an endless stream stops at the limit, not when memory
            // runs out.
            if (records > maxFlowFieldRecords)
                return Failure{{}, tooManyRecordsText()};
            for (qint64 k = 0; k < whole; ++k)
                appendRecord(chunk.constData() + k * flowFieldRecordSize, read);
            held -= whole * flowFieldRecordSize;
            // memmove, because the remaining bytes may lie on top of the front of the buffer.
            std::memmove(chunk.data(), chunk.constData() + whole * flowFieldRecordSize, std::size_t(held));
        }
        // Bytes left at the end are a cut-off record, counted once as skipped.
        if (held > 0)
            ++read.skippedRecords;
    } catch (const std::bad_alloc &) {
        // Raised by the buffer, the reservation or an append.
        return Failure{{}, QStringLiteral("there is not enough memory for its arrows")};
    }
    return read;
}

bool writeFlowField(QIODevice &device, const QVector<FlowArrow> &arrows)
{
    QDataStream stream(&device);
    for (const FlowArrow &arrow : arrows)
        stream << arrow.start << arrow.end;
    // The stream's status turns bad at the first failed write and stays bad, so one check covers
    // every arrow.
    return stream.status() == QDataStream::Ok;
}

Result<FlowFieldContent> loadFlowFieldFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{{}, file.errorString()};
    return readFlowField(file);
}

Result<Done> saveFlowFieldFile(const QString &path, const QVector<FlowArrow> &arrows)
{
    // QSaveFile writes to a temporary file and renames it over the target only at commit. Any
    // earlier failure leaves the old file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !writeFlowField(file, arrows) || !file.commit())
        return Failure{{}, file.errorString()};
    return Done();
}

QString companionFlowFieldPath(const QString &imagePath)
{
    const QFileInfo info(imagePath);
    // baseName stops at the first dot, so /a/river.v2.png gives /a/river.ff.
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QLatin1String(".ff");
}

} // namespace tarn
