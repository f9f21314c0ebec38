#pragma once

#include <QVector2D>
#include <QVector3D>

// Length and normalisation of Qt's single-precision vectors, computed in double.
//
// Qt 6's QVector2D/QVector3D work in float and leave anything within 1e-5 of null or unit length untouched.
// Tarn's arrows and flow maps rely on the older double rule: the squared length is summed in double, a vector
// whose squared length lies within 1e-12 of 0 or of 1 stays as it is, any other is divided by its length.
namespace tarn {

double exactLength(QVector2D v);
QVector2D exactNormalized(QVector2D v);
QVector3D exactNormalized(QVector3D v);

} // namespace tarn
