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

WeatherValues Values(int dir, int speed, int gust, int temp, int pressure, int humidity,
                     double rainHour, double rain24, double rainMidnight) {
    WeatherValues w;
    w.windDirection = dir;
    w.windSpeed = speed;
    w.gust = gust;
    w.temperature = temp;
    w.pressureTenths = pressure;
    w.humidity = humidity;
    w.rainLastHour = rainHour;
    w.rainLast24Hours = rain24;
    w.rainSinceMidnight = rainMidnight;
    return w;
}

QString Describe(const WeatherValues &w) {
    return QString("dir %1 speed %2 gust %3 temp %4 pressure %5 humidity %6 rain %7 %8 %9")
        .arg(w.windDirection)
        .arg(w.windSpeed)
        .arg(w.gust)
        .arg(w.temperature)
        .arg(w.pressureTenths)
        .arg(w.humidity)
        .arg(w.rainLastHour)
        .arg(w.rainLast24Hours)
        .arg(w.rainSinceMidnight);
}

bool Same(const WeatherValues &a, const WeatherValues &b) {
    return Describe(a) == Describe(b);
}

}  // namespace

class TestWeather : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<WeatherValues>("expected");
        QTest::newRow("every field") << QByteArray("_220/004g005t077r001p002P003h50b09900")
                                     << Values(220, 4, 5, 77, 9900, 50, 0.01, 0.02, 0.03);
        QTest::newRow("dots skip the gust")
            << QByteArray("_090/010g...t045") << Values(90, 10, 0, 45, 0, 0, 0, 0, 0);
        QTest::newRow("a minus sign ends the parse")
            << QByteArray("_270/015t-05h80") << Values(270, 15, 0, -5, 0, 0, 0, 0, 0);
        QTest::newRow("no underscore gives zeros")
            << QByteArray("220/004g005t077") << Values(0, 0, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("empty text") << QByteArray() << Values(0, 0, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("the underscore alone") << QByteArray("_") << WeatherValues();
        QTest::newRow("text ends in the direction")
            << QByteArray("_22") << Values(22, 0, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("text ends before the first letter")
            << QByteArray("_220/004") << Values(220, 4, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("text ends at a letter without value")
            << QByteArray("_220/004g005t") << Values(220, 4, 5, 0, 0, 0, 0, 0, 0);
        QTest::newRow("text ends in a run of dots")
            << QByteArray("_220/004g005t..") << Values(220, 4, 5, 0, 0, 0, 0, 0, 0);
        QTest::newRow("p and P are different letters")
            << QByteArray("_000/000P012p034") << Values(0, 0, 0, 0, 0, 0, 0, 0.34, 0.12);
        QTest::newRow("c and s replace direction and speed")
            << QByteArray("_220/004c123s045") << Values(123, 45, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("an unknown letter ends the parse")
            << QByteArray("_220/004g005L123t077") << Values(220, 4, 5, 0, 0, 0, 0, 0, 0);
        QTest::newRow("a space after a value ends the parse")
            << QByteArray("_220/004g005 t077") << Values(220, 4, 5, 0, 0, 0, 0, 0, 0);
        QTest::newRow("spaces as a value give 0 and end the parse")
            << QByteArray("_220/004g   t077") << Values(220, 4, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("text before the underscore is ignored")
            << QByteArray("3352.18N/11749.77W_240/000g000t069r000p000P000b10161h38/PHG52605")
            << Values(240, 0, 0, 69, 10161, 38, 0, 0, 0);
        QTest::newRow("a value too large for an int saturates")
            << QByteArray("_220/004g99999999999999999999t077")
            << Values(220, 4, 2147483647, 77, 0, 0, 0, 0, 0);
    }
    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(WeatherValues, expected);
        size_t end = 0;
        const WeatherValues got = ParseExact(text, &end);
        QCOMPARE(Describe(got), Describe(expected));
        QVERIFY(end <= size_t(text.size()));
    }

    void stopsAtTheFieldTerminator() {
        // What lies after the NUL is an older, longer report: it must not be read.
        char field[64];
        memset(field, 0, sizeof field);
        memcpy(field, "_220/004g005", 12);
        memcpy(field + 13, "t077h50", 7);
        QCOMPARE(Describe(ParseWeather(field, sizeof field)),
                 Describe(Values(220, 4, 5, 0, 0, 0, 0, 0, 0)));
    }

    void fullFieldWithoutTerminator() {
        // A full 256-byte field with no NUL: the parse ends at its width.
        QByteArray text("_220/004");
        while (text.size() < 256)
            text += "g005";
        text.truncate(256);
        size_t end = 0;
        const WeatherValues w = ParseExact(text, &end);
        QCOMPARE(w.gust, 5);
        QCOMPARE(end, size_t(256));
    }

    // Every weather packet of the corpus, its weather text formed as the host stores it:
    // from the "_" of the position packet's weather symbol, or for a positionless report
    // ("_" and an eight-digit MMDDHHMM timestamp) "_" followed by what comes after the
    // timestamp, where the wind direction is the first field ("_c220s004g005...").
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
                CheckAgainstRawFields(line, text, timestamped);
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
    // The parse against the raw digits of the text: the fixed direction and speed places
    // read as the C library reads them; each field of the well-formed run of letter and value
    // pairs after them read by pattern; and every other value either 0 or the digits of some
    // field of its letter.
    void CheckAgainstRawFields(const QByteArray &packet, const QByteArray &text, bool timestamped) {
        size_t end = 0;
        const WeatherValues w = ParseExact(text, &end);
        const QString what = QString::fromLatin1(packet) + " -> " + Describe(w);
        QVERIFY2(end <= size_t(text.size()), qPrintable(what));

        if (timestamped) {
            // "_c220s004g005": direction and speed places hold letters and the first letter
            // place holds a digit, so the parse ends at once.
            QVERIFY2(Same(w, WeatherValues()), qPrintable(what));
            return;
        }

        const QByteArray z = text + '\0';
        QCOMPARE(w.windDirection, text.size() > 1 ? atoi(z.constData() + 1) : 0);
        QCOMPARE(w.windSpeed, text.size() > 5 ? atoi(z.constData() + 5) : 0);

        const QString s = QString::fromLatin1(text);
        const QRegularExpressionMatch run = QRegularExpression(
                                                "^_(?:\\d{3}|\\.{3}| {3})/(?:\\d{3}|\\.{3}| {3})"
                                                "((?:[cstgbhrpP](?:\\d+|\\.+))*)")
                                                .match(s);
        const QString fields = run.hasMatch() ? run.captured(1) : QString();
        const int runEnd = run.hasMatch() ? run.capturedEnd(1) : 8;
        const QString letters = "gtbhrpP";
        for (const QChar letter : letters) {
            const int value = Value(w, letter.toLatin1());
            // The last field of this letter inside the well-formed run.
            int fromRun = 0;
            bool inRun = false;
            QRegularExpressionMatchIterator it =
                QRegularExpression(QString(letter) + "(\\d+|\\.+)").globalMatch(fields);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                inRun = true;
                fromRun = m.captured(1).startsWith('.') ? 0 : m.captured(1).toInt();
            }
            // Later fields of the same letter that the parse reached may replace it.
            const bool again =
                s.indexOf(letter, runEnd) >= 0 && size_t(s.indexOf(letter, runEnd)) < end;
            if (inRun && !again) {
                QVERIFY2(value == fromRun, qPrintable(what + " field " + letter));
            } else if (value != 0) {
                QVERIFY2(
                    QRegularExpression(QString(letter) + "0*" + QString::number(value) + "(?!\\d)")
                        .match(s)
                        .hasMatch(),
                    qPrintable(what + " field " + letter));
            }
        }
    }

    static int Value(const WeatherValues &w, char letter) {
        switch (letter) {
            case 'g':
                return w.gust;
            case 't':
                return w.temperature;
            case 'b':
                return w.pressureTenths;
            case 'h':
                return w.humidity;
            case 'r':
                return qRound(w.rainLastHour * 100);
            case 'p':
                return qRound(w.rainLast24Hours * 100);
            case 'P':
                return qRound(w.rainSinceMidnight * 100);
        }
        return 0;
    }
};

QTEST_APPLESS_MAIN(TestWeather)
#include "test_weather.moc"
