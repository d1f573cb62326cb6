/*
 * Scales world points into tile pixels and cuts geometry down to a rectangle. Rings pass through
 * four half-plane cuts that alternate between two buffers, each cut reading the vertices the one
 * before it wrote. Open lines gain no new vertices; they are only split into runs of whole
 * segments.
 */
#include "clip.h"

#include <algorithm>
#include <cmath>

void ToTilePixels(const std::vector<QPointF> &world, double scale, const QPointF &origin,
                  double minStep, std::vector<QPointF> *out) {
    out->clear();
    out->reserve(world.size());
    const double minStep2 = minStep * minStep;
    for (size_t i = 0; i < world.size(); ++i) {
        const QPointF p(world[i].x() * scale - origin.x(), world[i].y() * scale - origin.y());
        // Distance is measured from the last kept point, so small steps add up: with minStep 1 and
        // x at 0, 0.6, 1.2, the second is dropped and the third kept.
        if (!out->empty() && i + 1 < world.size()) {
            const QPointF d = p - out->back();
            if (d.x() * d.x() + d.y() * d.y() < minStep2) {
                continue;
            }
        }
        out->push_back(p);
    }
}

namespace {

// One Sutherland-Hodgman pass against the half plane on the inner side of one edge.
template <typename Inside, typename Cross>
void ClipPass(const std::vector<QPointF> &in, std::vector<QPointF> *out, Inside inside,
              Cross cross) {
    out->clear();
    if (in.empty()) {
        return;
    }
    // Starting from the last vertex handles the closing edge first, so the ring need not repeat
    // its first point.
    QPointF prev = in.back();
    bool prevIn = inside(prev);
    for (const QPointF &cur : in) {
        const bool curIn = inside(cur);
        // The crossing must go in before cur to keep the vertices in ring order.
        if (curIn != prevIn) {
            out->push_back(cross(prev, cur));
        }
        if (curIn) {
            out->push_back(cur);
        }
        prev = cur;
        prevIn = curIn;
    }
}

// Called only when a and b lie on opposite sides of x, so the divisor is not zero. From (-10, 0)
// to (30, 20) with x = 0, t is 0.25 and the result (0, 5).
QPointF CrossX(const QPointF &a, const QPointF &b, double x) {
    const double t = (x - a.x()) / (b.x() - a.x());
    return QPointF(x, a.y() + t * (b.y() - a.y()));
}

QPointF CrossY(const QPointF &a, const QPointF &b, double y) {
    const double t = (y - a.y()) / (b.y() - a.y());
    return QPointF(a.x() + t * (b.x() - a.x()), y);
}

}  // namespace

std::vector<QPointF> ClipRingToRect(const std::vector<QPointF> &ring, const QRectF &rect) {
    const double x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom();
    std::vector<QPointF> a, b;
    ClipPass(
        ring, &a, [x0](const QPointF &p) { return p.x() >= x0; },
        [x0](const QPointF &p, const QPointF &q) { return CrossX(p, q, x0); });
    ClipPass(
        a, &b, [x1](const QPointF &p) { return p.x() <= x1; },
        [x1](const QPointF &p, const QPointF &q) { return CrossX(p, q, x1); });
    ClipPass(
        b, &a, [y0](const QPointF &p) { return p.y() >= y0; },
        [y0](const QPointF &p, const QPointF &q) { return CrossY(p, q, y0); });
    ClipPass(
        a, &b, [y1](const QPointF &p) { return p.y() <= y1; },
        [y1](const QPointF &p, const QPointF &q) { return CrossY(p, q, y1); });
    if (b.size() < 3) {
        b.clear();
    }
    return b;
}

void ClipPolylineToRect(const std::vector<QPointF> &line, const QRectF &rect,
                        std::vector<std::vector<QPointF>> *runs) {
    std::vector<QPointF> run;
    for (size_t i = 1; i < line.size(); ++i) {
        const QPointF &a = line[i - 1];
        const QPointF &b = line[i];
        // This can keep a segment that misses rect, such as one cutting diagonally past a corner.
        const bool touches =
            std::max(a.x(), b.x()) >= rect.left() && std::min(a.x(), b.x()) <= rect.right() &&
            std::max(a.y(), b.y()) >= rect.top() && std::min(a.y(), b.y()) <= rect.bottom();
        if (touches) {
            if (run.empty()) {
                run.push_back(a);
            }
            run.push_back(b);
        } else if (!run.empty()) {
            runs->push_back(std::move(run));
            // A moved-from vector has unspecified contents, so it is cleared before reuse.
            run.clear();
        }
    }
    if (!run.empty()) {
        runs->push_back(std::move(run));
    }
}
