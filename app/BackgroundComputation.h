#pragma once

#include <QString>

#include <functional>

#include "flowmap/FlowmapProgress.h"
#include "flowmap/FlowmapImage.h"
#include "flowmap/Result.h"

class QStatusBar;
class QWidget;

namespace tarn {

// Runs work on a worker thread and returns its result, while the calling (GUI) thread keeps processing
// events: the window repaints, timers fire. Work that lasts longer than half a second gets a window-modal
// progress dialog that follows progress and whose Cancel asks the work to stop through progress; the status
// bar, if given, shows the label and the share done meanwhile.
Result<QImage> runInBackground(QWidget *parent, QStatusBar *statusBar, const QString &label,
                              FlowmapProgress &progress, const std::function<Result<QImage>()> &work);

} // namespace tarn
