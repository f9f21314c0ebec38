/*
 * Runs one flowmap export off the GUI thread. start() hands exportFlowmap to QtConcurrent::run,
 * wrapped in resultCatchingFailures under the export's title, and a QFutureWatcher passes the
 * result to done() on the job's own thread, which emits finished(). While the worker runs, a timer
 * polls the shared FlowmapProgress and passes its fraction on as progressed(). cancel() and the
 * destructor only raise that progress's cancel flag; the computation and exportFlowmap itself read
 * it.
 */
#include "app/ExportJob.h"

#include <QtConcurrent/QtConcurrentRun>

#include "app/WorkerFailures.h"

namespace tarn {

namespace {

const QString exportTitle = QStringLiteral("Save flowmap");

// The export itself, on the worker thread.
Result<Done> exportFlowmap(const ExportRequest &request, OffscreenRasteriser *rasteriser,
                           FlowmapProgress &progress)
{
    // Deeper maps need a format made for them; 8-bit ones go wherever they always went. Refused before any
    // work is done.
    if (request.options.depth != FlowmapDepth::Bits8) {
        const Result<Done> writable = checkDepthWritable(request.path, request.options.depth);
        if (!writable.ok())
            return Failure{exportTitle, QStringLiteral("%1\nNothing was written. Choose another depth in "
                                                       "Export Options, or another file type.")
                                            .arg(writable.failure().text)};
    }
    // The input paths go along so that a map path naming one of the files the map is made from is
    // refused before anything is computed.
    const Result<Done> outputFile = checkOutputFile(request.path, request.inputPaths);
    if (!outputFile.ok())
        return Failure{exportTitle,
                       QStringLiteral("Could not write the flow map to %1: %2\nNothing was written. "
                                      "Choose another file.")
                                        .arg(request.path, outputFile.failure().text)};
    // The progress is passed by pointer so the method can both report its fraction, which the poll
    // timer reads from the GUI thread, and see a cancel.
    const Result<QImage> map = computeFlowmap(request.method, request.arrows, request.backgroundSize,
                                              rasteriser, &progress, request.options);
    // A method's refusal speaks under the name the export menu gives the method.
    if (map.wasCancelled())
        return Cancelled();
    // Cancelled is tested before ok(), so a computation stopped by the user ends as Cancelled and
    // not as a failure message.
    if (!map.ok())
        return Failure{methodInfo(request.method).menuText, map.failure().text};
    // A cancel that arrives after the map is complete still stops the export here, with nothing
    // written; once writeImageFile has begun, a cancel no longer keeps the file from being
    // written.
    if (progress.isCancelled())
        return Cancelled();
    const Result<Done> written = writeImageFile(map.value(), request.path, request.compression);
    if (!written.ok())
        return Failure{exportTitle, QStringLiteral("Could not write the flow map to %1.\n"
                                                   "Check that the folder exists and can be written to, and "
                                                   "that the name ends in .png or .jpg.\n%2")
                                        .arg(request.path, written.failure().text)};
    return Done();
}

} // namespace

ExportJob::ExportJob(ExportRequest request, std::shared_ptr<OffscreenRasteriser> linearRasteriser,
                     QObject *parent)
    : QObject(parent), requested(std::move(request)), rasteriser(std::move(linearRasteriser))
{
    // At 50 ms the bar and label update about twenty times a second.
    poll.setInterval(progressIntervalMs);
    connect(&poll, &QTimer::timeout, this, [this] { emit progressed(progress.fraction()); });
    connect(&watcher, &QFutureWatcher<Result<Done>>::finished, this, &ExportJob::done);
}

ExportJob::~ExportJob()
{
    progress.cancel();
    // The worker's lambdas capture this and read requested, rasteriser and progress, so the job
    // must outlive the worker; waiting here makes deleting a running job wait until the worker
    // returns.
    watcher.waitForFinished();
}

void ExportJob::start()
{
    poll.start();
    watcher.setFuture(QtConcurrent::run([this] {
        return resultCatchingFailures<Done>(
            exportTitle, [this] { return exportFlowmap(requested, rasteriser.get(), progress); });
    }));
}

void ExportJob::cancel()
{
    progress.cancel();
}

void ExportJob::done()
{
    // Stopping the timer first means no further progressed() is emitted after finished().
    poll.stop();
    emit finished(watcher.result());
}

} // namespace tarn
