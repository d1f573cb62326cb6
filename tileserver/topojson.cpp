/*
 * Turns TopoJSON into plain coordinate paths. DecodeTopology comes first and fills the arc table;
 * TopoPolygons then joins those arcs into rings for one named object, and TopoSharedArcs picks out
 * the borders between its geometries. The arc ids recorded in each geometry tie the last two steps
 * together, so all calls must use the same Topology. Malformed input makes the two parsing
 * functions return false with a reason in error.
 */
#include "topojson.h"

#include <QJsonArray>

namespace {

// A value that is not an array reads as an empty one and fails the size check. Elements after the
// second are ignored, and a and b are written only on success.
bool ReadPair(const QJsonValue &v, double *a, double *b) {
    const QJsonArray arr = v.toArray();
    if (arr.size() < 2 || !arr[0].isDouble() || !arr[1].isDouble()) {
        return false;
    }
    *a = arr[0].toDouble();
    *b = arr[1].toDouble();
    return true;
}

// Appends arc `index` (negative: reversed) to ring, leaving out the point it shares with the
// previous arc.
bool AppendArc(const Topology &topo, int index, LonLatPath *ring) {
    const int id = index < 0 ? ~index : index;
    if (id < 0 || id >= int(topo.arcs.size())) {
        return false;
    }
    const LonLatPath &arc = topo.arcs[id];
    const bool skipFirst = !ring->empty();
    // Negative references are the complement of the id: -1 is arc 0 reversed, -3 is arc 2
    // reversed.
    if (index >= 0) {
        for (size_t i = skipFirst ? 1 : 0; i < arc.size(); ++i) {
            ring->push_back(arc[i]);
        }
    } else {
        // The shared point is at the arc's end here. With four points and a non-empty ring, i
        // starts at 3 and the test lowers it before use, so points 2, 1, 0 are added.
        for (size_t i = arc.size() - (skipFirst ? 1 : 0); i-- > 0;) {
            ring->push_back(arc[i]);
        }
    }
    return true;
}

bool ReadPolygon(const QJsonArray &rings, const Topology &topo, TopoGeometry *geom,
                 std::vector<LonLatPath> *polygon) {
    for (const QJsonValue &ringValue : rings) {
        LonLatPath ring;
        for (const QJsonValue &arcValue : ringValue.toArray()) {
            if (!arcValue.isDouble()) {
                return false;
            }
            const int index = arcValue.toInt();
            if (!AppendArc(topo, index, &ring)) {
                return false;
            }
            // Stored without direction, so that two neighbours running along a border in opposite
            // ways record the same id.
            geom->arcIds.push_back(index < 0 ? ~index : index);
        }
        // Shorter rings enclose no area and are dropped, though their arc ids stay recorded.
        if (ring.size() >= 3) {
            polygon->push_back(std::move(ring));
        }
    }
    return true;
}

}  // namespace

bool DecodeTopology(const QJsonObject &root, Topology *out, QString *error) {
    if (root.value("type").toString() != QLatin1String("Topology") ||
        !root.value("arcs").isArray()) {
        *error = QStringLiteral("not a TopoJSON topology");
        return false;
    }
    double sx = 1, sy = 1, tx = 0, ty = 0;
    const bool quantized = root.contains("transform");
    if (quantized) {
        const QJsonObject t = root.value("transform").toObject();
        if (!ReadPair(t.value("scale"), &sx, &sy) || !ReadPair(t.value("translate"), &tx, &ty)) {
            *error = QStringLiteral("bad transform");
            return false;
        }
    }
    out->arcs.clear();
    const QJsonArray arcs = root.value("arcs").toArray();
    out->arcs.reserve(arcs.size());
    for (const QJsonValue &arcValue : arcs) {
        LonLatPath path;
        const QJsonArray positions = arcValue.toArray();
        path.reserve(positions.size());
        // Quantized positions are steps from the previous one, and the sums restart with each arc.
        // With scale 0.5 and translate 10, x steps 4 and -1 give sums 4 and 3, hence 12 and 11.5.
        double x = 0, y = 0;
        for (const QJsonValue &p : positions) {
            double a, b;
            if (!ReadPair(p, &a, &b)) {
                *error = QStringLiteral("bad arc position");
                return false;
            }
            if (quantized) {
                x += a;
                y += b;
                path.push_back({x * sx + tx, y * sy + ty});
            } else {
                path.push_back({a, b});
            }
        }
        out->arcs.push_back(std::move(path));
    }
    return true;
}

// Appends to out without clearing it; after a failure, geometries read earlier remain there.
bool TopoPolygons(const QJsonObject &root, const Topology &topo, const QString &objectName,
                  std::vector<TopoGeometry> *out, QString *error) {
    const QJsonObject object = root.value("objects").toObject().value(objectName).toObject();
    if (object.isEmpty()) {
        *error = QStringLiteral("no object ") + objectName;
        return false;
    }
    QJsonArray geometries = object.value("geometries").toArray();
    if (object.value("type").toString() != QLatin1String("GeometryCollection")) {
        // A lone geometry is wrapped so that the loop below handles both forms.
        geometries = QJsonArray{object};
    }
    for (const QJsonValue &gv : geometries) {
        const QJsonObject g = gv.toObject();
        const QString type = g.value("type").toString();
        TopoGeometry geom;
        geom.name = g.value("properties").toObject().value("name").toString();
        const QJsonArray arcs = g.value("arcs").toArray();
        bool ok = true;
        if (type == QLatin1String("Polygon")) {
            std::vector<LonLatPath> polygon;
            ok = ReadPolygon(arcs, topo, &geom, &polygon);
            if (!polygon.empty()) {
                geom.polygons.push_back(std::move(polygon));
            }
        } else if (type == QLatin1String("MultiPolygon")) {
            for (const QJsonValue &pv : arcs) {
                std::vector<LonLatPath> polygon;
                // Once one polygon fails, the rest are not read, and the failure is reported after
                // the loop.
                ok = ok && ReadPolygon(pv.toArray(), topo, &geom, &polygon);
                if (!polygon.empty()) {
                    geom.polygons.push_back(std::move(polygon));
                }
            }
        } else {
            // Other geometry types add no entry, so positions in out may differ from those in the
            // input.
            continue;
        }
        if (!ok) {
            *error = QStringLiteral("bad arc reference in ") + objectName;
            return false;
        }
        out->push_back(std::move(geom));
    }
    return true;
}

// The arcIds index the tables directly, so they must come from this topo. An arc used twice by one
// geometry does not count as shared, and a shared one is returned once, however many use it.
std::vector<LonLatPath> TopoSharedArcs(const Topology &topo,
                                       const std::vector<TopoGeometry> &geometries) {
    // First user of each arc, and whether a second, different geometry uses it too.
    std::vector<int> firstUser(topo.arcs.size(), -1);
    std::vector<bool> shared(topo.arcs.size(), false);
    for (size_t g = 0; g < geometries.size(); ++g) {
        for (int id : geometries[g].arcIds) {
            if (firstUser[id] < 0) {
                firstUser[id] = int(g);
            } else if (firstUser[id] != int(g)) {
                shared[id] = true;
            }
        }
    }
    std::vector<LonLatPath> out;
    for (size_t i = 0; i < topo.arcs.size(); ++i) {
        if (shared[i] && topo.arcs[i].size() >= 2) {
            out.push_back(topo.arcs[i]);
        }
    }
    return out;
}
