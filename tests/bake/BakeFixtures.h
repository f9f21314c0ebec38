#pragma once

// What the baker's tests, in process and through the real program, give tarn-bake and check afterwards.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include "flowmap/FlowSample.h"
#include "flowmap/FlowmapMethods.h"
#include "io/FlowFieldFile.h"

namespace tarntest {

// Arrows at distinct points of a 150 x 110 map, in varied directions and lengths.
inline QVector<tarn::FlowArrow> spreadArrows(int count)
{
    QVector<tarn::FlowArrow> arrows;
    for (int i = 0; i < count; ++i) {
        const double x = 7 + 13 * ((i * 7) % 11), y = 5 + 9 * ((i * 5) % 13);
        arrows.append({{x, y}, {x + 10 - 3 * (i % 5), y + 4 - 2 * (i % 4)}});
    }
    return arrows;
}

// Writes the arrows as a flow field file and gives back its path.
inline QString writeArrows(const QString &path, const QVector<tarn::FlowArrow> &arrows)
{
    const tarn::Result<tarn::Done> saved = tarn::saveFlowFieldFile(path, arrows);
    if (!saved.ok())
        qWarning("%s", qPrintable(saved.failure().text));
    return path;
}

// The output file of an earlier bake, which a failed bake must leave as it was.
inline const QByteArray earlierMap("the map of an earlier bake");

inline bool writeEarlierMap(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(earlierMap) == earlierMap.size();
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tarntest
