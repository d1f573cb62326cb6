/*
 * Turns the map view into an area term, joins it to the user's filter text and sends the command,
 * at once or when the countdown ends.
 */
#include "server_filter.h"

#include <QString>

#include "app/options.h"
#include "host/kvn32_api.h"
#include "map/geometry.h"

int filterCountdown = 0;

ViewArea ViewBounds(const MapView &v) {
    ViewArea a;
    // 0.00390625 is 1/256, turning pixels into tiles: 512 pixels span 2 tiles.
    a.north = TileYToLat(v.tileY0 + v.scrollY * 0.00390625, v.zoom);
    a.west = TileXToLon(v.tileX0 + v.scrollX * 0.00390625, v.zoom);
    a.south = TileYToLat(v.tileY0 + (double(v.scrollY) + v.viewHeight) * 0.00390625, v.zoom);
    a.east = TileXToLon(v.tileX0 + (double(v.scrollX) + v.viewWidth) * 0.00390625, v.zoom);
    return a;
}

// The first bytes of utf8, at most max, without cutting a character in half.
static QByteArray CutUtf8(const QByteArray &utf8, int max) {
    if (utf8.size() <= max) return utf8;
    // utf8[n] is the first byte dropped; while it continues a character, the cut moves back. A
    // two-byte character with max 1 leaves nothing.
    int n = max;
    while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80) --n;
    return utf8.left(n);
}

QByteArray FilterTermWithArea(const QByteArray &filterText, const ViewArea &a) {
    // QString::asprintf formats numbers in the C locale whatever the user's locale is.
    const QByteArray area =
        QString::asprintf(" a/%.3f/%.3f/%.3f/%.3f", a.north, a.west, a.south, a.east).toUtf8();
    return CutUtf8(filterText, 255 - area.size()) + area;
}

QByteArray FilterCommand(const QByteArray &term) { return CutUtf8("filter " + term, 1999); }

void SendServerFilter(const char *term) {
    APISendAPRSMessage(FilterCommand(QByteArray(term)).constData(), "SERVER");
}

// Armed at 30, it sends on the 30th tick; arming again meanwhile restarts the wait, so continued
// moves send once.
void FilterStep() {
    if (filterCountdown == 0) return;
    --filterCountdown;
    if (filterCountdown == 0 && g_options.addViewToFilter)
        SendServerFilter(FilterTermWithArea(g_options.ISFilter, ViewBounds(g_view)).constData());
}
