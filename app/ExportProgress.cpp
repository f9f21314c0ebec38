/*
 * Drives the export's row in the status bar. begin() names the work, restarts the clock and shows
 * the row. setFraction() turns the computed share into the bar's value and a label with the
 * percentage and, once timeLeft() has enough to go on, the estimated time left. end() hides the
 * row again. The Cancel button only re-emits cancelRequested; stopping the work is up to whoever
 * listens.
 */
#include "app/ExportProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

// The bar counts in thousandths, finer than the label's whole percent: 0.4567 sets it to 456 and
// the label to 45 %.
constexpr int progressSteps = 1000;
// Before this, and before this share of the work, a guess at the time left jumps about too much to help.
constexpr qint64 firstEstimateMs = 1000;
constexpr double firstEstimateFraction = 0.01;

} // namespace

ExportProgress::ExportProgress(QWidget *parent)
    : QWidget(parent), label(new QLabel(this)), bar(new QProgressBar(this)),
      cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("exportProgress"));
    label->setObjectName(QStringLiteral("exportProgressLabel"));
    bar->setObjectName(QStringLiteral("exportProgressBar"));
    cancelButton->setObjectName(QStringLiteral("cancelExportButton"));
    cancelButton->setToolTip(QStringLiteral("Stop the export; nothing is written"));
    // A click must not take the focus from the canvas, where the user goes on editing.
    cancelButton->setFocusPolicy(Qt::NoFocus);
    bar->setMaximumWidth(120);
    bar->setTextVisible(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(bar);
    row->addWidget(cancelButton);
    connect(cancelButton, &QPushButton::clicked, this, &ExportProgress::cancelRequested);
    hide();
}

void ExportProgress::begin(const QString &what)
{
    work = what;
    clock.start();
    cancelButton->setEnabled(true);
    setFraction(0);
    show();
}

void ExportProgress::setFraction(double fraction)
{
    // A busy bar (range 0 to 0) is shown for both ends: at 0 or below nothing has been reported
    // yet, and at 1 or above the map is done and the file is being written.
    if (fraction <= 0 || fraction >= 1) {
        bar->setRange(0, 0); // busy
        label->setText(fraction >= 1 ? QStringLiteral("%1: writing the file").arg(work) : work);
        return;
    }
    bar->setRange(0, progressSteps);
    bar->setValue(int(fraction * progressSteps));
    QString text = QStringLiteral("%1: %2 %").arg(work).arg(int(fraction * 100));
    const QString left = timeLeft(clock.elapsed(), fraction);
    if (!left.isEmpty())
        text += QStringLiteral(", ") + left;
    label->setText(text);
}

void ExportProgress::end()
{
    hide();
    work.clear();
}

QString ExportProgress::text() const
{
    return label->text();
}

QString ExportProgress::timeLeft(qint64 elapsedMs, double fraction)
{
    if (elapsedMs < firstEstimateMs || fraction < firstEstimateFraction || fraction >= 1)
        return QString();
    // Assumes the rate so far holds: 2000 ms to reach 0.25 leaves 2 x 0.75 / 0.25 = 6 s.
    const double seconds = double(elapsedMs) / 1000 * (1 - fraction) / fraction;
    if (seconds < 60)
        return QStringLiteral("about %1 s left").arg(std::max(1, int(std::ceil(seconds))));
    // From a minute on, the estimate is rounded to whole minutes: 89.6 s gives 1 min, and 3590 s
    // gives 60 min, shown as "1 h 0 min".
    const int minutes = int(std::lround(seconds / 60));
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}
