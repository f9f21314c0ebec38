/*
 * Runs the work with QtConcurrent and spins a local event loop until the future's watcher reports
 * that it has finished. A 50 ms timer polls the shared progress object and drives both the dialog
 * and the status bar.
 */
#include "app/BackgroundComputation.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace tarn {

namespace {

constexpr int dialogDelayMs = 500;
constexpr int pollMs = 50;
// The dialog counts to 1000, and the status bar divides by 10 for whole percent: a fraction of
// 0.4567 gives 456, shown as 45 %.
constexpr int steps = 1000;

} // namespace

Result<QImage> runInBackground(QWidget *parent, QStatusBar *statusBar, const QString &label,
                              FlowmapProgress &progress, const std::function<Result<QImage>()> &work)
{
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, steps, parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(dialogDelayMs);
    // Reaching the maximum neither resets nor closes the dialog; it goes when the function
    // returns.
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&progress] { progress.cancel(); });

    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        const int done = int(progress.fraction() * steps);
        dialog.setValue(done);
        if (statusBar)
            statusBar->showMessage(QStringLiteral("%1 %2 %").arg(label).arg(done / (steps / 100)));
    });

    QFutureWatcher<Result<QImage>> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<Result<QImage>>::finished, &loop, &QEventLoop::quit);
    dialog.setValue(0);
    poll.start();
    watcher.setFuture(QtConcurrent::run(work));
    // Work that has already finished needs no loop.
    if (!watcher.isFinished())
        loop.exec();
    poll.stop();
    if (statusBar)
        statusBar->clearMessage();
    // A cancelled run is reported only through the Result that the work itself returns.
    return watcher.result();
}

} // namespace tarn
