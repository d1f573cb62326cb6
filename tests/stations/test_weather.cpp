// The weather parse: the report's own examples, the end-of-text and bounds rules, and every
// weather packet of the shared APRS corpus.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "stations/weather.h"
#include "stations_fixture.h"

Q_DECLARE_METATYPE(WeatherValues)

namespace {

// Parses text from a heap block of exactly its length, with no terminator, so that a read
// past it is a fault the address sanitizer reports.
WeatherValues ParseExact(const QByteArray &text, size_t *end = nullptr) {
    std::unique_ptr<char[]> block(new char[size_t(text.size()) + 1]);
    memcpy(block.get(), text.constData(), size_t(text.size()));
    return ParseWeather(block.get(), size_t(text.size()), end);
}

template <class T>
QString Text(const std::optional<T> &v, double scale = 1) {
    return v ? QString::number(double(*v) * scale, 'g', 12) : QString("--");
}

// The values in the order "dir speed gust temp pressure humidity rain-hour rain-24h
// rain-midnight", rain in hundredths, "--" for a value not reported.
QString Describe(const WeatherValues &w) {
    return QStringList({Text(w.windDirection), Text(w.windSpeed), Text(w.gust), Text(w.temperature),
                        Text(w.pressureTenths), Text(w.humidity), Text(w.rainLastHour, 100),
                        Text(w.rainLast24Hours, 100), Text(w.rainSinceMidnight, 100)})
        .join(' ');
}

}  // namespace

class TestWeather : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("every field")
            << QByteArray("_220/004g005t077r001p002P003h50b09900") << "220 4 5 77 9900 50 1 2 3";
        QTest::newRow("any order, temperature last")
            << QByteArray("_220/004g005r001p002P003h50b09900t077") << "220 4 5 77 9900 50 1 2 3";
        QTest::newRow("positionless: c and s carry the wind")
            << QByteArray("_c220s004g005t077r001p002P003h50b09900") << "220 4 5 77 9900 50 1 2 3";
        QTest::newRow("c and s replace direction and speed")
            << QByteArray("_220/004c123s045") << "123 45 -- -- -- -- -- -- --";
        QTest::newRow("dots skip the gust")
            << QByteArray("_090/010g...t045") << "90 10 -- 45 -- -- -- -- --";
        QTest::newRow("a negative temperature, the fields after it read")
            << QByteArray("_270/015t-05h80") << "270 15 -- -5 -- 80 -- -- --";
        QTest::newRow("below 0 F then humidity and pressure")
            << QByteArray("_180/003t-14r000p000P000h36b09875") << "180 3 -- -14 9875 36 0 0 0";
        QTest::newRow("h00 is 100 %") << QByteArray("_000/000h00") << "0 0 -- -- -- 100 -- -- --";
        QTest::newRow("dashes mark an unknown value, the rest read")
            << QByteArray("_090/010r---p012h80t045") << "90 10 -- 45 -- 80 -- 12 --";
        QTest::newRow("spaces mark an unknown value, the rest read")
            << QByteArray("_220/004g   t077") << "220 4 -- 77 -- -- -- -- --";
        QTest::newRow("unknown wind") << QByteArray("_.../...t050") << "-- -- -- 50 -- -- -- -- --";
        QTest::newRow("dashes for the wind")
            << QByteArray("_---/---h45") << "-- -- -- -- -- 45 -- -- --";
        QTest::newRow("a field it does not know is skipped")
            << QByteArray("_220/004g005L123t077") << "220 4 5 77 -- -- -- -- --";
        QTest::newRow("no underscore: nothing reported")
            << QByteArray("220/004g005t077") << "-- -- -- -- -- -- -- -- --";
        QTest::newRow("empty text") << QByteArray() << "-- -- -- -- -- -- -- -- --";
        QTest::newRow("the underscore alone") << QByteArray("_") << "-- -- -- -- -- -- -- -- --";
        QTest::newRow("text ends in the direction")
            << QByteArray("_22") << "22 -- -- -- -- -- -- -- --";
        QTest::newRow("text ends before the first letter")
            << QByteArray("_220/004") << "220 4 -- -- -- -- -- -- --";
        QTest::newRow("text ends at a letter without value")
            << QByteArray("_220/004g005t") << "220 4 5 -- -- -- -- -- --";
        QTest::newRow("text ends in a run of dots")
            << QByteArray("_220/004g005t..") << "220 4 5 -- -- -- -- -- --";
        QTest::newRow("p and P are different letters")
            << QByteArray("_000/000P012p034") << "0 0 -- -- -- -- -- 34 12";
        QTest::newRow("a space where a letter is due ends the parse")
            << QByteArray("_220/004g005 t077") << "220 4 5 -- -- -- -- -- --";
        QTest::newRow("a letter without a value ends the parse")
            << QByteArray("_220/004b10185tU2k") << "220 4 -- -- 10185 -- -- -- --";
        QTest::newRow("text before the underscore is ignored")
            << QByteArray("3352.18N/11749.77W_240/000g000t069r000p000P000b10161h38/PHG52605")
            << "240 0 0 69 10161 38 0 0 0";
        QTest::newRow("a value too large for an int saturates")
            << QByteArray("_220/004g99999999999999999999t-99999999999999999999")
            << "220 4 2147483647 -2147483648 -- -- -- -- --";
    }
    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        size_t end = 0;
        const WeatherValues got = ParseExact(text, &end);
        QCOMPARE(Describe(got), expected);
        QVERIFY(end <= size_t(text.size()));
    }

    void stopsAtTheFieldTerminator() {
        // What lies after the NUL is an older, longer report: it must not be read.
        char field[64];
        memset(field, 0, sizeof field);
        memcpy(field, "_220/004g005", 12);
        memcpy(field + 13, "t077h50", 7);
        QCOMPARE(Describe(ParseWeather(field, sizeof field)), QString("220 4 5 -- -- -- -- -- --"));
    }

    void fullFieldWithoutTerminator() {
        // A full 256-byte field with no NUL: the parse ends at its width.
        QByteArray text("_220/004");
        while (text.size() < 256)
            text += "g005";
        text.truncate(256);
        size_t end = 0;
        const WeatherValues w = ParseExact(text, &end);
        QCOMPARE(w.gust, std::optional<int>(5));
        QCOMPARE(end, size_t(256));
    }

    // Every weather packet of the corpus, its weather text formed as the host stores it:
    // from the "_" of the position packet's weather symbol, or for a positionless report
    // ("_" and an eight-digit MMDDHHMM timestamp) "_" followed by what comes after the
    // timestamp, where the wind direction is the first field ("_c220s004g005..."). Each must
    // read as the pattern of the report's fields reads it.
    void corpusPackets() {
        const QString dir = SharedAprsData() + "/by-type";
        const QStringList files = {"weather-with-position.tnc2", "weather-positionless.tnc2"};
        int checked = 0, positionless = 0, uncompressed = 0;
        for (const QString &name : files) {
            QFile f(dir + "/" + name);
            if (!f.open(QIODevice::ReadOnly))
                QSKIP("shared APRS data not found");
            while (!f.atEnd()) {
                QByteArray line = f.readLine();
                while (line.endsWith('\n') || line.endsWith('\r'))
                    line.chop(1);
                const int colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray payload = line.mid(colon + 1);
                QByteArray text;
                bool timestamped = false;
                if (payload.startsWith('_')) {
                    if (payload.size() < 9)
                        continue;
                    text = "_" + payload.mid(9);
                    timestamped = true;
                } else {
                    const int u = payload.indexOf('_');
                    if (u < 0)
                        continue;  // other weather formats carry no "_"
                    text = payload.mid(u);
                }
                text.truncate(255);  // as it fits the region's field
                CheckAgainstRawFields(line, text);
                if (QTest::currentTestFailed())
                    return;
                ++checked;
                positionless += timestamped;
                uncompressed += QRegularExpression("^_\\d{3}/\\d{3}").match(text).hasMatch();
            }
        }
        QVERIFY(checked > 40);
        QVERIFY(positionless > 10);
        QVERIFY(uncompressed > 20);
    }

private:
    // The parse against a reading of the text by pattern: "_", the wind as "DDD/SSS" (digits,
    // or dots, dashes or spaces when not known) unless a letter comes first, then the run of
    // letter and value pairs; each letter of the report takes the value of its last field
    // with digits.
    void CheckAgainstRawFields(const QByteArray &packet, const QByteArray &text) {
        size_t end = 0;
        const WeatherValues w = ParseExact(text, &end);
        const QString what = QString::fromLatin1(packet) + " -> " + Describe(w);
        QVERIFY2(end <= size_t(text.size()), qPrintable(what));

        const QString s = QString::fromLatin1(text);
        WeatherValues expected;
        const QRegularExpressionMatch wind =
            QRegularExpression("^_(\\d{3}|[-. ]{3})/(\\d{3}|[-. ]{3})").match(s);
        int from = 1;
        if (wind.hasMatch()) {
            if (wind.captured(1)[0].isDigit())
                expected.windDirection = wind.captured(1).toInt();
            if (wind.captured(2)[0].isDigit())
                expected.windSpeed = wind.captured(2).toInt();
            from = wind.capturedEnd(0);
        }
        QRegularExpressionMatchIterator it =
            QRegularExpression("\\G([A-Za-z#])(-?\\d+|[-. ]+)").globalMatch(s, from);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (!m.captured(2)[m.captured(2).size() - 1].isDigit())
                continue;
            const int v = m.captured(2).toInt();
            switch (m.captured(1)[0].toLatin1()) {
                case 'c':
                    expected.windDirection = v;
                    break;
                case 's':
                    expected.windSpeed = v;
                    break;
                case 'g':
                    expected.gust = v;
                    break;
                case 't':
                    expected.temperature = v;
                    break;
                case 'b':
                    expected.pressureTenths = v;
                    break;
                case 'h':
                    expected.humidity = v == 0 ? 100 : v;
                    break;
                case 'r':
                    expected.rainLastHour = v / 100.0;
                    break;
                case 'p':
                    expected.rainLast24Hours = v / 100.0;
                    break;
                case 'P':
                    expected.rainSinceMidnight = v / 100.0;
                    break;
            }
        }
        QVERIFY2(Describe(w) == Describe(expected),
                 qPrintable(what + " against " + Describe(expected)));
    }
};

QTEST_APPLESS_MAIN(TestWeather)
#include "test_weather.moc"
