#include "screen_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <climits>

namespace {

// The squared distance between two rectangles; 0 when they touch or overlap.
qint64 Distance2(const QRect &a, const QRect &b) {
    const qint64 dx = std::max<qint64>({0, qint64(b.left()) - a.right(), qint64(a.left()) - b.right()});
    const qint64 dy = std::max<qint64>({0, qint64(b.top()) - a.bottom(), qint64(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

// The start of a span of length n placed inside [low, low + room): start where it fits.
int Inside(int start, int n, int low, int room) {
    if (n >= room)
        return low;
    return std::clamp(start, low, low + room - n);
}

}  // namespace

QRect PlaceOnScreens(const QRect &window, const QVector<QRect> &screens) {
    if (screens.isEmpty())
        return window;
    // A window of no size is laid out at the toolkit's minimum; one pixel stands for it here.
    const QRect area(window.topLeft(), QSize(std::max(window.width(), 1), std::max(window.height(), 1)));
    const int needW = std::min(area.width(), 64), needH = std::min(area.height(), 32);
    const QRect *nearest = &screens.first();
    qint64 best = LLONG_MAX;
    for (const QRect &s : screens) {
        const QRect seen = s & area;
        if (seen.width() >= needW && seen.height() >= needH)
            return window;
        const qint64 d = Distance2(s, area);
        if (d < best) {
            best = d;
            nearest = &s;
        }
    }
    QRect moved = window;
    moved.moveTo(Inside(area.x(), area.width(), nearest->x(), nearest->width()),
                 Inside(area.y(), area.height(), nearest->y(), nearest->height()));
    return moved;
}

QRect OnAScreen(const QRect &window) {
    QVector<QRect> screens;
    for (const QScreen *s : QGuiApplication::screens())
        screens << s->availableGeometry();
    return PlaceOnScreens(window, screens);
}
