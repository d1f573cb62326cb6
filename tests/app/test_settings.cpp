// The settings file: defaults, the round trip of all keys, and damaged values.
#include <QTemporaryDir>
#include <QtTest>

#include "app/options.h"
#include "app/settings.h"
#include "map/map_view.h"

static const char *const kKeys[] = {
    "Zoom", "Lat", "Lon", "WindowX", "WindowY", "WindowWidth", "WindowHeight", "stnWinWidth",
    "stnWinHeight", "stnWinX", "stnWinY", "msgWinWidth", "msgWinHeight", "msgWinX", "msgWinY",
    "Split", "OnlyMine", "OnlySeq", "ShowBulls", "LocalTime", "KM", "AddViewToFilter",
    "CreateJPEG", "JPEGInterval", "JPEGFileName", "ISFilter"};

class TestSettings : public QObject {
    Q_OBJECT

    QScopedPointer<QTemporaryDir> dir_;
    QString oldDir_;

    void writeIni(const QByteArray &text) {
        QFile f(SettingsFileName());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void init() {
        // A new directory per case, so no cached settings of another case are seen.
        oldDir_ = QDir::currentPath();
        dir_.reset(new QTemporaryDir);
        QVERIFY(QDir::setCurrent(dir_->path()));
    }
    void cleanup() { QDir::setCurrent(oldDir_); }

    void defaultsWithoutFile() {
        Options o;
        MapView v;
        o.windowX = 5;
        o.onlySeq = 0;
        LoadSettings(o, v);
        QCOMPARE(v.zoom, 2);
        QCOMPARE(v.centreLat, 0.0);
        QCOMPARE(v.centreLon, 0.0);
        QCOMPARE(o.windowX, 100);
        QCOMPARE(o.windowWidth, 788);
        QCOMPARE(o.windowHeight, 788);
        QCOMPARE(o.stnWinWidth, 786);
        QCOMPARE(o.stnWinHeight, 614);
        QCOMPARE(o.msgWinWidth, 841);
        QCOMPARE(o.msgWinHeight, 611);
        QCOMPARE(o.onlySeq, 1);
        QCOMPARE(o.createJPEG, 1);
        QCOMPARE(o.JPEGInterval, 300);
        QCOMPARE(QByteArray(o.JPEGFileName), QByteArray());
        QCOMPARE(QByteArray(o.ISFilter), QByteArray());
        QVERIFY(!QFile::exists(SettingsFileName()));
    }

    void roundTripWritesEveryKey() {
        writeIni("[General]\nSplit=37\nZoom=11\nLat=51.25\nLon=-0.125\nISFilter=m/50 p/G\n"
                 "JPEGFileName=snap.png\nOnlyMine=1\n");
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(o.split, 37);
        o.msgWinX = 321;
        SaveSettings(o, v);
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QStringList keys = s.allKeys();
        for (const char *k : kKeys) QVERIFY2(keys.removeAll(k) == 1, k);
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(',')));
        QCOMPARE(s.value("Split").toInt(), 37);
        QCOMPARE(s.value("msgWinX").toInt(), 321);
        Options back;
        MapView bv;
        LoadSettings(back, bv);
        QCOMPARE(bv.zoom, 11);
        QCOMPARE(bv.centreLat, 51.25);
        QCOMPARE(bv.centreLon, -0.125);
        QCOMPARE(QByteArray(back.ISFilter), QByteArray("m/50 p/G"));
        QCOMPARE(QByteArray(back.JPEGFileName), QByteArray("snap.png"));
        QCOMPARE(back.onlyMine, 1);
        QCOMPARE(back.msgWinX, 321);
    }

    void damagedValues_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("windowX");
        QTest::newRow("letters read as 0") << QByteArray("Zoom=abc\nWindowX=xyz") << 0 << 0;
        QTest::newRow("huge zoom brought into range") << QByteArray("Zoom=2000000000") << 29 << 100;
        QTest::newRow("negative zoom brought into range") << QByteArray("Zoom=-7") << 0 << 100;
        QTest::newRow("zoom 20 kept as stored") << QByteArray("Zoom=20") << 20 << 100;
        QTest::newRow("number too big for int reads 0") << QByteArray("WindowX=99999999999") << 2 << 0;
    }
    void damagedValues() {
        QFETCH(QByteArray, line);
        QFETCH(int, zoom);
        QFETCH(int, windowX);
        writeIni("[General]\n" + line + "\n");
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(v.zoom, zoom);
        QCOMPARE(o.windowX, windowX);
    }

    void longTextsCutAtCharacterBoundary() {
        // 998 ASCII bytes then a 3-byte character: it does not fit in 999 and is dropped whole.
        const QString filter = QString(998, 'a') + QString::fromUtf8("\xe2\x82\xac") + "tail";
        const QString name = QString(247, 'b') + QString::fromUtf8("\xc3\xa9") + ".jpg";
        {
            QSettings s(SettingsFileName(), QSettings::IniFormat);
            s.setValue("ISFilter", filter);
            s.setValue("JPEGFileName", name);
        }
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(QByteArray(o.ISFilter), QByteArray(998, 'a'));
        QCOMPARE(QByteArray(o.JPEGFileName), QByteArray(247, 'b'));
    }

    void tileServersReadNotWritten() {
        writeIni("[General]\nTileServer0=127.0.0.1:9000\n");
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(o.tileServer[0], QString("127.0.0.1:9000"));
        QCOMPARE(o.tileServer[1], QString("localhost:7381"));
        SaveSettings(o, v);
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QCOMPARE(s.value("TileServer0").toString(), QString("127.0.0.1:9000"));
        QVERIFY(!s.contains("TileServer1"));
    }
};

QTEST_APPLESS_MAIN(TestSettings)
#include "test_settings.moc"
