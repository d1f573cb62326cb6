#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

// Decoding of TopoJSON topologies: shared arcs, quantized and delta-encoded, that the
// polygons and lines of each object reference by index (negative index ~i: arc i reversed).

struct LonLat {
    double lon = 0;
    double lat = 0;
};

using LonLatPath = std::vector<LonLat>;

struct TopoGeometry {
    QString name;                                   // properties.name, empty when absent
    std::vector<std::vector<LonLatPath>> polygons;  // each: outer ring, then holes
    std::vector<int> arcIds;  // every arc the geometry uses, as non-negative ids
};

struct Topology {
    std::vector<LonLatPath> arcs;  // decoded to degrees
};

// Decodes the arcs of a topology, applying its transform (scale, translate) to the
// delta-encoded positions when present. Returns false with a reason for malformed input.
bool DecodeTopology(const QJsonObject &root, Topology *out, QString *error);

// The Polygon and MultiPolygon geometries of the named object (a GeometryCollection), rings
// joined from their arcs. Other geometry types are skipped. Returns false with a reason when the
// object is missing or references an arc that does not exist.
bool TopoPolygons(const QJsonObject &root, const Topology &topo, const QString &objectName,
                  std::vector<TopoGeometry> *out, QString *error);

// The arcs that two different geometries share: inner borders between them.
std::vector<LonLatPath> TopoSharedArcs(const Topology &topo,
                                       const std::vector<TopoGeometry> &geometries);
