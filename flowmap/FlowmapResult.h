#pragma once

#include <QImage>
#include <QString>

#include <utility>

namespace tarn {

// What a flow map generator gives back: the map, or the reason there is none, worded for the user. The
// generators never show anything themselves: the window puts the reason in a warning box, the baker prints
// it.
struct FlowmapResult
{
    QImage image;
    QString errorTitle; // empty on success
    QString errorText;
    bool wasCancelled = false; // stopped on request: no map and nothing to report

    bool ok() const { return errorTitle.isEmpty() && !wasCancelled; }

    static FlowmapResult success(QImage image) { return FlowmapResult{std::move(image), {}, {}, false}; }
    static FlowmapResult failure(QString title, QString text)
    {
        return FlowmapResult{QImage(), std::move(title), std::move(text), false};
    }
    static FlowmapResult cancelled() { return FlowmapResult{QImage(), {}, {}, true}; }
};

} // namespace tarn
