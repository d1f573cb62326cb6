// The decoder against the shared APRS corpus: the assertions of two public parsers' test suites,
// the locator, weather and message tables, the class of every distinct packet, tracks of moving
// stations, and a run over every line.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QtTest>

#include "aprs_reference.h"
#include "aprs_test_data.h"
#include "kvn32/aprs/kiss.h"

// Lets a QList<FieldExpectation> travel through QTest::addColumn and QFETCH, which need the type
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<FieldExpectation>)

// QSKIP returns from the function it is written in, so this cannot be a helper function.
#define REQUIRE_DATA()                                                \
    do {                                                              \
        if (m_dir.isEmpty()) {                                        \
            QSKIP("shared APRS data not found (set VZ_SHARED_DATA)"); \
        }                                                             \
    } while (false)

namespace {

// One data file's score. checked includes the explained fields, while unchecked is counted apart
// from it. A packet with three passing fields, one explained difference and one field that is not
// decoded adds 4 to checked, 1 to explained and 1 to unchecked, and still counts as passed.
struct Tally {
    int packets = 0;
    int packetsPassed = 0;
    int checked = 0;
    int unchecked = 0;
    int explained = 0;  // fields that differ on purpose
};

// Shared by the test functions and keyed by data file name. CheckAll and maidenhead fill it,
// cleanupTestCase prints it in key order.
QMap<QString, Tally> g_tally;

// Runs every expectation against the packet; failures are collected so that one run shows
// all the fields that disagree.
void CheckAll(const QString &file, const AprsPacket &p, const QList<FieldExpectation> &list) {
    QStringList failures;
    // operator[] creates a zeroed entry the first time a file name is seen, so no test has to
    // register its file.
    Tally &t = g_tally[file];
    ++t.packets;
    for (const FieldExpectation &e : list) {
        QString detail;
        switch (CheckField(p, e, &detail)) {
            case FieldCheck::Pass:
                ++t.checked;
                break;
            case FieldCheck::Fail:
                ++t.checked;
                // A disagreement with a known reason is counted but does not fail the packet; one
                // without a reason keeps its detail for the final message.
                if (ExpectedDifferenceReason(p, e).isEmpty()) {
                    failures << detail;
                } else {
                    ++t.explained;
                }
                break;
            case FieldCheck::Unchecked:
                ++t.unchecked;
                break;
        }
    }
    if (failures.isEmpty()) {
        ++t.packetsPassed;
    }
    // The tally is complete before this check, so a failing packet is still counted. QVERIFY2
    // returns from CheckAll alone, not from the test function that called it, which is why callers
    // make CheckAll their last step.
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("%1 [%2] %3")
                            .arg(failures.join("; "), AprsTypeName(p.type), QString(p.error))));
}

// Parses each line as a JSON document of its own. A line that is not a JSON object yields an empty
// object instead of being dropped.
QList<QJsonObject> ReadJsonLines(const QString &path) {
    QList<QJsonObject> out;
    for (const QByteArray &line : ReadLines(path)) {
        out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

// The rest of a TSV line after n columns: packets may hold any byte but a line end.
QByteArray AfterColumns(const QByteArray &line, int n) {
    int pos = 0;
    // With n = 2 and "a<tab>b<tab>c<tab>d", pos goes 0, 2, 4 and the result is "c<tab>d", so tabs
    // inside the packet survive. Once a tab is missing pos becomes -1 and the loop must stop,
    // because indexOf takes a negative start as counting from the end.
    for (int i = 0; i < n && pos >= 0; ++i) {
        pos = line.indexOf('\t', pos);
        pos = pos < 0 ? -1 : pos + 1;
    }
    return pos < 0 ? QByteArray() : line.mid(pos);
}

// Rows of the flat TSV views, grouped by source line and packet.
void AddTsvRows(const QString &path) {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QList<FieldExpectation>>("expectations");
    QList<QByteArray> lines = ReadLines(path);
    // The first line holds the column names. The guard matters because removeFirst must not be
    // called on an empty list.
    if (!lines.isEmpty()) {
        lines.removeFirst();
    }
    // The map sorts by key, so the order of first appearance is kept separately to make the test
    // rows follow the file.
    QList<QPair<QByteArray, QByteArray>> order;
    QMap<QPair<QByteArray, QByteArray>, QList<FieldExpectation>> groups;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> cols = line.split('\t');
        if (cols.size() < 4) {
            continue;
        }
        const auto key = qMakePair(cols[0], cols[1]);
        if (!groups.contains(key)) {
            order.append(key);
        }
        FieldExpectation e;
        e.field = QString::fromLatin1(cols[2]);
        // "temperature(defined?)" becomes the field "temperature" with definedCheck set; the
        // suffix is exactly the 10 characters chopped.
        if (e.field.endsWith("(defined?)")) {
            e.field.chop(10);
            e.definedCheck = true;
        }
        // "undef" turns into JSON null. Other values stay strings, numbers included, so "12" is
        // handed on as the text "12".
        e.expected = cols[3] == "undef" ? QJsonValue(QJsonValue::Null)
                                        : QJsonValue(QString::fromLatin1(cols[3]));
        groups[key].append(e);
    }
    for (const auto &key : order) {
        QTest::newRow(qPrintable(QString::fromLatin1(key.first + " " + key.second)))
            << key.second << groups.value(key);
    }
}

}  // namespace

// Most tests come in pairs: a _data function reads a file below m_dir and adds rows, then the test
// function runs once per row, decodes the packet and compares. A QSKIP in a _data function also
// keeps its test function from running, so without the data directory the tests are skipped, not
// failed. headedPositions and everyLine have no rows and loop over their files themselves.
class TestAprsCorpus : public QObject {
    Q_OBJECT

private:
    // Set by initTestCase before the other tests run; empty means the data was not found, and
    // REQUIRE_DATA then skips.
    QString m_dir;
    // Read once and shared by both assertion suites. Rows hold indexes into this list, so it must
    // not be reordered or refilled while they are in use.
    QList<ExpectedCase> m_expected;
    // The full list, including cases that get no row of their own, because WithCarriedReference is
    // given all of it along with the case under test.
    QList<ReferenceCase> m_reference;

    // One row per case of an assertion file, named by the suite's test.
    void AddExpectedRows(const QString &file) {
        QTest::addColumn<int>("index");
        if (m_expected.isEmpty()) {
            m_expected = ReadExpectedCases(m_dir);
        }
        // Counts the cases of the file, not of one source: if the second case has a different
        // source from the first, it is still named "#2".
        int n = 0;
        for (int i = 0; i < m_expected.size(); ++i) {
            if (m_expected[i].file == file) {
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 #%2").arg(m_expected[i].source).arg(++n)))
                    << i;
            }
        }
        // A misspelt file name or an empty data set fails here instead of passing with nothing
        // tested.
        QVERIFY(n > 0);
    }

private slots:
    void initTestCase() { m_dir = AprsDataDir(); }

    // Runs after the last test and prints one line per data file. A packet whose check failed
    // shows up as the gap between the two packet counts.
    void cleanupTestCase() {
        for (auto it = g_tally.cbegin(); it != g_tally.cend(); ++it) {
            qInfo(
                "%s: %d of %d packets agree (%d fields checked, %d of them differing on "
                "purpose, %d not decoded here)",
                qPrintable(it.key()), it->packetsPassed, it->packets, it->checked, it->explained,
                it->unchecked);
        }
    }

    // The first parser's suite: every packet, its parse verdict and its asserted fields.
    void fapAssertions_data() {
        REQUIRE_DATA();
        AddExpectedRows("fap-test-assertions");
    }

    // Takes one of two paths: a case the suite rejects must decode to a matching verdict and is
    // then compared by its header fields alone, while an accepted case must not be invalid and has
    // all its expectations checked.
    void fapAssertions() {
        QFETCH(int, index);
        const ExpectedCase &c = m_expected.at(index);
        const AprsPacket p = DecodeExpectedInput(c);
        if (!c.parseOk) {
            // A packet the suite rejects with a reason must be invalid here; one it merely
            // finds no APRS in must at least decode to nothing.
            if (c.resultCoded) {
                QCOMPARE(AprsTypeName(p.type), "invalid");
            } else {
                QVERIFY2(p.type == AprsType::Invalid || p.type == AprsType::Other,
                         AprsTypeName(p.type));
            }
            QList<FieldExpectation> headerOnly;
            for (const FieldExpectation &e : c.expectations) {
                if (e.field == "srccallsign" || e.field == "dstcallsign" || e.field == "header" ||
                    e.field == "body") {
                    headerOnly.append(e);
                }
            }
            // Without a decoded source there is no header to compare. CheckAll still runs with the
            // empty list, so the packet is counted and passes.
            if (p.source.isEmpty()) {
                headerOnly.clear();
            }
            CheckAll(c.file, p, headerOnly);
            return;
        }
        QVERIFY2(p.type != AprsType::Invalid, p.error.constData());
        CheckAll(c.file, p, c.expectations);
    }

    // The second parser's tests: whole packets, weather fragments and message fragments.
    void aprslibAssertions_data() {
        REQUIRE_DATA();
        AddExpectedRows("aprslib-test-assertions");
    }

    // Unlike fapAssertions, this does not look at parseOk: each case has to decode to something
    // other than invalid.
    void aprslibAssertions() {
        QFETCH(int, index);
        const ExpectedCase &c = m_expected.at(index);
        const AprsPacket p = DecodeExpectedInput(c);
        QVERIFY2(p.type != AprsType::Invalid, p.error.constData());
        CheckAll(c.file, p, c.expectations);
    }

    // The reference decode of every distinct packet: position, symbol, text and the weather
    // values a station record carries agree exactly, but where this decoder reads a packet
    // otherwise on purpose (the reasons are named in aprs_reference.cpp).
    void referenceDecode_data() {
        REQUIRE_DATA();
        QTest::addColumn<int>("index");
        const QList<ReferenceCase> cases = ReadReferenceCases(m_dir);
        // A floor on the number of cases, so that a cut-off or unreadable file fails instead of
        // quietly testing less.
        QVERIFY(cases.size() > 900);
        m_reference = cases;
        for (int i = 0; i < cases.size(); ++i) {
            // Classes without a reference kind get no row, but the index still refers to the full
            // list. The name counts from 1, so index 0 appears as "1" followed by its class.
            if (!ReferenceKind(cases[i].cls).isEmpty()) {
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i + 1).arg(cases[i].cls)))
                    << i;
            }
        }
    }

    void referenceDecode() {
        QFETCH(int, index);
        const ReferenceCase &c = m_reference.at(index);
        // The comparison runs on the case as WithCarriedReference returns it, while the two checks
        // below ask the original c which fields its own reference holds.
        const CaseAgreement a = CompareWithReference(WithCarriedReference(c, m_reference));
        QVERIFY2(a.differences.isEmpty(),
                 qPrintable(QString::fromLatin1(c.packet) + ": " + a.differences.join("; ")));
        // An empty difference list is not enough when the reference gives a latitude: the position
        // must also have been compared and found exact. The same holds for the symbol below.
        if (c.parseOk && c.fields.contains("latitude")) {
            QCOMPARE(a.position, Agreement::Exact);
        }
        if (c.parseOk && c.fields.contains("symbolcode")) {
            QCOMPARE(a.symbol, Agreement::Exact);
        }
    }

    // `[grid]` beacons: locator, its precision, symbol and comment, or rejection.
    void maidenhead_data() {
        REQUIRE_DATA();
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QJsonObject>("expected");
        for (const QJsonObject &o : ReadJsonLines(m_dir + "/expected/maidenhead-expected.jsonl")) {
            const QByteArray packet = o.value("packet").toString().toLatin1();
            QTest::newRow(packet.constData()) << packet << o.value("expected").toObject();
        }
    }

    // A failed QCOMPARE or QVERIFY leaves the function at once, so packetsPassed is raised only
    // after the last check on either path. This test keeps its own tally and does not go through
    // CheckAll.
    void maidenhead() {
        QFETCH(QByteArray, packet);
        QFETCH(QJsonObject, expected);
        const AprsPacket p = DecodeTnc2(packet);
        Tally &t = g_tally["maidenhead-expected"];
        ++t.packets;
        // An "error" key or a locator that is explicitly null both mean rejection, which counts as
        // one checked field.
        if (expected.contains("error") ||
            (expected.contains("locator") && expected.value("locator").isNull())) {
            ++t.checked;
            QCOMPARE(AprsTypeName(p.type), "invalid");
            ++t.packetsPassed;
            return;
        }
        QCOMPARE(AprsTypeName(p.type), "position");
        QVERIFY(p.fromLocator);
        QVERIFY(p.hasPosition);
        double lat = 0, lon = 0;
        // The expected coordinates are worked out from the decoded locator, so this ties the
        // position to the locator; the locator itself is compared with the file in the loop below.
        QVERIFY(MaidenheadToLatLon(p.locator, &lat, &lon));
        QCOMPARE(p.latitude, lat);
        QCOMPARE(p.longitude, lon);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // toString gives an empty string for null and for numbers. A null comment therefore
            // has to decode as empty, while the precision and the symbol cases look at the JSON
            // value itself.
            const QByteArray want = it.value().toString().toLatin1();
            ++t.checked;
            if (it.key() == "locator") {
                QCOMPARE(p.locator, want);
            } else if (it.key() == "locator_precision") {
                QCOMPARE(p.locator.size(), it.value().toInt());
            } else if (it.key() == "symbol_table") {
                // A null symbol is expected as '\0'. The null test must come first, because want
                // is empty then and has no element 0.
                QCOMPARE(p.symbolTable, it.value().isNull() ? '\0' : want.at(0));
            } else if (it.key() == "symbol") {
                QCOMPARE(p.symbolCode, it.value().isNull() ? '\0' : want.at(0));
            } else if (it.key() == "comment") {
                QCOMPARE(p.comment, want);
            } else if (it.key() == "from") {
                QCOMPARE(p.source, want);
            } else if (it.key() == "to") {
                QCOMPARE(p.destination, want);
            } else {
                // Takes back the count made at the top of the loop, so a key without a rule here
                // is reported as unchecked, not as checked.
                --t.checked;
                ++t.unchecked;
            }
        }
        ++t.packetsPassed;
    }

    void weatherTable_data() {
        REQUIRE_DATA();
        AddTsvRows(m_dir + "/expected/weather-expected.tsv");
    }

    // The table mixes whole packets with bare weather fragments. Both end up with "wx." field
    // names, but a whole packet must also decode to the weather type first.
    void weatherTable() {
        QFETCH(QByteArray, packet);
        QFETCH(QList<FieldExpectation>, expectations);
        if (LooksLikeTnc2(packet)) {
            const AprsPacket p = DecodeTnc2(packet);
            QVERIFY2(p.type == AprsType::Weather, AprsTypeName(p.type));
            // Fields of the first parser carry a "wx." prefix, those of the second none.
            QList<FieldExpectation> list;
            for (FieldExpectation e : expectations) {
                static const QStringList kWx = {
                    "wind_direction", "wind_speed", "wind_gust",           "temperature",
                    "rain_1h",        "rain_24h",   "rain_since_midnight", "humidity",
                    "pressure",       "snow",       "luminosity",          "rain_raw"};
                // "temperature" becomes "wx.temperature", while "wx.temperature" is not in the
                // list and so is not prefixed twice. Fields that are not weather values, such as
                // those of the header, keep their names.
                if (kWx.contains(e.field)) {
                    e.field = "wx." + e.field;
                }
                list.append(e);
            }
            CheckAll("weather-expected", p, list);
            return;
        }
        QList<FieldExpectation> list;
        for (FieldExpectation e : expectations) {
            // A fragment has no header, so its fields are weather values apart from "remainder",
            // which keeps its plain name.
            if (e.field != "remainder") {
                e.field = "wx." + e.field;
            }
            list.append(e);
        }
        CheckAll("weather-expected", DecodeWeatherFragment(packet), list);
    }

    void messagesTable_data() {
        REQUIRE_DATA();
        AddTsvRows(m_dir + "/expected/messages-expected.tsv");
    }

    void messagesTable() {
        QFETCH(QByteArray, packet);
        QFETCH(QList<FieldExpectation>, expectations);
        const AprsPacket p =
            LooksLikeTnc2(packet) ? DecodeTnc2(packet) : DecodeMessageFragment(packet);
        QVERIFY2(p.type != AprsType::Invalid, p.error.constData());
        CheckAll("messages-expected", p, expectations);
    }

    // Every distinct packet of the corpus decodes to the type of its class.
    void indexClasses_data() {
        REQUIRE_DATA();
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QByteArray>("packet");
        QList<QByteArray> lines = ReadLines(m_dir + "/by-type/INDEX.tsv");
        // Starts at 1 to skip the column names, so the number in a row's name is the line's
        // zero-based index in the list.
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines[i].split('\t');
            if (cols.size() < 3) {
                continue;
            }
            // Taken from the raw line and not from cols[2], which would end at the first tab
            // inside the packet.
            const QByteArray packet = AfterColumns(lines[i], 2);
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(QString(cols[0]))))
                << QString::fromLatin1(cols[0]) << packet;
        }
    }

    void indexClasses() {
        QFETCH(QString, cls);
        QFETCH(QByteArray, packet);
        const AprsPacket p = DecodeTnc2(packet);
        const QString got = QStringLiteral("%1 (%2)").arg(AprsTypeName(p.type), QString(p.error));
        // A failed check returns from the lambda alone, so the checks that follow a call still
        // run. They must hold up on a packet of the wrong type, as the test of p.inner does before
        // it is dereferenced.
        auto expectType = [&](AprsType t) { QVERIFY2(p.type == t, qPrintable(got)); };
        if (cls.startsWith("invalid:")) {
            expectType(AprsType::Invalid);
        } else if (cls == "beacon-non-aprs") {
            QVERIFY2(p.type == AprsType::Other || p.type == AprsType::Invalid, qPrintable(got));
        } else if (cls.startsWith("position-")) {
            // A position report that carries weather data may be typed as weather, so both types
            // are accepted, but a position is required in either case.
            QVERIFY2(p.type == AprsType::Position || p.type == AprsType::Weather, qPrintable(got));
            QVERIFY(p.hasPosition);
            // A new "position-" class needs an entry here, since value() returns a
            // default-constructed format for a missing key.
            static const QMap<QString, AprsPositionFormat> kFormat = {
                {"position-uncompressed", AprsPositionFormat::Uncompressed},
                {"position-compressed", AprsPositionFormat::Compressed},
                {"position-mice", AprsPositionFormat::MicE},
                {"position-nmea", AprsPositionFormat::Nmea}};
            QVERIFY(p.positionFormat == kFormat.value(cls));
        } else if (cls == "weather-with-position" || cls == "weather-positionless") {
            expectType(AprsType::Weather);
            // One comparison covers both classes: the position must be present for the first and
            // absent for the second. The killed flag of objects is tested the same way.
            QCOMPARE(p.hasPosition, cls == "weather-with-position");
            QVERIFY(p.weatherText.startsWith('_'));
        } else if (cls == "object" || cls == "object-killed") {
            expectType(AprsType::Object);
            QVERIFY(p.hasPosition);
            QCOMPARE(p.killed, cls == "object-killed");
        } else if (cls == "item") {
            expectType(AprsType::Item);
            QVERIFY(p.hasPosition);
        } else if (cls == "message") {
            QVERIFY2(p.type == AprsType::Message || p.type == AprsType::Bulletin, qPrintable(got));
        } else if (cls == "message-ack") {
            expectType(AprsType::Ack);
        } else if (cls == "message-rej") {
            expectType(AprsType::Rej);
        } else if (cls == "status") {
            expectType(AprsType::Status);
        } else if (cls == "telemetry") {
            expectType(AprsType::Telemetry);
        } else if (cls == "capabilities") {
            expectType(AprsType::Capabilities);
        } else if (cls == "third-party") {
            expectType(AprsType::ThirdParty);
            QVERIFY(p.inner);
            QVERIFY2(p.inner->type != AprsType::Invalid && p.inner->type != AprsType::Other,
                     p.inner->error.constData());
        } else if (cls == "maidenhead-locator") {
            // Detailed in the maidenhead test; some of these packets are meant to fail.
            QVERIFY(p.type == AprsType::Invalid || (p.type == AprsType::Position && p.fromLocator));
        } else {
            // A class added to the index fails until it is given a rule above, so none goes
            // untested unnoticed.
            QFAIL(qPrintable("class without a rule: " + cls));
        }
    }

    // Moving stations of the on-air capture: position, course, speed and symbol of each point.
    void tracks_data() {
        REQUIRE_DATA();
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("course");
        QTest::addColumn<double>("speedKmh");
        QTest::addColumn<QByteArray>("symbol");
        QList<QByteArray> lines = ReadLines(m_dir + "/tracks/rf-wa8lmf-tracks.tsv");
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> c = lines[i].split('\t');
            if (c.size() < 9) {
                continue;
            }
            // Columns 0 and 1 name the row, 2 to 6 hold the expected values, and the packet is
            // what follows the eighth tab. Column 7 is not used.
            const QByteArray packet = AfterColumns(lines[i], 8);
            // An empty course or speed is passed as -1, which tracks takes as "do not check". A
            // value of 0 is a real one and is compared.
            QTest::newRow(qPrintable(QStringLiteral("%1 #%2").arg(QString(c[0]), QString(c[1]))))
                << packet << c[2].toDouble() << c[3].toDouble()
                << (c[4].isEmpty() ? -1 : c[4].toInt()) << (c[5].isEmpty() ? -1.0 : c[5].toDouble())
                << c[6];
        }
    }

    void tracks() {
        QFETCH(QByteArray, packet);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, course);
        QFETCH(double, speedKmh);
        QFETCH(QByteArray, symbol);
        // Kept as a named local because p is a reference that may point into it.
        const AprsPacket outer = DecodeTnc2(packet);
        const AprsPacket &p = InnermostPacket(outer);
        QVERIFY2(p.hasPosition, p.error.constData());
        // 1e-4 degrees is about 11 metres of latitude, which leaves room for the rounding of the
        // table's decimals.
        QVERIFY2(qAbs(p.latitude - lat) <= 1e-4, qPrintable(QString::number(p.latitude, 'f', 6)));
        QVERIFY2(qAbs(p.longitude - lon) <= 1e-4, qPrintable(QString::number(p.longitude, 'f', 6)));
        if (course >= 0) {
            QVERIFY(p.hasCourseSpeed);
            QCOMPARE(p.courseDeg, course);
        }
        if (speedKmh >= 0) {
            QVERIFY2(qAbs(p.speedKmh - speedKmh) < 0.01, qPrintable(QString::number(p.speedKmh)));
        }
        if (!symbol.isEmpty()) {
            // The empty QByteArray makes the additions append characters, table first and code
            // second; without it the two chars would be added as integers.
            QCOMPARE(QByteArray() + p.symbolTable + p.symbolCode, symbol);
        }
    }

    // The example packets whose section heading gives their position ("61.5163 N 23.6287 E").
    void headedPositions() {
        REQUIRE_DATA();
        const QList<QByteArray> lines = ReadLines(m_dir + "/raw/aprsc-example-packets.tsv");
        // Anchored at both ends, so headings with any other text are passed over.
        const QRegularExpression heading(QStringLiteral("^([0-9.]+) ([NS]) ([0-9.]+) ([EW])$"));
        int n = 0;
        for (const QByteArray &line : lines) {
            const int tab = line.indexOf('\t');
            const auto m = heading.match(QString::fromLatin1(line.left(tab)));
            if (!m.hasMatch()) {
                continue;
            }
            // South and west become negative: "61.5163 N 23.6287 E" gives 61.5163 and 23.6287, and
            // the same figures with S and W give both negated.
            const double lat = m.captured(1).toDouble() * (m.captured(2) == "S" ? -1 : 1);
            const double lon = m.captured(3).toDouble() * (m.captured(4) == "W" ? -1 : 1);
            const AprsPacket p = DecodeTnc2(line.mid(tab + 1));
            QVERIFY2(p.hasPosition, p.error.constData());
            QVERIFY2(qAbs(p.latitude - lat) <= 1e-4 && qAbs(p.longitude - lon) <= 1e-4,
                     qPrintable(QStringLiteral("%1 %2").arg(p.latitude).arg(p.longitude)));
            ++n;
        }
        // Guards against a change in the heading format that would leave no line matching and the
        // loop checking nothing.
        QVERIFY(n >= 2);
    }

    // Every line of the corpus decodes without fault, keeps the decoder's invariants, and
    // decodes the same from the AX.25 frame it encodes to.
    void everyLine() {
        REQUIRE_DATA();
        const QList<QByteArray> packets = CorpusPackets(m_dir);
        QVERIFY(packets.size() > 1000);
        int framed = 0;
        for (const QByteArray &line : packets) {
            const AprsPacket p = DecodeTnc2(line);
            // An empty string means that the invariants hold; otherwise the text names the broken
            // one and is shown with the packet.
            const QString broken = PacketInvariantViolation(p);
            QVERIFY2(broken.isEmpty(), qPrintable(broken + ": " + QString::fromLatin1(line)));
            // Lines that yield no frame skip the round trip, but their invariants have been
            // checked by this point.
            const auto frame = EncodeAx25Ui(line);
            if (!frame) {
                continue;
            }
            ++framed;
            // Compares the decode from the frame with the decode from the text, field by field; it
            // shows that the two input paths agree, not that either matches the reference.
            const AprsPacket q = DecodeAx25(*frame);
            QCOMPARE(AprsTypeName(q.type), AprsTypeName(p.type));
            QCOMPARE(q.source, p.source);
            QCOMPARE(q.payload, p.payload);
            QCOMPARE(q.latitude, p.latitude);
            QCOMPARE(q.longitude, p.longitude);
        }
        // Without this floor, an encoder that turned every line down would pass, as the round trip
        // would never run.
        QVERIFY(framed > 500);
    }
};

// Generates main with an application object that needs no display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAprsCorpus)
#include "test_aprs_corpus.moc"
