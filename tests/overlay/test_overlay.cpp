// The station overlay on a map image: placement and the edge margins, the suppress option and
// hidden stations, tracks, label images, overlay passes and the hover test, with regions built
// in memory holding only the records each case needs.
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <csignal>
#include <iterator>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "kvn32/region_writer.h"
#include "map/geometry.h"
#include "map/label_image.h"
#include "map/label_overlay.h"

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kLightGray = QColor(Qt::lightGray).rgb();
const int32_t kNow = 1700000000;

// A region in ordinary memory with room for n stations and no messages.
struct MemoryRegion {
    explicit MemoryRegion(int n = 8) : mem(RegionWriter::SizeFor(n, 0)) {
        writer = std::make_unique<RegionWriter>(mem.data(), mem.size(), n, 0);
    }
    RegionView view() const { return writer->view(); }
    std::vector<uint8_t> mem;
    std::unique_ptr<RegionWriter> writer;
};

// A sheet of 16 columns and 6 rows whose every pixel has its own colour.
SymbolSheetData TestSheet() {
    QImage image(21 * 16, 21 * 6, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y * 2 % 256, (x * 7 + y * 13) % 256));
    return SymbolSheetFromImage(image);
}

SymbolSheetData FallbackSheet() {
    SymbolSheetData sheet;
    sheet.pixels = QByteArray(343740, char(0xFF));
    return sheet;
}

QRgb SheetPixel(const SymbolSheetData &sheet, int x, int y) {
    QRgb p;
    memcpy(&p, sheet.pixels.constData() + y * sheet.bytesPerLine + x * 4, 4);
    return p;
}

// The window at zoom 2 with origin (0, 0): the whole world lies in its top-left 1024 pixels.
MapView WorldView() {
    MapView v;
    v.zoom = 2;
    return v;
}

// The position whose pixel in v is (px, py): the middle of that pixel.
struct LatLon {
    double lat, lon;
};
LatLon PositionAt(const MapView &v, int px, int py) {
    return {TileYToLat(v.tileY0 + (py + 0.5) / 256.0, v.zoom),
            TileXToLon(v.tileX0 + (px + 0.5) / 256.0, v.zoom)};
}
void MoveTo(StationRecord *s, const MapView &v, int px, int py) {
    const LatLon p = PositionAt(v, px, py);
    s->latitude = p.lat;
    s->longitude = p.lon;
}
void SetTrackPoint(StationRecord *s, int slot, const MapView &v, int px, int py, int32_t time) {
    const LatLon p = PositionAt(v, px, py);
    s->trackLat[slot] = p.lat;
    s->trackLon[slot] = p.lon;
    s->trackTime[slot] = time;
}

// A view at zoom 10 around London, so that a pixel is a small distance.
MapView TownView() {
    MapView v;
    v.zoom = 10;
    v.viewWidth = v.viewHeight = 788;
    SetViewOrigin(v, 51.5, -0.12);
    return v;
}

// A station whose position is pixel (px, py) of v.
StationRecord *StationAt(MemoryRegion &r, const MapView &v, const char *call, int px, int py) {
    StationRecord *s = r.writer->AddStation(call);
    MoveTo(s, v, px, py);
    s->changed = 0;
    return s;
}

QPixmap WhiteMap() {
    QPixmap map(kMapImageSize, kMapImageSize);
    map.fill(Qt::white);
    return map;
}

struct Pass {
    MapView view = WorldView();
    SymbolSheetData sheet = TestSheet();
    LabelTable labels;
    QPixmap tiles = WhiteMap();
    OverlayInputs in;
    Pass() {
        in.tiles = &tiles;
        in.view = &view;
        in.cutoff = TrackCutoff(kNow, 1440);
        in.sheet = &sheet;
        in.labels = &labels;
    }
    OverlayResult Run(MemoryRegion &r, QPixmap &map, bool all = true) {
        return DrawStationsOn(r.view(), map, all, in);
    }
};

// A tile arriving at cell (i, j): the composition paints it into the tiles and says so.
void ArriveTile(QPixmap &tiles, int i, int j, const QColor &colour) {
    const qint64 before = tiles.cacheKey();
    const QRect cell(i * 256, j * 256, 256, 256);
    QPainter(&tiles).fillRect(cell, colour);
    TilesRepainted(tiles, before, {cell});
}

bool SameImage(const QImage &a, const QImage &b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// The label's pixels are at (x, y) of the map, cut by its edge.
bool LabelShownAt(const QImage &map, const QImage &label, int x, int y) {
    for (int ly = 0; ly < label.height() && y + ly < map.height(); ++ly)
        for (int lx = 0; lx < label.width() && x + lx < map.width(); ++lx)
            if (map.pixel(x + lx, y + ly) != label.pixel(lx, ly))
                return false;
    return true;
}

// Draws a pass the plain way, one line per joined pair of points and then the label, with
// the labels the pass under test built: the picture that pass must match pixel for pixel.
void ReferencePass(const RegionView &r, QPixmap &map, const OverlayInputs &in) {
    QPainter p(&map);
    WalkStations(r, [&](StationRecord *s) {
        if (in.suppressNoPosn && s->latitude == 0.0)
            return true;
        if (s->status == '_')
            return true;
        int px = 0, py = 0;
        if (!MapPixelOf(*in.view, s->latitude, s->longitude, &px, &py))
            return true;
        if (px < 12 || py < 12 || px > 2048 - 36 || py > 2048 - 36)
            return true;
        if (s->trackLat[0] != 0.0 && s->trackHidden == 0 && s->trackIndex >= 0 &&
            s->trackIndex < 100) {
            int lastX = 0, lastY = 0;
            for (int k = 0; k < 100; ++k) {
                const int slot = (s->trackIndex + k) % 100;
                if (s->trackLat[slot] == 0.0 || s->trackTime[slot] <= in.cutoff)
                    continue;
                int x = 0, y = 0;
                if (!MapPixelOf(*in.view, s->trackLat[slot], s->trackLon[slot], &x, &y))
                    continue;
                if (lastX != 0 && std::abs(x - lastX) < 600 && std::abs(y - lastY) < 600 && x > 0 &&
                    x < 2043 && y > 0 && y < 2043)
                    p.drawLine(lastX, lastY, x, y);
                lastX = x;
                lastY = y;
            }
        }
        p.drawImage(px, py, *in.labels->Find(s->labelImage));
        return true;
    });
}

// Tiles that differ from pixel to pixel and from window to window, so that a part restored
// from the wrong place or left unrestored shows: one pattern, shifted by the window.
void PaintTiles(QPixmap &tiles, const MapView &v) {
    static const QImage pattern = [] {
        QImage image(kMapImageSize + 256, kMapImageSize + 256, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x & 0xff, y & 0xff, (x / 7 + y / 5) & 0xff);
        }
        return image;
    }();
    if (tiles.size() != QSize(kMapImageSize, kMapImageSize))
        tiles = QPixmap(kMapImageSize, kMapImageSize);
    QPainter p(&tiles);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(0, 0), pattern,
                QRect((3 * v.tileX0 + 40 * v.zoom) & 0xff, (5 * v.tileY0) & 0xff, kMapImageSize,
                      kMapImageSize));
}

// Moves the k-th record of the list to just before the i-th (i < k, neither the last), its
// changed flag untouched: only its place in the drawing order changes.
void MoveInList(MemoryRegion &r, int i, int k) {
    std::vector<StationRecord *> list;
    WalkStations(r.view(), [&](StationRecord *s) {
        list.push_back(s);
        return true;
    });
    if (i >= k || k + 1 >= int(list.size()))
        return;
    StationRecord *moved = list[size_t(k)];
    list[size_t(k - 1)]->link = moved->link;
    moved->link = r.writer->PointerTo(list[size_t(i)]);
    if (i == 0)
        r.writer->area()->stationHead = r.writer->PointerTo(moved);
    else
        list[size_t(i - 1)]->link = r.writer->PointerTo(moved);
}

sigjmp_buf g_writeFault;
void OnWriteFault(int) {
    siglongjmp(g_writeFault, 1);
}

// Runs f with the bytes [mem, mem + size) (whole pages) read-only; false when f wrote to them.
template <class F>
bool WritesNothing(void *mem, size_t size, F &&f) {
    struct sigaction fault = {}, before = {};
    fault.sa_handler = OnWriteFault;
    sigaction(SIGSEGV, &fault, &before);
    mprotect(mem, size, PROT_READ);
    volatile bool wrote = false;
    if (sigsetjmp(g_writeFault, 1) == 0)
        f();
    else
        wrote = true;
    mprotect(mem, size, PROT_READ | PROT_WRITE);
    sigaction(SIGSEGV, &before, nullptr);
    return !wrote;
}

}  // namespace

class TestOverlay : public QObject {
    Q_OBJECT

private slots:
    void init() { ForgetOverlayPass(); }

    void placement_data() {
        QTest::addColumn<int>("px");
        QTest::addColumn<int>("py");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("well inside") << 300 << 400 << true;
        QTest::newRow("x 12 is the first drawn column") << 12 << 500 << true;
        QTest::newRow("x 11 is kept but not drawn") << 11 << 500 << false;
        QTest::newRow("y 11 is kept but not drawn") << 500 << 11 << false;
        QTest::newRow("x 2012 is the last drawn column") << 2012 << 500 << true;
        QTest::newRow("x 2013 is kept but not drawn") << 2013 << 500 << false;
        QTest::newRow("y 2012 is the last drawn row") << 500 << 2012 << true;
        QTest::newRow("the last corner, cut by both edges") << 2012 << 2012 << true;
        QTest::newRow("y 2013 is kept but not drawn") << 500 << 2013 << false;
    }
    void placement() {
        QFETCH(int, px);
        QFETCH(int, py);
        QFETCH(bool, drawn);
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationRecord *s = StationAt(r, pass.view, "G4XYZ", px, py);
        int checkX = 0, checkY = 0;
        QVERIFY(MapPixelOf(pass.view, s->latitude, s->longitude, &checkX, &checkY));
        QCOMPARE(QPoint(checkX, checkY), QPoint(px, py));

        QPixmap map = WhiteMap();
        const QImage before = map.toImage();
        pass.Run(r, map);
        QCOMPARE(QPoint(s->mapX, s->mapY), QPoint(px, py));
        if (drawn) {
            QCOMPARE(s->labelImage, 1u);
            QVERIFY(LabelShownAt(map.toImage(), *pass.labels.Find(1), px, py));
        } else {
            QVERIFY(SameImage(map.toImage(), before));
            QCOMPARE(s->labelImage, 0u);
        }
    }

    void outsideTheWindow_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("east of the window") << 51.5 << 10.0;
        QTest::newRow("beyond the Mercator limit") << 89.0 << -0.12;
        QTest::newRow("NaN latitude") << nan << -0.12;
        QTest::newRow("NaN longitude") << 51.5 << nan;
        QTest::newRow("infinite longitude") << 51.5 << inf;
        QTest::newRow("infinite latitude") << -inf << -0.12;
    }
    void outsideTheWindow() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationRecord *s = r.writer->AddStation("G4XYZ");
        s->latitude = lat;
        s->longitude = lon;
        s->mapX = 700;
        s->mapY = 700;
        QPixmap map = WhiteMap();
        const QImage before = map.toImage();
        pass.Run(r, map);
        QCOMPARE(QPoint(s->mapX, s->mapY), QPoint(-1, -1));
        QVERIFY(SameImage(map.toImage(), before));
    }

    void skippedStations_data() {
        QTest::addColumn<bool>("suppress");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<char>("status");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("suppress: latitude 0.0 at longitude 10.0 is not drawn")
            << true << 0.0 << 10.0 << ' ' << false;
        QTest::newRow("suppress: latitude 0.5 at longitude 0.0 is drawn")
            << true << 0.5 << 0.0 << ' ' << true;
        QTest::newRow("no suppress: latitude 0.0 is drawn") << false << 0.0 << 10.0 << ' ' << true;
        QTest::newRow("status _ is not drawn") << false << 20.0 << 10.0 << '_' << false;
        QTest::newRow("another status is drawn") << false << 20.0 << 10.0 << 'A' << true;
    }
    void skippedStations() {
        QFETCH(bool, suppress);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(char, status);
        QFETCH(bool, drawn);
        MemoryRegion r;
        Pass pass;
        pass.in.suppressNoPosn = suppress;
        StationRecord *s = r.writer->AddStation("EA1AA");
        s->latitude = lat;
        s->longitude = lon;
        s->status = status;
        // Where it was drawn before it was hidden: hovering there must not find it.
        s->mapX = 700;
        s->mapY = 700;
        QPixmap map = WhiteMap();
        const QImage before = map.toImage();
        const OverlayResult result = pass.Run(r, map);
        QCOMPARE(result.stationCount, 1);
        QCOMPARE(s->changed, 0);
        QCOMPARE(!SameImage(map.toImage(), before), drawn);
        if (!drawn)
            QCOMPARE(QPoint(s->mapX, s->mapY), QPoint(-1, -1));
    }

    // Track points as (x, y, live) on a row of the map; lines are checked by their middle pixel.
    void tracks_data() {
        QTest::addColumn<QVector<QPoint>>("points");
        QTest::addColumn<QVector<bool>>("live");
        QTest::addColumn<int>("trackIndex");
        QTest::addColumn<QVector<QLine>>("joined");
        QTest::addColumn<QVector<QLine>>("notJoined");
        QTest::addColumn<int>("stride");  // slots from one point to the next
        QTest::newRow("live points are joined in ring order")
            << QVector<QPoint>{{100, 300}, {400, 300}, {400, 600}} << QVector<bool>{1, 1, 1} << 0
            << QVector<QLine>{{100, 300, 400, 300}, {400, 300, 400, 600}} << QVector<QLine>{} << 1;
        QTest::newRow("an expired point is skipped and the next joins the last placed")
            << QVector<QPoint>{{100, 300}, {250, 500}, {400, 300}} << QVector<bool>{1, 0, 1} << 0
            << QVector<QLine>{{100, 300, 400, 300}}
            << QVector<QLine>{{100, 300, 250, 500}, {250, 500, 400, 300}} << 1;
        QTest::newRow("599 pixels apart are joined")
            << QVector<QPoint>{{100, 300}, {699, 300}} << QVector<bool>{1, 1} << 0
            << QVector<QLine>{{100, 300, 699, 300}} << QVector<QLine>{} << 1;
        QTest::newRow("600 pixels apart are not joined, the far point starts anew")
            << QVector<QPoint>{{100, 300}, {700, 300}, {700, 500}} << QVector<bool>{1, 1, 1} << 0
            << QVector<QLine>{{700, 300, 700, 500}} << QVector<QLine>{{100, 300, 700, 300}} << 1;
        QTest::newRow("600 pixels apart in y are not joined")
            << QVector<QPoint>{{300, 100}, {300, 700}} << QVector<bool>{1, 1} << 0
            << QVector<QLine>{} << QVector<QLine>{{300, 100, 300, 700}} << 1;
        QTest::newRow("a point at x 0 starts no line")
            << QVector<QPoint>{{0, 300}, {200, 300}, {200, 500}} << QVector<bool>{1, 1, 1} << 0
            << QVector<QLine>{{200, 300, 200, 500}} << QVector<QLine>{{0, 300, 200, 300}} << 1;
        QTest::newRow("a point at y 0 is not joined to")
            << QVector<QPoint>{{300, 200}, {300, 0}} << QVector<bool>{1, 1} << 0 << QVector<QLine>{}
            << QVector<QLine>{{300, 200, 300, 1}} << 1;
        QTest::newRow("the walk starts at trackIndex and wraps from slot 99 to 0")
            << QVector<QPoint>{{100, 300}, {500, 300}, {900, 300}} << QVector<bool>{1, 1, 1} << 98
            << QVector<QLine>{{100, 300, 500, 300}, {500, 300, 900, 300}} << QVector<QLine>{} << 1;
        QTest::newRow("empty slots between the points are passed over, across slot 63 to 64")
            << QVector<QPoint>{{100, 300}, {500, 300}, {500, 700}} << QVector<bool>{1, 1, 1} << 57
            << QVector<QLine>{{100, 300, 500, 300}, {500, 300, 500, 700}}
            << QVector<QLine>{{100, 300, 500, 700}} << 7;
        QTest::newRow("empty slots between the points, wrapping from slot 97 to 4")
            << QVector<QPoint>{{100, 300}, {500, 300}, {500, 700}} << QVector<bool>{1, 1, 1} << 90
            << QVector<QLine>{{100, 300, 500, 300}, {500, 300, 500, 700}}
            << QVector<QLine>{{100, 300, 500, 700}} << 7;
    }
    void tracks() {
        QFETCH(QVector<QPoint>, points);
        QFETCH(QVector<bool>, live);
        QFETCH(int, trackIndex);
        QFETCH(QVector<QLine>, joined);
        QFETCH(QVector<QLine>, notJoined);
        QFETCH(int, stride);
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        // The label lies far from the track.
        StationRecord *s = StationAt(r, pass.view, "M0TRK", 1500, 1500);
        s->trackIndex = trackIndex;
        for (int i = 0; i < points.size(); ++i) {
            const int slot = (trackIndex + i * stride) % kTrackSlots;
            SetTrackPoint(s, slot, pass.view, points[i].x(), points[i].y(),
                          live[i] ? kNow - 60 : pass.in.cutoff);
        }
        if (s->trackLat[0] == 0.0)  // slot 0 must hold a point for the track to be drawn
            SetTrackPoint(s, 0, pass.view, 1800, 1800, pass.in.cutoff);
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        const QImage image = map.toImage();
        for (const QLine &l : joined)
            QVERIFY2(image.pixel(l.center()) == kBlack,
                     qPrintable(QString("line to %1,%2 missing").arg(l.x2()).arg(l.y2())));
        for (const QLine &l : notJoined)
            QVERIFY2(image.pixel(l.center()) == kWhite,
                     qPrintable(QString("line to %1,%2 drawn").arg(l.x2()).arg(l.y2())));
    }

    // The label covers the track where both ends of a line lie on it; a line that leaves
    // the label shows outside it.
    void trackAtItsOwnLabel_data() {
        QTest::addColumn<QPoint>("from");  // relative to the station's pixel
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QPoint>("outside");  // a pixel of the line off the label, if any
        QTest::newRow("from one left of the label")
            << QPoint(-1, 5) << QPoint(10, 5) << QPoint(-1, 5);
        QTest::newRow("from one above the label")
            << QPoint(5, -1) << QPoint(5, 10) << QPoint(5, -1);
        QTest::newRow("out past the right edge") << QPoint(80, 5) << QPoint(95, 5) << QPoint(90, 5);
        QTest::newRow("out past the bottom edge")
            << QPoint(10, 10) << QPoint(10, 25) << QPoint(10, 18);
        QTest::newRow("wholly on the label") << QPoint(0, 0) << QPoint(89, 17) << QPoint();
        QTest::newRow("a repeated point at the corner") << QPoint(0, 0) << QPoint(0, 0) << QPoint();
    }
    void trackAtItsOwnLabel() {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QPoint, outside);
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        const QPoint at(600, 600);
        StationRecord *s = StationAt(r, pass.view, "M0TRK", at.x(), at.y());
        SetTrackPoint(s, 0, pass.view, at.x() + from.x(), at.y() + from.y(), kNow - 120);
        SetTrackPoint(s, 1, pass.view, at.x() + to.x(), at.y() + to.y(), kNow - 60);
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        const QImage image = map.toImage();
        QVERIFY(LabelShownAt(image, *pass.labels.Find(1), at.x(), at.y()));
        if (!outside.isNull())
            QCOMPARE(image.pixel(at + outside), kBlack);
        QPixmap reference = WhiteMap();
        ReferencePass(r.view(), reference, pass.in);
        QVERIFY(SameImage(image, reference.toImage()));
    }

    // A track point at the station's very position takes the station's pixel: the line from it
    // starts at the label's corner.
    void trackFromTheStationsOwnPosition() {
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationRecord *s = StationAt(r, pass.view, "M0TRK", 1500, 1400);
        s->trackLat[0] = s->latitude;
        s->trackLon[0] = s->longitude;
        s->trackTime[0] = kNow - 120;
        SetTrackPoint(s, 1, pass.view, 1200, 1400, kNow - 60);
        s->trackIndex = 0;
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        const QImage image = map.toImage();
        QCOMPARE(image.pixel(1350, 1400), kBlack);
        QCOMPARE(image.pixel(1499, 1400), kBlack);
        QPixmap reference = WhiteMap();
        ReferencePass(r.view(), reference, pass.in);
        QVERIFY(SameImage(image, reference.toImage()));
    }

    void trackNotDrawn_data() {
        QTest::addColumn<int>("trackHidden");
        QTest::addColumn<bool>("firstSlotEmpty");
        QTest::addColumn<int>("trackIndex");
        QTest::newRow("trackHidden set") << 1 << false << 0;
        QTest::newRow("slot 0 of the ring empty") << 0 << true << 1;
        QTest::newRow("trackIndex beyond the ring") << 0 << false << 1000;
        QTest::newRow("negative trackIndex") << 0 << false << -1;
    }
    void trackNotDrawn() {
        QFETCH(int, trackHidden);
        QFETCH(bool, firstSlotEmpty);
        QFETCH(int, trackIndex);
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationRecord *s = StationAt(r, pass.view, "M0TRK", 1500, 1500);
        s->trackHidden = trackHidden;
        s->trackIndex = trackIndex;
        const QPoint points[] = {{100, 300}, {400, 300}, {400, 600}};
        for (int i = 0; i < 3; ++i) {
            SetTrackPoint(s, i + 1, pass.view, points[i].x(), points[i].y(), kNow);
        }
        if (!firstSlotEmpty) {
            SetTrackPoint(s, 0, pass.view, 100, 100, kNow);
        }
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        const QImage image = map.toImage();
        QCOMPARE(image.pixel(250, 300), kWhite);
        QCOMPARE(image.pixel(400, 450), kWhite);
        QVERIFY(LabelShownAt(image, *pass.labels.Find(1), 1500, 1500));
    }

    void trackOverTheLabelOfAnEarlierStation() {
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationAt(r, pass.view, "FIRST", 300, 295);
        StationRecord *second = StationAt(r, pass.view, "SECOND", 1500, 1500);
        SetTrackPoint(second, 0, pass.view, 200, 300, kNow);
        SetTrackPoint(second, 1, pass.view, 500, 300, kNow);
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        // Later stations over earlier ones: the second's track crosses the first's label.
        QCOMPARE(map.toImage().pixel(350, 300), kBlack);
    }

    void labelImage_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<char>("overlay");
        QTest::newRow("row 0 column 0") << 0 << 0 << '\0';
        QTest::newRow("last cell of the sheet") << 5 << 15 << '\0';
        QTest::newRow("with an overlay character") << 2 << 3 << 'A';
    }
    void labelImage() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(char, overlay);
        const SymbolSheetData sheet = TestSheet();
        const QImage label = BuildLabelImage("G4XYZ-7", row, column, overlay, sheet);
        QCOMPARE(label.size(), QSize(90, 18));
        QCOMPARE(label.format(), QImage::Format_RGB32);
        for (int x = 0; x < 90; ++x) {
            QCOMPARE(label.pixel(x, 0), kBlack);
            QCOMPARE(label.pixel(x, 17), kBlack);
        }
        for (int y = 0; y < 18; ++y) {
            QCOMPARE(label.pixel(0, y), kBlack);
            QCOMPARE(label.pixel(89, y), kBlack);
            QCOMPARE(label.pixel(17, y), kBlack);
        }
        QCOMPARE(label.pixel(19, 2), kLightGray);
        QCOMPARE(label.pixel(88, 16), kLightGray);
        // Some of the callsign's ink lies right of the divider.
        int ink = 0;
        for (int y = 1; y < 17; ++y)
            for (int x = 21; x < 89; ++x)
                ink += label.pixel(x, y) != kLightGray;
        QVERIFY(ink > 20);
        const int x0 = 21 * column + 3, y0 = 21 * row + 3;
        const QRect square(6, 6, 7, 7);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (overlay && square.contains(x + 1, y + 1))
                    continue;
                QCOMPARE(label.pixel(x + 1, y + 1), SheetPixel(sheet, x0 + x, y0 + y));
            }
        if (overlay) {
            int white = 0, dark = 0;
            for (int y = 6; y < 13; ++y)
                for (int x = 6; x < 13; ++x) {
                    white += label.pixel(x, y) == kWhite;
                    dark += qGray(label.pixel(x, y)) < 128;
                }
            QVERIFY(white > 10);
            QVERIFY(dark > 3);
            QCOMPARE(label.pixel(6, 6), kWhite);
            QCOMPARE(label.pixel(12, 6), kWhite);
        }
    }

    void symbolOutsideTheSheet_data() {
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("white");
        QTest::newRow("fallback sheet: every cell is white") << true << 7 << 40 << true;
        QTest::newRow("fallback sheet: a column beyond the block") << true << 0 << 5000 << false;
        QTest::newRow("negative row") << false << -5 << 0 << false;
        QTest::newRow("negative column") << false << 0 << -1 << false;
        QTest::newRow("row beyond the sheet") << false << 6 << 0 << false;
        QTest::newRow("column beyond the sheet") << false << 0 << 16 << false;
        QTest::newRow("huge row") << false << 2147483647 << 0 << false;
        QTest::newRow("fallback, huge column") << true << 0 << 2147483647 << false;
    }
    void symbolOutsideTheSheet() {
        QFETCH(bool, fallback);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, white);
        const SymbolSheetData sheet = fallback ? FallbackSheet() : TestSheet();
        const QImage label = BuildLabelImage("W1AW", row, column, 0, sheet);
        for (int y = 1; y <= 16; ++y)
            for (int x = 1; x <= 16; ++x)
                QCOMPARE(label.pixel(x, y), white ? kWhite : kLightGray);
    }

    void labelBuiltOnce() {
        MemoryRegion r;
        Pass pass;
        StationRecord *a = r.writer->AddStation("AAA");
        StationRecord *b = r.writer->AddStation("BBB");
        a->latitude = b->latitude = 20.0;
        a->longitude = 10.0;
        b->longitude = 50.0;
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        QCOMPARE(a->labelImage, 1u);
        QCOMPARE(b->labelImage, 2u);
        const QImage first = *pass.labels.Find(1);
        // The host changes the symbol and the callsign: the label stays as built.
        a->symbolRow = 3;
        a->symbolColumn = 7;
        RegionWriter::SetText(a->callsign, "CHANGED");
        a->changed = 1;
        pass.Run(r, map, false);
        QCOMPARE(a->labelImage, 1u);
        QCOMPARE(pass.labels.size(), size_t(2));
        QVERIFY(SameImage(*pass.labels.Find(1), first));
        QVERIFY(LabelShownAt(map.toImage(), first, a->mapX, a->mapY));
    }

    void labelSlotBeyondTheTable_data() {
        QTest::addColumn<uint>("slot");
        QTest::newRow("one past the table") << 2u;
        QTest::newRow("huge") << 0xFFFFFFFFu;
    }
    void labelSlotBeyondTheTable() {
        QFETCH(uint, slot);
        MemoryRegion r;
        Pass pass;
        StationRecord *a = r.writer->AddStation("AAA");
        a->latitude = 20.0;
        a->longitude = 10.0;
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        a->labelImage = slot;
        a->changed = 1;
        pass.Run(r, map, false);
        QCOMPARE(a->labelImage, 2u);
        QVERIFY(pass.labels.Find(2));
    }

    void changedOnly() {
        MemoryRegion r;
        Pass pass;
        StationRecord *a = r.writer->AddStation("AAA");
        StationRecord *b = r.writer->AddStation("BBB");
        StationRecord *hidden = r.writer->AddStation("HIDDEN");
        hidden->status = '_';
        a->latitude = b->latitude = hidden->latitude = 20.0;
        a->longitude = 10.0;
        b->longitude = 50.0;
        hidden->longitude = 90.0;
        a->changed = 0;
        QPixmap map = WhiteMap();
        const OverlayResult result = pass.Run(r, map, false);
        QCOMPARE(result.stationCount, 3);
        QCOMPARE(result.drawn, 2);
        QCOMPARE(a->labelImage, 0u);
        QCOMPARE(QPoint(a->mapX, a->mapY), QPoint(-1, -1));
        QVERIFY(b->labelImage != 0u);
        QCOMPARE(b->changed, 0);
        QCOMPARE(hidden->changed, 0);
    }

    // A station that moves leaves the map where it was as the tiles show it.
    void movedStationShowsOnce() {
        MemoryRegion r;
        Pass pass;
        StationRecord *a = r.writer->AddStation("AAA");
        a->latitude = 20.0;
        a->longitude = 10.0;
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        const QPoint old(a->mapX, a->mapY);
        a->longitude = 60.0;
        a->changed = 1;
        pass.Run(r, map, false);
        const QImage image = map.toImage();
        QVERIFY(!LabelShownAt(image, *pass.labels.Find(1), old.x(), old.y()));
        QCOMPARE(image.pixel(old), kWhite);
        QVERIFY(LabelShownAt(image, *pass.labels.Find(1), a->mapX, a->mapY));
    }

    void emptyList() {
        MemoryRegion r;
        Pass pass;
        QPixmap map = WhiteMap();
        const QImage before = map.toImage();
        const OverlayResult result = pass.Run(r, map);
        QCOMPARE(result.stationCount, 0);
        QVERIFY(SameImage(map.toImage(), before));
    }

    // A full pass after each kind of change leaves exactly the pixels that drawing every
    // station again gives, whether or not it could reuse the picture.
    void fullPassAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reused");
        QTest::newRow("nothing changed") << "none" << true;
        QTest::newRow("map painted without a change") << "empty paint" << true;
        QTest::newRow("map repainted") << "repaint" << false;
        QTest::newRow("station changed") << "changed flag" << false;
        QTest::newRow("station moved without its changed flag") << "silent move" << false;
        QTest::newRow("changed station drawn by a partial pass") << "partial" << true;
        QTest::newRow("a track point expired") << "expiry" << false;
        QTest::newRow("clock set back over a track point") << "clock back" << false;
        QTest::newRow("clock set back, no track point revived") << "clock back a minute" << true;
        QTest::newRow("time passed, no track point expired") << "time" << true;
        QTest::newRow("window moved") << "window" << false;
        QTest::newRow("suppress option switched on") << "suppress" << false;
        QTest::newRow("label slot emptied by the host") << "label slot" << false;
        QTest::newRow("a station added") << "added" << false;
        QTest::newRow("a station hidden") << "status" << false;
    }
    void fullPassAgain() {
        QFETCH(QString, change);
        QFETCH(bool, reused);
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationRecord *a = StationAt(r, pass.view, "AAA", 300, 300);
        StationRecord *b = StationAt(r, pass.view, "BBB", 340, 305);
        SetTrackPoint(b, 0, pass.view, 200, 310, kNow - 3600);
        SetTrackPoint(b, 1, pass.view, 500, 310, kNow - 60);
        b->trackIndex = 0;
        QPixmap map = WhiteMap();
        pass.Run(r, map);

        if (change == "empty paint") {
            QPainter p(&map);
        } else if (change == "repaint") {
            map.fill(Qt::white);
        } else if (change == "changed flag") {
            a->changed = 1;
        } else if (change == "silent move") {
            MoveTo(a, pass.view, 320, 300);
        } else if (change == "partial") {
            MoveTo(a, pass.view, 320, 300);
            a->changed = 1;
            pass.Run(r, map, false);
        } else if (change == "expiry") {
            pass.in.cutoff = kNow - 3600;
        } else if (change == "clock back") {
            b->trackTime[0] = kNow - 2 * 86400;
            ForgetOverlayPass();
            pass.Run(r, map);
            pass.in.cutoff = kNow - 3 * 86400;
        } else if (change == "clock back a minute") {
            pass.in.cutoff -= 60;
        } else if (change == "time") {
            pass.in.cutoff += 600;
        } else if (change == "window") {
            pass.view.tileX0 += 1;
        } else if (change == "suppress") {
            pass.in.suppressNoPosn = true;
            a->latitude = 0.0;
        } else if (change == "label slot") {
            a->labelImage = 0;
        } else if (change == "added") {
            StationAt(r, pass.view, "CCC", 310, 300);
        } else if (change == "status") {
            a->status = '_';
        }

        // The reference: the same records and picture, drawn again in full.
        MemoryRegion copy;
        copy.mem = r.mem;
        const RegionView copyView{copy.mem.data(), copy.mem.size()};
        QPixmap expected = map.copy();

        const OverlayResult result = pass.Run(r, map);
        QCOMPARE(result.reused, reused);
        QCOMPARE(result.stationCount, WalkStations(copyView, [](StationRecord *) { return true; }));
        DrawStationsOn(copyView, expected, true, pass.in);
        QVERIFY(SameImage(map.toImage(), expected.toImage()));
        QCOMPARE(QPoint(a->mapX, a->mapY),
                 QPoint(RegionRecord<StationRecord>(copyView, r.writer->PointerTo(a))->mapX,
                        RegionRecord<StationRecord>(copyView, r.writer->PointerTo(a))->mapY));
    }

    void copiesOfTheMapAreDroppedBeforePainting() {
        MemoryRegion r;
        Pass pass;
        StationRecord *a = r.writer->AddStation("AAA");
        a->latitude = 20.0;
        a->longitude = 10.0;
        QPixmap map = WhiteMap();
        QPixmap shown = map;
        int calls = 0;
        DrawStationsOn(r.view(), map, true, pass.in, [&] {
            ++calls;
            shown = QPixmap();
        });
        QCOMPARE(calls, 1);
        // Nothing to paint: no call.
        DrawStationsOn(r.view(), map, false, pass.in, [&] { ++calls; });
        QCOMPARE(calls, 1);
    }

    void cutoff_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("cutoff");
        QTest::newRow("a day") << qint64(kNow) << 1440 << kNow - 86400;
        QTest::newRow("zero minutes") << qint64(kNow) << 0 << kNow;
        QTest::newRow("huge expiry stays in range") << qint64(kNow) << 2147483647 << INT32_MIN;
        QTest::newRow("negative expiry stays in range")
            << qint64(kNow) << -2147483647 - 1 << INT32_MAX;
    }
    void cutoff() {
        QFETCH(qint64, now);
        QFETCH(int, minutes);
        QFETCH(int, cutoff);
        QCOMPARE(TrackCutoff(now, minutes), cutoff);
    }

    void hover_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<QStringList>("found");
        // AAA at (100, 200), BBB at (150, 205): their boxes overlap from x 153 to 179.
        QTest::newRow("left edge excluded") << 102 << 210 << QStringList{};
        QTest::newRow("first column inside") << 103 << 210 << QStringList{"AAA"};
        QTest::newRow("last column inside") << 179 << 210 << QStringList{"AAA", "BBB"};
        QTest::newRow("right edge excluded") << 180 << 210 << QStringList{"BBB"};
        QTest::newRow("top edge excluded") << 120 << 202 << QStringList{};
        QTest::newRow("first row inside") << 120 << 203 << QStringList{"AAA"};
        QTest::newRow("last row inside") << 120 << 215 << QStringList{"AAA"};
        QTest::newRow("bottom edge excluded") << 120 << 216 << QStringList{};
        QTest::newRow("overlap in list order") << 160 << 210 << QStringList{"AAA", "BBB"};
        QTest::newRow("top-left corner finds no outside station") << 10 << 10 << QStringList{};
        QTest::newRow("far away") << 1000 << 1000 << QStringList{};
    }
    void hover() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(QStringList, found);
        MemoryRegion r;
        StationRecord *a = r.writer->AddStation("AAA");
        a->mapX = 100;
        a->mapY = 200;
        StationRecord *b = r.writer->AddStation("BBB");
        b->mapX = 150;
        b->mapY = 205;
        r.writer->AddStation("OUTSIDE");  // (-1, -1)
        StationRecord *hostile = r.writer->AddStation("HOSTILE");
        hostile->mapX = 2147483647;
        hostile->mapY = -2147483647 - 1;
        StationRecord *out[kHoverMaxStations];
        const int n = StationsUnder(r.view(), x, y, out, kHoverMaxStations);
        QStringList calls;
        for (int i = 0; i < n; ++i)
            calls << FieldString(out[i]->callsign);
        QCOMPARE(calls, found);
    }

    void hoverCollectsAtMost999() {
        MemoryRegion r(1005);
        for (int i = 0; i < 1005; ++i) {
            StationRecord *s = r.writer->AddStation(QByteArray::number(i).constData());
            s->mapX = 100;
            s->mapY = 100;
        }
        static StationRecord *out[kHoverMaxStations];
        QCOMPARE(StationsUnder(r.view(), 110, 110, out, kHoverMaxStations), 999);
        QCOMPARE(FieldString(out[998]->callsign), QString("998"));
    }

    // Stations crowded on a small part of the map, with tracks that repeat points, wander
    // through labels, expire, leave the window and touch the edges.
    void samePixelsAsDrawingEveryLine_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 12; ++seed)
            QTest::newRow(qPrintable(QString("crowd %1").arg(seed))) << seed;
    }
    void samePixelsAsDrawingEveryLine() {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        MemoryRegion r(60);
        Pass pass;
        pass.view = TownView();
        for (int i = 0; i < 60; ++i) {
            StationRecord *s = StationAt(r, pass.view, QByteArray::number(i).constData(),
                                         int(rng.bounded(300)), int(rng.bounded(300)));
            s->symbolRow = int(rng.bounded(6));
            s->trackIndex = int(rng.bounded(100));
            const int points = int(rng.bounded(40));
            int x = int(rng.bounded(320)), y = int(rng.bounded(320));
            for (int k = 0; k < points; ++k) {
                const int slot = (s->trackIndex + k) % 100;
                switch (rng.bounded(5)) {
                    case 0:
                        break;  // the same point again
                    case 1:
                        x = int(rng.bounded(400));
                        y = int(rng.bounded(400));
                        break;
                    case 2:
                        x += int(rng.bounded(21)) - 10;
                        y += int(rng.bounded(9)) - 4;
                        break;
                    default:
                        x += int(rng.bounded(5)) - 2;
                        y += int(rng.bounded(5)) - 2;
                }
                const bool live = rng.bounded(6) != 0;
                SetTrackPoint(s, slot, pass.view, qBound(-5, x, 700), qBound(-5, y, 700),
                              live ? kNow - 60 : pass.in.cutoff - 1);
            }
            if (rng.bounded(3) == 0)
                SetTrackPoint(s, 0, pass.view, x, y, kNow - 30);
            s->trackHidden = rng.bounded(10) == 0;
        }
        QPixmap map = WhiteMap();
        pass.Run(r, map);
        QPixmap reference = WhiteMap();
        ReferencePass(r.view(), reference, pass.in);
        QVERIFY(SameImage(map.toImage(), reference.toImage()));
    }

    // Passes of every kind, each after random changes, leave exactly the picture that drawing
    // every station from scratch over the tiles gives: crowded labels that overlap, moves
    // small and large, track points added and expiring, tracks hidden, stations removed and
    // added again, moved in the list order, changed without their flag before a full pass,
    // the label table rebuilt, scrolls (full passes on the same window), tile moves and zooms.
    void repaintsMatchAPassFromScratch_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<double>("spread");  // degrees of latitude the stations are placed in
        for (quint32 seed = 1; seed <= 3; ++seed)
            QTest::newRow(qPrintable(QString("run %1").arg(seed))) << seed << 0.2;
        // Labels piled many deep: most rectangles of the damage are covered whole by the
        // labels drawn last, and what lies under them is not drawn again.
        for (quint32 seed = 4; seed <= 5; ++seed)
            QTest::newRow(qPrintable(QString("crowded run %1").arg(seed))) << seed << 0.02;
        // Spread over many of the 64-pixel cells the repaint finds labels by, and off the map.
        QTest::newRow("wide run 6") << 6u << 1.0;
    }
    void repaintsMatchAPassFromScratch() {
        QFETCH(quint32, seed);
        QFETCH(double, spread);
        QRandomGenerator rng(seed);
        MemoryRegion r(48);
        Pass pass;
        pass.view = TownView();
        PaintTiles(pass.tiles, pass.view);
        int32_t now = kNow;
        const int32_t expiry = 1800;
        pass.in.cutoff = now - expiry;
        int named = 0;
        // A position near London, crowded enough that labels overlap.
        const auto place = [&](StationRecord *s, double spread) {
            const double lat = 51.5 + (rng.generateDouble() - 0.5) * spread;
            const double lon = -0.12 + (rng.generateDouble() - 0.5) * 2 * spread;
            r.writer->MoveStation(s, lat, lon, now);
        };
        const auto add = [&]() {
            StationRecord *s = r.writer->AddStation(QByteArray::number(named++).constData());
            if (!s)
                return;
            s->symbolRow = int(rng.bounded(6));
            s->symbolColumn = int(rng.bounded(16));
            place(s, spread);
        };
        for (int i = 0; i < 36; ++i)
            add();
        const auto list = [&]() {
            std::vector<StationRecord *> v;
            WalkStations(r.view(), [&](StationRecord *s) {
                v.push_back(s);
                return true;
            });
            return v;
        };
        QPixmap map(kMapImageSize, kMapImageSize);
        map.fill(Qt::black);  // what the map held before: a first full pass paints it all
        QPixmap reference(kMapImageSize, kMapImageSize);
        pass.Run(r, map);
        for (int step = 0; step < 100; ++step) {
            bool all = rng.bounded(3) == 0;
            const int changes = 1 + int(rng.bounded(4));
            for (int c = 0; c < changes; ++c) {
                std::vector<StationRecord *> stations = list();
                StationRecord *s = stations.empty()
                                       ? nullptr
                                       : stations[rng.bounded(quint32(stations.size()))];
                switch (rng.bounded(16)) {
                    case 0:
                    case 1:
                    case 2:  // a small move, with a new track point
                        if (s) {
                            r.writer->MoveStation(s, s->latitude + (rng.generateDouble() - 0.5) * 0.01,
                                                  s->longitude + (rng.generateDouble() - 0.5) * 0.02,
                                                  now);
                        }
                        break;
                    case 3:  // a jump, sometimes out of the window
                        if (s)
                            place(s, rng.bounded(4) == 0 ? 8.0 : 1.5 * spread);
                        break;
                    case 4:  // time passes: track points expire
                        now += int32_t(rng.bounded(900));
                        pass.in.cutoff = now - expiry;
                        break;
                    case 15:  // the clock set back: expired track points come back
                        now -= int32_t(rng.bounded(1200));
                        pass.in.cutoff = now - expiry;
                        break;
                    case 5:  // removed, and a station added at the end of the list
                        if (s)
                            r.writer->RemoveStation(s);
                        add();
                        break;
                    case 6:
                        MoveInList(r, int(rng.bounded(quint32(stations.size() + 1))),
                                   int(rng.bounded(quint32(stations.size() + 1))));
                        break;
                    case 7:  // the track hidden or shown again
                        if (s) {
                            s->trackHidden = !s->trackHidden;
                            s->changed = 1;
                        }
                        break;
                    case 8:  // changed without the flag, seen by a full pass
                        if (s) {
                            s->longitude += (rng.generateDouble() - 0.5) * 0.02;
                            all = true;
                        }
                        break;
                    case 9:  // the label table starts afresh
                        WalkStations(r.view(), [](StationRecord *t) {
                            t->labelImage = 0;
                            return true;
                        });
                        pass.labels.Clear();
                        break;
                    case 10:  // a scroll: a full pass on the same window
                        all = true;
                        break;
                    case 12:  // a station added at the end of the list
                        add();
                        break;
                    case 13:  // the last station of the list removed
                        if (!stations.empty())
                            r.writer->RemoveStation(stations.back());
                        break;
                    case 14:  // a tile arrives: its cell of the tiles painted anew
                        ArriveTile(pass.tiles, int(rng.bounded(8)), int(rng.bounded(8)),
                                   QColor::fromRgb(rng.generate()));
                        break;
                    case 11: {  // a zoom or a tile move, with its recomposition
                        if (rng.bounded(2))
                            pass.view.zoom = 9 + int(rng.bounded(3));
                        SetViewOrigin(pass.view, 51.5 + (rng.generateDouble() - 0.5) * 0.1,
                                      -0.12 + (rng.generateDouble() - 0.5) * 0.2);
                        PaintTiles(pass.tiles, pass.view);
                        QPainter(&map).drawPixmap(0, 0, pass.tiles);
                        all = true;
                        break;
                    }
                }
            }
            pass.Run(r, map, all);
            {
                QPainter p(&reference);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawPixmap(0, 0, pass.tiles);
            }
            ReferencePass(r.view(), reference, pass.in);
            if (!SameImage(map.toImage(), reference.toImage()))
                QFAIL(qPrintable(QString("step %1 (%2 pass)").arg(step).arg(all ? "full" : "partial")));
        }
    }

    // A tile that arrives in the window the overlay drew is repainted by the next pass with the
    // stations over it, not the whole map from scratch; tiles painted unannounced are.
    void arrivedTileRepaintsItsCell() {
        MemoryRegion r(8);
        Pass pass;
        pass.view = TownView();
        PaintTiles(pass.tiles, pass.view);
        const QPoint at[] = {{250, 250}, {300, 260}, {700, 700}};
        for (int i = 0; i < 3; ++i)
            StationAt(r, pass.view, QByteArray::number(i).constData(), at[i].x(), at[i].y());
        QPixmap map = pass.tiles.copy();
        pass.Run(r, map);
        // Two cells side by side: the region the screen repaints is both of them.
        ArriveTile(pass.tiles, 1, 1, Qt::darkCyan);
        ArriveTile(pass.tiles, 2, 1, Qt::darkMagenta);
        const OverlayResult arrived = pass.Run(r, map);
        QVERIFY(!arrived.whole);
        QCOMPARE(arrived.repainted, QRegion(QRect(256, 256, 512, 256)));
        QCOMPARE(arrived.drawn, 2);  // the two labels on the cells, not the third
        QPixmap reference = pass.tiles.copy();
        ReferencePass(r.view(), reference, pass.in);
        QVERIFY(SameImage(map.toImage(), reference.toImage()));

        QPainter(&pass.tiles).fillRect(0, 0, 256, 256, Qt::darkRed);
        QVERIFY(pass.Run(r, map).whole);
        reference = pass.tiles.copy();
        ReferencePass(r.view(), reference, pass.in);
        QVERIFY(SameImage(map.toImage(), reference.toImage()));
    }

    // Labels crowded in the map's last corner, cut by its edges and by each other, repainted
    // in part after each move: the same pixels as a pass from scratch. The first move's
    // damage meets the label of station 0 and not that of station 2, which lies over 0's
    // outside the damage and stays on top.
    void edgeLabelsRepaintedAsFromScratch() {
        MemoryRegion r(8);
        Pass pass;
        pass.view = TownView();
        PaintTiles(pass.tiles, pass.view);
        const QPoint at[] = {{1950, 2005}, {1900, 1995}, {2005, 2012}, {2012, 2000}, {1990, 2012}};
        std::vector<StationRecord *> stations;
        for (int i = 0; i < 5; ++i) {
            stations.push_back(StationAt(r, pass.view, QByteArray::number(i).constData(),
                                         at[i].x(), at[i].y()));
            stations.back()->symbolRow = i;
        }
        QPixmap map = pass.tiles.copy();
        pass.Run(r, map);
        const std::pair<int, QPoint> moves[] = {
            {1, {1900, 1980}}, {3, {2012, 2012}}, {4, {1999, 1990}}, {0, {2011, 1970}}};
        for (int step = 0; step < 4; ++step) {
            StationRecord *s = stations[size_t(moves[step].first)];
            MoveTo(s, pass.view, moves[step].second.x(), moves[step].second.y());
            s->changed = 1;
            const OverlayResult result = pass.Run(r, map, step % 2 == 1);
            QVERIFY(!result.whole);
            if (step == 0)
                QCOMPARE(result.drawn, 2);  // station 1 and the part of 0 it left
            QPixmap reference = pass.tiles.copy();
            ReferencePass(r.view(), reference, pass.in);
            QVERIFY2(SameImage(map.toImage(), reference.toImage()), qPrintable(QString::number(step)));
        }
    }

    // Stations are found by the cell of their label's corner as it was when they were last
    // measured: one that moved must be found at its new place when another station moves
    // under it there later (and drawn over it again), and no longer at its old one.
    void movedStationFoundWhereItIsNow() {
        MemoryRegion r(8);
        Pass pass;
        pass.view = TownView();
        PaintTiles(pass.tiles, pass.view);
        StationRecord *under = StationAt(r, pass.view, "UNDER", 300, 300);
        StationRecord *over = StationAt(r, pass.view, "OVER", 900, 300);
        QPixmap map = pass.tiles.copy();
        pass.Run(r, map);
        const std::tuple<StationRecord *, QPoint, bool> moves[] = {
            {over, {1500, 1200}, false},  // away from both: its corner cell changes
            {under, {1530, 1205}, false},  // under it, there: it is drawn over under again
            {under, {880, 290}, true},     // where over was: over is not drawn there
            {over, {1510, 1195}, false}};
        for (size_t step = 0; step < std::size(moves); ++step) {
            StationRecord *s = std::get<0>(moves[step]);
            MoveTo(s, pass.view, std::get<1>(moves[step]).x(), std::get<1>(moves[step]).y());
            s->changed = 1;
            pass.Run(r, map, std::get<2>(moves[step]));
            QPixmap reference = pass.tiles.copy();
            ReferencePass(r.view(), reference, pass.in);
            QVERIFY2(SameImage(map.toImage(), reference.toImage()), qPrintable(QString::number(step)));
        }
    }

    void hostileRecord() {
        MemoryRegion r;
        Pass pass;
        pass.view = TownView();
        StationRecord *s = StationAt(r, pass.view, "BAD", 500, 500);
        s->trackIndex = 1000;
        s->symbolRow = -5;
        s->symbolColumn = 2147483647;
        s->overlayChar = char(0xE9);
        RegionWriter::SetText(s->callsign, "\xff\xfe\xfd");
        for (int i = 0; i < kTrackSlots; ++i) {
            s->trackLat[i] = i % 2 ? std::numeric_limits<double>::quiet_NaN() : 1e308;
            s->trackLon[i] = -std::numeric_limits<double>::infinity();
            s->trackTime[i] = INT32_MAX;
        }
        StationRecord *t = StationAt(r, pass.view, "BAD2", 600, 600);
        t->trackIndex = 5;
        for (int i = 0; i < kTrackSlots; ++i) {
            t->trackLat[i] = 51.5;
            t->trackLon[i] = std::numeric_limits<double>::infinity();
            t->trackTime[i] = INT32_MAX;
        }
        StationRecord *u = r.writer->AddStation("NAN");
        u->latitude = std::numeric_limits<double>::quiet_NaN();
        QPixmap map = WhiteMap();
        const OverlayResult result = pass.Run(r, map);
        QCOMPARE(result.stationCount, 3);
        QCOMPARE(QPoint(s->mapX, s->mapY), QPoint(500, 500));
        QCOMPARE(QPoint(u->mapX, u->mapY), QPoint(-1, -1));
        const QImage label = *pass.labels.Find(s->labelImage);
        QCOMPARE(label.pixel(3, 3), kLightGray);
    }

    // A pass writes into the host's records only what changes (a write that keeps the value
    // still dirties the line, and takes it from the host's cache): with the region read-only
    // after a first pass, a tick, a tick redrawing a track that lost a point, and a pass from
    // scratch over the same records write nothing to it.
    void unchangedRecordsAreNotWritten_data() {
        QTest::addColumn<QString>("next");
        QTest::newRow("tick") << "tick";
        QTest::newRow("tick, a track point expired") << "expiry";
        QTest::newRow("from scratch") << "from scratch";
        QTest::newRow("from scratch, chain dropped") << "from scratch, no chain";
    }
    void unchangedRecordsAreNotWritten() {
        QFETCH(QString, next);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t size = (RegionWriter::SizeFor(8, 0) + page - 1) / page * page;
        void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mem != MAP_FAILED);
        const auto unmap = qScopeGuard([&] { munmap(mem, size); });
        RegionWriter writer(mem, size, 8, 0);
        Pass pass;
        pass.view = TownView();
        const auto add = [&](const char *call, int px, int py) {
            StationRecord *s = writer.AddStation(call);
            MoveTo(s, pass.view, px, py);
            return s;
        };
        add("AAA", 300, 300);
        StationRecord *b = add("BBB", 340, 305);
        SetTrackPoint(b, 0, pass.view, 200, 310, kNow - 3600);
        SetTrackPoint(b, 1, pass.view, 500, 310, kNow - 60);
        b->trackIndex = 0;
        add("OUT", -50, 300);  // outside the window
        add("HID", 400, 400)->status = '_';
        add("EDG", 2040, 300);  // too near the edge to be drawn
        QPixmap map = WhiteMap();
        DrawStationsOn(writer.view(), map, true, pass.in);
        QCOMPARE(b->changed, 0);

        bool all = false;
        if (next == "expiry")
            pass.in.cutoff = kNow - 1800;
        if (next.startsWith("from scratch")) {
            all = true;
            if (next.endsWith("no chain"))
                ForgetOverlayPass();
            else
                ForgetOverlayPicture();
        }
        OverlayResult result;
        QVERIFY2(WritesNothing(mem, size,
                               [&] { result = DrawStationsOn(writer.view(), map, all, pass.in); }),
                 "the pass wrote to the region");
        QCOMPARE(result.stationCount, 5);
        QCOMPARE(result.redone, next == "expiry" ? 1 : all ? 5 : 0);
    }
};

QTEST_MAIN(TestOverlay)
#include "test_overlay.moc"
