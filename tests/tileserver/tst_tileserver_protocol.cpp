// The tile server's pure half: which paths name tiles, fault mode texts and their schedule,
// HTTP request parsing, TopoJSON decoding and ring clipping.

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <cmath>

#include "clip.h"
#include "fault_mode.h"
#include "http_request.h"
#include "mercator.h"
#include "tile_path.h"
#include "topojson.h"

// Checks six groups of free functions and one small class against fixed inputs with expected
// results, without a socket or a file. Most tests come in pairs: a slot ending in _data fills a
// table, and the slot of the same name then runs once for each row, fetching its columns by name.
// The fault schedule, the request stream and the TopoJSON test have no table, because their later
// steps build on the results of earlier ones. No state passes between tests. Both enums are
// registered as metatypes so that they can be table columns.
Q_DECLARE_METATYPE(FaultKind)
Q_DECLARE_METATYPE(HttpParseStatus)

namespace {

// Shoelace formula: j trails i by one vertex and starts at the last one, so the closing edge is
// counted although the ring does not repeat its first point. For the corners (10,10), (20,10),
// (20,30), (10,30) the terms are -200, -100, 400 and 300; their sum 400 halves to 200. The
// absolute value makes the winding direction irrelevant. For an empty ring the size minus one
// wraps around, but the loop body never runs and the result is 0.
double Area(const std::vector<QPointF> &ring) {
    double sum = 0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        sum += ring[j].x() * ring[i].y() - ring[i].x() * ring[j].y();
    }
    return std::fabs(sum) / 2;
}

// The ring is left open, four corners with no repeated first point, which is the form Area closes
// by itself.
std::vector<QPointF> Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace

// Qt Test runs the private slots as tests, except those that end in _data, so a helper added among
// them would be run as a test too. Shared helpers belong in the namespace above.
class TestTileserverProtocol : public QObject {
    Q_OBJECT

private slots:
    // Zoom z has 2^z columns and rows, so the valid rows sit on the limits: 0 to 31 at zoom 5, and
    // 1048575 = 2^20 - 1 as the last column at zoom 20. Rows with valid set to false carry zeros
    // for z, x and y only to fill the table; the test does not fetch them.
    void parseTilePath_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        const QByteArray p = "/styles/klokantech-basic/";
        QTest::newRow("zoom 0, the one tile") << p + "0/0/0.png" << true << 0 << 0 << 0;
        QTest::newRow("zoom 5, last column and row") << p + "5/31/31.png" << true << 5 << 31 << 31;
        QTest::newRow("zoom 12") << p + "12/2200/1343.png" << true << 12 << 2200 << 1343;
        QTest::newRow("highest zoom") << p + "20/1048575/0.png" << true << 20 << 1048575 << 0;
        // Column 32 would be fine at zoom 6, so the limit has to follow the zoom of the same path.
        QTest::newRow("x one past the last column") << p + "5/32/0.png" << false << 0 << 0 << 0;
        QTest::newRow("y one past the last row") << p + "5/0/32.png" << false << 0 << 0 << 0;
        QTest::newRow("zoom above the highest") << p + "21/0/0.png" << false << 0 << 0 << 0;
        QTest::newRow("negative zoom") << p + "-1/0/0.png" << false << 0 << 0 << 0;
        QTest::newRow("plus sign") << p + "3/+1/1.png" << false << 0 << 0 << 0;
        // Read as plain numbers this would be tile 5/1/1, which exists. The refusal is about
        // spelling: a tile has one accepted path, and the plus sign and the padded number nearby
        // are refused on the same ground.
        QTest::newRow("leading zero") << p + "05/1/1.png" << false << 0 << 0 << 0;
        QTest::newRow("eight digits") << p + "3/00000001/1.png" << false << 0 << 0 << 0;
        // The number does not fit in 32 bits; it must be refused, not wrapped round to some zoom
        // that exists.
        QTest::newRow("huge number") << p + "99999999999/0/0.png" << false << 0 << 0 << 0;
        QTest::newRow("two numbers") << p + "3/1.png" << false << 0 << 0 << 0;
        QTest::newRow("four numbers") << p + "3/1/1/1.png" << false << 0 << 0 << 0;
        QTest::newRow("empty component") << p + "3//1.png" << false << 0 << 0 << 0;
        QTest::newRow("jpg") << p + "3/1/1.jpg" << false << 0 << 0 << 0;
        QTest::newRow("trailing slash") << p + "3/1/1.png/" << false << 0 << 0 << 0;
        QTest::newRow("letters in y") << p + "3/1/1x.png" << false << 0 << 0 << 0;
        // %31 is the encoded form of the digit 1, so this row fixes that the parser takes the path
        // as it stands and does not decode it.
        QTest::newRow("percent-encoded digit") << p + "3/1/%31.png" << false << 0 << 0 << 0;
        // The literal is wrapped because a bare one would be stored as a QString, which does not
        // match the QByteArray column.
        QTest::newRow("other style")
            << QByteArray("/styles/osm-bright/3/1/1.png") << false << 0 << 0 << 0;
        QTest::newRow("no style") << QByteArray("/3/1/1.png") << false << 0 << 0 << 0;
        // Dot segments are not resolved either: the text right after the style must already be the
        // zoom.
        QTest::newRow("dot segments") << p + "../3/1/1.png" << false << 0 << 0 << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0 << 0;
    }
    void parseTilePath() {
        QFETCH(QByteArray, path);
        QFETCH(bool, valid);
        const std::optional<TileKey> key = ParseTilePath(path);
        // A failed QCOMPARE returns from the slot, so the key is dereferenced further down only
        // when it holds a value.
        QCOMPARE(key.has_value(), valid);
        if (valid) {
            QFETCH(int, z);
            QFETCH(int, x);
            QFETCH(int, y);
            QCOMPARE(key->z, z);
            QCOMPARE(key->x, x);
            QCOMPARE(key->y, y);
        }
    }

    // Each accepted text is also the canonical one, since the test turns the parsed mode back into
    // text and expects the same characters. A new row with a second spelling of a mode would
    // therefore fail even if it parsed. Modes without an argument expect arg to be 0.
    void parseFaultMode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<FaultKind>("kind");
        QTest::addColumn<int>("arg");
        QTest::newRow("none") << "none" << true << FaultKind::None << 0;
        QTest::newRow("delay") << "delay:250" << true << FaultKind::Delay << 250;
        // Here 0 is a real argument. It has to survive the way back to text as delay:0, while a
        // mode such as silent, whose arg is also 0, must come back without a number.
        QTest::newRow("delay zero") << "delay:0" << true << FaultKind::Delay << 0;
        QTest::newRow("silent") << "silent" << true << FaultKind::Silent << 0;
        QTest::newRow("error 500") << "error:500" << true << FaultKind::Error << 500;
        QTest::newRow("error 404") << "error:404" << true << FaultKind::Error << 404;
        QTest::newRow("html") << "html" << true << FaultKind::Html << 0;
        QTest::newRow("truncated") << "truncated" << true << FaultKind::Truncated << 0;
        QTest::newRow("corrupt") << "corrupt" << true << FaultKind::Corrupt << 0;
        QTest::newRow("reset") << "reset" << true << FaultKind::Reset << 0;
        QTest::newRow("drip") << "drip:5" << true << FaultKind::Drip << 5;
        QTest::newRow("huge") << "huge" << true << FaultKind::Huge << 0;
        QTest::newRow("chunked") << "chunked" << true << FaultKind::Chunked << 0;
        QTest::newRow("endless status line")
            << "endless-status" << true << FaultKind::EndlessStatus << 0;
        QTest::newRow("endless header line")
            << "endless-header" << true << FaultKind::EndlessHeader << 0;
        QTest::newRow("bomb") << "bomb" << true << FaultKind::Bomb << 0;
        QTest::newRow("size 1") << "size:1" << true << FaultKind::Size << 1;
        QTest::newRow("size 4096") << "size:4096" << true << FaultKind::Size << 4096;
        QTest::newRow("outage") << "outage:1000" << true << FaultKind::Outage << 1000;
        QTest::newRow("size 0") << "size:0" << false << FaultKind::None << 0;
        // One past the largest size; together with size:0 and size:1 this fixes the accepted range
        // as 1 to 8192.
        QTest::newRow("size beyond 8192") << "size:8193" << false << FaultKind::None << 0;
        QTest::newRow("outage without ms") << "outage" << false << FaultKind::None << 0;
        QTest::newRow("unknown") << "explode" << false << FaultKind::None << 0;
        QTest::newRow("empty") << "" << false << FaultKind::None << 0;
        QTest::newRow("delay without ms") << "delay" << false << FaultKind::None << 0;
        QTest::newRow("delay with empty ms") << "delay:" << false << FaultKind::None << 0;
        QTest::newRow("negative delay") << "delay:-5" << false << FaultKind::None << 0;
        QTest::newRow("delay with sign") << "delay:+5" << false << FaultKind::None << 0;
        // Ten minutes are 600000 ms, so this is the first value beyond the limit.
        QTest::newRow("delay over ten minutes") << "delay:600001" << false << FaultKind::None << 0;
        QTest::newRow("error 200 is no error") << "error:200" << false << FaultKind::None << 0;
        QTest::newRow("error 600") << "error:600" << false << FaultKind::None << 0;
        QTest::newRow("html with argument") << "html:1" << false << FaultKind::None << 0;
        QTest::newRow("upper case") << "HTML" << false << FaultKind::None << 0;
        QTest::newRow("drip with space") << "drip: 5" << false << FaultKind::None << 0;
    }
    void parseFaultMode() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<FaultMode> mode = ParseFaultMode(text);
        QCOMPARE(mode.has_value(), valid);
        if (valid) {
            QFETCH(FaultKind, kind);
            QFETCH(int, arg);
            QCOMPARE(mode->kind, kind);
            QCOMPARE(mode->arg, arg);
            // Round trip: this catches a kind that the parser knows but the writer spells
            // differently, or an argument lost or added on the way.
            QCOMPARE(FaultModeText(*mode), text);
        }
    }

    // A counted override runs out and the standing mode comes back; a new standing mode drops
    // the override.
    void faultSchedule() {
        // The default-constructed mode must equal what a fresh schedule hands out, so it stands
        // for no fault in the whole test.
        const FaultMode none{}, html{FaultKind::Html, 0}, error{FaultKind::Error, 503};
        FaultSchedule s;
        QCOMPARE(s.Take(), none);
        // Peek must not use up the override: after a count of 2 and one Peek, two calls of Take
        // still return html and only the third falls back.
        s.SetFor(html, 2);
        QCOMPARE(s.Peek(), html);
        QCOMPARE(s.Take(), html);
        QCOMPARE(s.Take(), html);
        QCOMPARE(s.Take(), none);
        s.SetStanding(error);
        // Taken twice because a standing mode, unlike an override, is not used up by Take.
        QCOMPARE(s.Take(), error);
        QCOMPARE(s.Take(), error);
        s.SetFor(html, 1);
        QCOMPARE(s.Take(), html);
        QCOMPARE(s.Take(), error);
        // All five uses are still left when the standing mode changes. Remaining must drop to 0 at
        // once, and the next Take must give the new standing mode, neither html nor the earlier
        // error.
        s.SetFor(html, 5);
        s.SetStanding(none);
        QCOMPARE(s.Remaining(), 0);
        QCOMPARE(s.Take(), none);
    }

    // Only the columns that belong to a row's status are compared: errorStatus for Error; path,
    // query and keepAlive for Ok. In the other rows these hold filler, so the true at the end of
    // an Error row says nothing about the connection.
    void parseHttpRequest_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<HttpParseStatus>("status");
        QTest::addColumn<int>("errorStatus");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<bool>("keepAlive");
        using S = HttpParseStatus;
        QTest::newRow("plain 1.1 keeps alive")
            << QByteArray("GET /a.png HTTP/1.1\r\nHost: x\r\n\r\n") << S::Ok << 0
            << QByteArray("/a.png") << QByteArray() << true;
        QTest::newRow("1.1 with close")
            << QByteArray("GET /a HTTP/1.1\r\nConnection: close\r\n\r\n") << S::Ok << 0
            << QByteArray("/a") << QByteArray() << false;
        QTest::newRow("1.0 closes") << QByteArray("GET /a HTTP/1.0\r\n\r\n") << S::Ok << 0
                                    << QByteArray("/a") << QByteArray() << false;
        // Version 1.0 closes by default, so only the header can produce true here. The capitals in
        // its value must not matter.
        QTest::newRow("1.0 with keep-alive")
            << QByteArray("GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n") << S::Ok << 0
            << QByteArray("/a") << QByteArray() << true;
        // The question mark belongs to neither half, and the query stays one raw string; splitting
        // it into pairs is not the parser's work.
        QTest::newRow("query split off")
            << QByteArray("GET /_fault?mode=html&count=2 HTTP/1.1\r\n\r\n") << S::Ok << 0
            << QByteArray("/_fault") << QByteArray("mode=html&count=2") << true;
        QTest::newRow("bare LF lines") << QByteArray("GET /a HTTP/1.1\nHost: x\n\n") << S::Ok << 0
                                       << QByteArray("/a") << QByteArray() << true;
        // The skipped blank lines still count as consumed, since the test expects consumed to
        // equal the whole input. If they were left out, a caller cutting its buffer by that number
        // would cut too little.
        QTest::newRow("blank lines before the request")
            << QByteArray("\r\n\r\nGET /a HTTP/1.1\r\n\r\n") << S::Ok << 0 << QByteArray("/a")
            << QByteArray() << true;
        // The last header line is complete, but the empty line that ends the head has not come.
        // This is a reason to wait, not an error.
        QTest::newRow("head incomplete")
            << QByteArray("GET /a HTTP/1.1\r\nHost: x\r\n") << S::NeedMore << 0 << QByteArray()
            << QByteArray() << true;
        // The head is complete and announces 10 bytes, of which 5 are there, so the request must
        // not be handed out yet.
        QTest::newRow("body incomplete")
            << QByteArray("GET /a HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345") << S::NeedMore << 0
            << QByteArray() << QByteArray() << true;
        QTest::newRow("garbage line") << QByteArray("GARBAGE\r\n\r\n") << S::Error << 400
                                      << QByteArray() << QByteArray() << true;
        QTest::newRow("relative target") << QByteArray("GET styles/a.png HTTP/1.1\r\n\r\n")
                                         << S::Error << 400 << QByteArray() << QByteArray() << true;
        QTest::newRow("absolute URL target")
            << QByteArray("GET http://x/a.png HTTP/1.1\r\n\r\n") << S::Error << 400 << QByteArray()
            << QByteArray() << true;
        QTest::newRow("two spaces") << QByteArray("GET  /a HTTP/1.1\r\n\r\n") << S::Error << 400
                                    << QByteArray() << QByteArray() << true;
        // A well-formed version that is not supported gives 505, whereas the lower-case spelling
        // in the next row is malformed and gives 400.
        QTest::newRow("HTTP/2.0") << QByteArray("GET /a HTTP/2.0\r\n\r\n") << S::Error << 505
                                  << QByteArray() << QByteArray() << true;
        QTest::newRow("lower-case version") << QByteArray("GET /a http/1.1\r\n\r\n") << S::Error
                                            << 400 << QByteArray() << QByteArray() << true;
        QTest::newRow("header without colon")
            << QByteArray("GET /a HTTP/1.1\r\nHost x\r\n\r\n") << S::Error << 400 << QByteArray()
            << QByteArray() << true;
        QTest::newRow("folded header") << QByteArray("GET /a HTTP/1.1\r\nX: a\r\n b\r\n\r\n")
                                       << S::Error << 400 << QByteArray() << QByteArray() << true;
        // The length is passed explicitly because the constructor would otherwise stop at the NUL
        // and leave just "GET /a", an incomplete request instead of a bad one.
        QTest::newRow("NUL in target") << QByteArray("GET /a\0b HTTP/1.1\r\n\r\n", 22) << S::Error
                                       << 400 << QByteArray() << QByteArray() << true;
        QTest::newRow("control byte in header")
            << QByteArray("GET /a HTTP/1.1\r\nX: a\x01\r\n\r\n") << S::Error << 400 << QByteArray()
            << QByteArray() << true;
        QTest::newRow("chunked body")
            << QByteArray("GET /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << S::Error
            << 501 << QByteArray() << QByteArray() << true;
        QTest::newRow("bad length") << QByteArray("GET /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
                                    << S::Error << 400 << QByteArray() << QByteArray() << true;
        // The body has two bytes, enough for either length, so the error can come only from the
        // contradiction and not from missing data.
        QTest::newRow("conflicting lengths")
            << QByteArray("GET /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
            << S::Error << 400 << QByteArray() << QByteArray() << true;
        // No body is sent at all: the announced length alone must lead to 413. Answering NeedMore
        // would make the caller collect the whole body first.
        QTest::newRow("body too large")
            << QByteArray("GET /a HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n") << S::Error << 413
            << QByteArray() << QByteArray() << true;
        // The head has no end yet, which would normally mean NeedMore. Past the limit it must
        // become 431, or a header that never ends would grow the caller's buffer without bound.
        QTest::newRow("head too large without end")
            << QByteArray("GET /a HTTP/1.1\r\nX: ") + QByteArray(kMaxRequestHeadBytes + 10, 'a')
            << S::Error << 431 << QByteArray() << QByteArray() << true;
    }
    void parseHttpRequest() {
        QFETCH(QByteArray, raw);
        QFETCH(HttpParseStatus, status);
        const HttpParseResult r = ParseHttpRequest(raw);
        QCOMPARE(r.status, status);
        if (status == HttpParseStatus::Error) {
            QFETCH(int, errorStatus);
            QCOMPARE(r.errorStatus, errorStatus);
        }
        if (status == HttpParseStatus::Ok) {
            QFETCH(QByteArray, path);
            QFETCH(QByteArray, query);
            QFETCH(bool, keepAlive);
            QCOMPARE(r.request.path, path);
            QCOMPARE(r.request.query, query);
            QCOMPARE(r.request.keepAlive, keepAlive);
            // Each Ok row holds exactly one request, so everything must be consumed, a body
            // included.
            QCOMPARE(r.consumed, raw.size());
        }
    }

    // Requests arrive in pieces and back to back; each is taken whole, body included.
    void parseHttpRequestStream() {
        const QByteArray first = "GET /one HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
        const QByteArray second = "GET /two HTTP/1.1\r\n\r\n";
        // Tries every proper prefix, from the empty input to the one lacking just the last body
        // byte. A cut inside the method, the version or a header must not be mistaken for a
        // malformed request.
        for (int n = 0; n < first.size(); ++n) {
            QCOMPARE(ParseHttpRequest(first.left(n)).status, HttpParseStatus::NeedMore);
        }
        const HttpParseResult r = ParseHttpRequest(first + second);
        QCOMPARE(r.status, HttpParseStatus::Ok);
        QCOMPARE(r.request.path, QByteArray("/one"));
        // The count stops right behind the body abc. One byte more or less would spoil the start
        // of the second request, which is parsed from that offset.
        QCOMPARE(r.consumed, first.size());
        const HttpParseResult r2 = ParseHttpRequest((first + second).mid(r.consumed));
        QCOMPARE(r2.status, HttpParseStatus::Ok);
        QCOMPARE(r2.request.path, QByteArray("/two"));
    }

    // Two unit squares side by side: quantized, delta-encoded arcs, rings joined from arcs
    // (one reversed), and the arc both use is the border between them.
    void topojsonDecode() {
        // Points are running sums of the deltas, then scaled and translated. Arc 0 starts at
        // (2,0), giving 2 * 0.5 + 10 = 11 and 0 * 0.25 + 20 = 20; the delta (0,4) leads to (2,4),
        // giving 11 and 21. Arc 1 runs round the western square and arc 2 round the eastern one. A
        // negative index means the arc's ones' complement, backwards: -1 is arc 0 reversed.
        const QByteArray json = R"({
            "type": "Topology",
            "transform": {"scale": [0.5, 0.25], "translate": [10, 20]},
            "arcs": [
                [[2, 0], [0, 4]],
                [[2, 4], [-2, 0], [0, -4], [2, 0]],
                [[2, 0], [2, 0], [0, 4], [-2, 0]]
            ],
            "objects": {"shapes": {"type": "GeometryCollection", "geometries": [
                {"type": "Polygon", "arcs": [[0, 1]], "properties": {"name": "West"}},
                {"type": "MultiPolygon", "arcs": [[[2, -1]]], "properties": {"name": "East"}},
                {"type": "LineString", "arcs": [1]}
            ]}}
        })";
        const QJsonObject root = QJsonDocument::fromJson(json).object();
        Topology topo;
        QString error;
        QVERIFY2(DecodeTopology(root, &topo, &error), qPrintable(error));
        QCOMPARE(int(topo.arcs.size()), 3);
        QCOMPARE(topo.arcs[0][0].lon, 11.0);
        QCOMPARE(topo.arcs[0][0].lat, 20.0);
        QCOMPARE(topo.arcs[0][1].lat, 21.0);
        // The second point of arc 1 is 2 - 2 = 0 before scaling, so longitude 10. Without the
        // summing, the delta -2 alone would give 9.
        QCOMPARE(topo.arcs[1][1].lon, 10.0);
        QCOMPARE(topo.arcs[1][1].lat, 21.0);
        QCOMPARE(topo.arcs[2][2].lon, 12.0);
        QCOMPARE(topo.arcs[2][2].lat, 21.0);

        std::vector<TopoGeometry> shapes;
        QVERIFY2(TopoPolygons(root, topo, "shapes", &shapes, &error), qPrintable(error));
        // The skipped line must not cause an error, and the polygons keep their order from the
        // file.
        QCOMPARE(int(shapes.size()), 2);  // the line is not a polygon
        QCOMPARE(shapes[0].name, QString("West"));
        QCOMPARE(shapes[1].name, QString("East"));
        // Joined arcs do not repeat the point they share: 2 + 4 - 1 points, closed.
        const LonLatPath &west = shapes[0].polygons[0][0];
        QCOMPARE(int(west.size()), 5);
        // West is arc 0, (11,20) and (11,21), followed by arc 1 without its first point: (10,21),
        // (10,20), (11,20). Index 2 is thus the first point taken from the second arc.
        QCOMPARE(west[2].lon, 10.0);
        QCOMPARE(west[2].lat, 21.0);
        QCOMPARE(west[4].lon, west[0].lon);
        QCOMPARE(west[4].lat, west[0].lat);
        // The reversed border runs from north to south at the end of the eastern ring.
        const LonLatPath &east = shapes[1].polygons[0][0];
        QCOMPARE(int(east.size()), 5);
        QCOMPARE(east[3].lat, 21.0);
        QCOMPARE(east[4].lon, 11.0);
        QCOMPARE(east[4].lat, 20.0);

        // Arc 0 counts as shared although one shape uses it as 0 and the other as -1, so both
        // directions must map to the same arc. Arc 1 is also used by the line, but the line is not
        // among the shapes, so it does not make that arc a border.
        const std::vector<LonLatPath> borders = TopoSharedArcs(topo, shapes);
        QCOMPARE(int(borders.size()), 1);
        QCOMPARE(int(borders[0].size()), 2);
        QCOMPARE(borders[0][0].lon, 11.0);
        QCOMPARE(borders[0][1].lon, 11.0);

        QJsonObject broken = root;
        // toObject returns a copy, so the changed object has to be stored back into broken below.
        // root itself stays intact for the check of the missing name.
        QJsonObject objects = broken["objects"].toObject();
        objects["bad"] = QJsonDocument::fromJson(
                             R"({"type": "GeometryCollection", "geometries": [
                                 {"type": "Polygon", "arcs": [[7]]}]})")
                             .object();
        broken["objects"] = objects;
        std::vector<TopoGeometry> none;
        // Arc 7 does not exist among the three decoded arcs; the index must be reported as a
        // failure and not used for reading.
        QVERIFY(!TopoPolygons(broken, topo, "bad", &none, &error));
        QVERIFY(!TopoPolygons(root, topo, "missing", &none, &error));
        QVERIFY(!DecodeTopology(QJsonObject{{"type", "Feature"}}, &topo, &error));
    }

    // Areas are those of the part inside the 256 by 256 rect. The corner row keeps 0 to 100 both
    // ways, so 100 * 100 = 10000; the bottom row keeps y from 200 to 256, so 256 * 56 = 14336; the
    // covering row leaves the rect itself, 256 * 256 = 65536.
    void clipRing_data() {
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("y0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<double>("y1");
        QTest::addColumn<double>("area");
        QTest::newRow("inside stays whole") << 10.0 << 10.0 << 20.0 << 30.0 << 200.0;
        QTest::newRow("overlapping the top-left corner")
            << -50.0 << -50.0 << 100.0 << 100.0 << 10000.0;
        QTest::newRow("covering the whole rect") << -1e6 << -1e6 << 1e6 << 1e6 << 65536.0;
        QTest::newRow("entirely right of it") << 300.0 << 0.0 << 400.0 << 100.0 << 0.0;
        QTest::newRow("straddling the bottom edge") << 0.0 << 200.0 << 256.0 << 300.0 << 14336.0;
    }
    void clipRing() {
        QFETCH(double, x0);
        QFETCH(double, y0);
        QFETCH(double, x1);
        QFETCH(double, y1);
        QFETCH(double, area);
        const std::vector<QPointF> clipped =
            ClipRingToRect(Rect(x0, y0, x1, y1), QRectF(0, 0, 256, 256));
        // A ring wholly outside must vanish, not shrink to a flat remnant on the edge, which would
        // also have area 0. The early return keeps zero out of qFuzzyCompare, whose relative
        // tolerance is of no use there.
        if (area == 0) {
            QVERIFY(clipped.empty());
            return;
        }
        QVERIFY(qFuzzyCompare(Area(clipped), area));
        // The area alone could match for a ring in the wrong place. The bounds are compared
        // without tolerance, so cut points have to lie exactly on the edge.
        for (const QPointF &p : clipped) {
            QVERIFY(p.x() >= 0 && p.x() <= 256 && p.y() >= 0 && p.y() <= 256);
        }
    }

    // World coordinates run from 0 to 1, x eastwards and y southwards from the northern limit.
    // Longitude 90 gives (90 + 180) / 360 = 0.75.
    void lonLatToWorld_data() {
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("null island is the centre") << 0.0 << 0.0 << 0.5 << 0.5;
        QTest::newRow("north-west limit") << -180.0 << kMercatorMaxLat << 0.0 << 0.0;
        QTest::newRow("south-east limit") << 180.0 << -kMercatorMaxLat << 1.0 << 1.0;
        QTest::newRow("beyond the pole clamps") << 90.0 << 89.9 << 0.75 << 0.0;
        // Zoom 1 splits at the equator; 66.51 N is the top of the row below the top zoom-2 row.
        QTest::newRow("zoom 2 row boundary") << -90.0 << 66.51326044311186 << 0.25 << 0.25;
    }
    void lonLatToWorld() {
        QFETCH(double, lon);
        QFETCH(double, lat);
        QFETCH(double, x);
        QFETCH(double, y);
        const QPointF w = LonLatToWorld(lon, lat);
        // An absolute tolerance is used because several expected values are 0, where a relative
        // comparison would accept practically nothing but 0 itself.
        QVERIFY2(std::fabs(w.x() - x) < 1e-9, qPrintable(QString::number(w.x(), 'g', 12)));
        QVERIFY2(std::fabs(w.y() - y) < 1e-9, qPrintable(QString::number(w.y(), 'g', 12)));
        // The way back is checked only within the Mercator limits. Latitude 89.9 is clamped to y =
        // 0, which leads back to the limit and not to 89.9; the two limit rows themselves are
        // included.
        if (std::fabs(lat) <= kMercatorMaxLat) {
            QVERIFY(std::fabs(WorldYToLat(w.y()) - lat) < 1e-9);
            QVERIFY(std::fabs(WorldXToLon(w.x()) - lon) < 1e-9);
        }
    }
};

// No application object is created, so tests added here cannot rely on an event loop. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestTileserverProtocol)
#include "tst_tileserver_protocol.moc"
