#pragma once

#include <QPointF>
#include <cmath>

// Web-Mercator (EPSG:3857) in world units: x 0..1 from 180 W eastwards, y 0..1 from the
// northern limit (85.0511 N) southwards. One tile at zoom z spans 1 / 2^z of each.

constexpr double kMercatorMaxLat = 85.0511287798066;

// World position of a longitude and latitude in degrees; latitudes are clamped to the
// projection's limits.
inline QPointF LonLatToWorld(double lon, double lat) {
    const double kPi = 3.14159265358979323846;
    const double clamped = std::fmax(-kMercatorMaxLat, std::fmin(kMercatorMaxLat, lat));
    const double phi = clamped * kPi / 180.0;
    const double x = (lon + 180.0) / 360.0;
    const double y = (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0;
    return QPointF(x, y);
}

// Latitude in degrees of a world y.
inline double WorldYToLat(double y) {
    const double kPi = 3.14159265358979323846;
    return std::atan(std::sinh(kPi * (1.0 - 2.0 * y))) * 180.0 / kPi;
}

// Longitude in degrees of a world x.
inline double WorldXToLon(double x) {
    return x * 360.0 - 180.0;
}
