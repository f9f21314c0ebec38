/*
 * Computes lengths and normalisation of Qt vectors in double. The float components are squared and
 * summed in double, and the vector is either returned unchanged or divided component-wise by its
 * double length and rounded back to float.
 */
#include "flowmap/ExactVector.h"

#include <cmath>

namespace tarn {
namespace {

constexpr double fuzz = 1e-12;

double squaredLength(const float *components, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += double(components[i]) * double(components[i]);
    return sum;
}

template <typename Vector, int Count> Vector normalizedCopy(Vector v)
{
    float components[Count];
    for (int i = 0; i < Count; ++i)
        components[i] = v[i];
    const double lengthSquared = squaredLength(components, Count);
    // A squared length within fuzz of 0 is returned unchanged, so a null vector is never divided
    // by zero.
    if (std::abs(lengthSquared - 1.0) <= fuzz || std::abs(lengthSquared) <= fuzz)
        return v;
    const double length = std::sqrt(lengthSquared);
    for (int i = 0; i < Count; ++i)
        v[i] = float(double(components[i]) / length);
    return v;
}

} // namespace

double exactLength(QVector2D v)
{
    const float components[2] = {v.x(), v.y()};
    return std::sqrt(squaredLength(components, 2));
}

QVector2D exactNormalized(QVector2D v)
{
    return normalizedCopy<QVector2D, 2>(v);
}

QVector3D exactNormalized(QVector3D v)
{
    return normalizedCopy<QVector3D, 3>(v);
}

} // namespace tarn
