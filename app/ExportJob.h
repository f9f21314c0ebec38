#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>

#include "flowmap/FlowmapMethods.h"
#include "io/ImageWriting.h"

namespace tarn {

class OffscreenRasteriser;

// What one export makes and where it goes. The arrows and the background's size are a copy taken when the
// export starts: edits made while it runs go to the document, not to this export.
struct ExportRequest
{
    FlowmapMethod method = FlowmapMethod::Natural;
    QVector<FlowArrow> arrows;
    QSize backgroundSize;
    FlowmapOptions options;
    QString path;
    PngCompression compression = PngCompression::Standard;
    QStringList inputPaths; // the files the map is made from, which it must not replace
};

// One export: computes the map and writes its file on a worker thread, so the GUI thread never waits for
// it. It says how far it has got, can be cancelled, and ends with one report: Done once the file is written,
// Cancelled with nothing written, or a failure in the user's words, whatever went wrong on the worker. The
// file is written only when the whole map was computed; an existing file stays as it was unless replaced
// whole. The linear method renders with the rasteriser given, which the job keeps alive while it runs.
class ExportJob : public QObject
{
    Q_OBJECT

public:
    ExportJob(ExportRequest request, std::shared_ptr<OffscreenRasteriser> rasteriser,
              QObject *parent = nullptr);
    // Cancels the work and waits for the worker to stop.
    ~ExportJob() override;

    const ExportRequest &request() const { return requested; }
    void start();
    // Asks the worker to stop; finished() still follows, with Cancelled unless the file was being written.
    void cancel();

    static constexpr int progressIntervalMs = 50;

signals:
    // The finished share of the work, from 0 to 1, every progressIntervalMs while the job runs.
    void progressed(double fraction);
    void finished(const tarn::Result<tarn::Done> &result);

private:
    void done();

    const ExportRequest requested;
    const std::shared_ptr<OffscreenRasteriser> rasteriser;
    FlowmapProgress progress;
    QFutureWatcher<Result<Done>> watcher;
    QTimer poll;
};

} // namespace tarn
