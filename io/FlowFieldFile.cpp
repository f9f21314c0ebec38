#include "io/FlowFieldFile.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace tarn {

FlowFieldReadResult readFlowField(QIODevice &device)
{
    FlowFieldReadResult result;
    QDataStream stream(&device);
    while (!stream.atEnd()) {
        QPointF start;
        QPointF end;
        stream >> start >> end;
        const bool finite = std::isfinite(start.x()) && std::isfinite(start.y()) && std::isfinite(end.x()) &&
                            std::isfinite(end.y());
        if (stream.status() == QDataStream::Ok && finite)
            result.arrows.append(FlowArrow{start, end});
        else
            ++result.skippedRecords;
    }
    return result;
}

bool writeFlowField(QIODevice &device, const QVector<FlowArrow> &arrows)
{
    QDataStream stream(&device);
    for (const FlowArrow &arrow : arrows)
        stream << arrow.start << arrow.end;
    return stream.status() == QDataStream::Ok;
}

bool loadFlowFieldFile(const QString &path, FlowFieldReadResult &result, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    result = readFlowField(file);
    return true;
}

bool saveFlowFieldFile(const QString &path, const QVector<FlowArrow> &arrows, QString &error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (!writeFlowField(file, arrows) || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QString companionFlowFieldPath(const QString &imagePath)
{
    const QFileInfo info(imagePath);
    return info.absolutePath() + QLatin1Char('/') + info.baseName() + QLatin1String(".ff");
}

} // namespace tarn
