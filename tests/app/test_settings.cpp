// The settings file: defaults, the round trip of all keys, and damaged values.
#include <QTemporaryDir>
#include <QtTest>
#include <map>

#include "app/options.h"
#include "app/screen_placement.h"
#include "app/settings.h"
#include "map/map_view.h"

// Checks how the settings file is read into Options and MapView and written back, and how a
// window's stored place is fitted to the screens. Most cases are tables: a row writes a small INI
// file, LoadSettings reads it, and Field turns the one variable concerned into text to compare
// with the row's expected value. Every row runs in a fresh temporary directory, so the rows do not
// depend on each other. The names listed here are the complete set a save must produce, so a new
// key has to be added here as well.
static const char *const kKeys[] = {
    "Zoom", "Lat", "Lon", "WindowX", "WindowY", "WindowWidth", "WindowHeight", "stnWinWidth",
    "stnWinHeight", "stnWinX", "stnWinY", "stnSortColumn", "stnSortAscending", "msgWinWidth", "msgWinHeight", "msgWinX", "msgWinY",
    "Split", "OnlyMine", "OnlySeq", "ShowBulls", "LocalTime", "KM", "AddViewToFilter",
    "CreateJPEG", "JPEGInterval", "JPEGFileName", "ISFilter"};

// The value a key was read into, as text, by the key's name.
static QString Field(const Options &o, const MapView &v, const QByteArray &key) {
    // Numbers become text with QString::number, which gives a double six significant digits:
    // -0.125 stays "-0.125", but an expected value with more digits would not match. The two sort
    // keys have no entry, as stationSort compares them directly.
    const std::map<QByteArray, QString> fields = {
        {"Zoom", QString::number(v.zoom)},
        {"Lat", QString::number(v.centreLat)},
        {"Lon", QString::number(v.centreLon)},
        {"WindowX", QString::number(o.windowX)},
        {"WindowY", QString::number(o.windowY)},
        {"WindowWidth", QString::number(o.windowWidth)},
        {"WindowHeight", QString::number(o.windowHeight)},
        {"stnWinWidth", QString::number(o.stnWinWidth)},
        {"stnWinHeight", QString::number(o.stnWinHeight)},
        {"stnWinX", QString::number(o.stnWinX)},
        {"stnWinY", QString::number(o.stnWinY)},
        {"msgWinWidth", QString::number(o.msgWinWidth)},
        {"msgWinHeight", QString::number(o.msgWinHeight)},
        {"msgWinX", QString::number(o.msgWinX)},
        {"msgWinY", QString::number(o.msgWinY)},
        {"Split", QString::number(o.split)},
        {"OnlyMine", QString::number(o.onlyMine)},
        {"OnlySeq", QString::number(o.onlySeq)},
        {"ShowBulls", QString::number(o.showBulls)},
        {"LocalTime", QString::number(o.localTime)},
        {"KM", QString::number(o.km)},
        {"AddViewToFilter", QString::number(o.addViewToFilter)},
        {"CreateJPEG", QString::number(o.createJPEG)},
        {"JPEGInterval", QString::number(o.JPEGInterval)},
        {"JPEGFileName", QString::fromUtf8(o.JPEGFileName)},
        {"ISFilter", QString::fromUtf8(o.ISFilter)}};
    const auto f = fields.find(key);
    // A misspelt key yields a text that matches no expected value, so its row fails instead of
    // passing unnoticed.
    return f == fields.end() ? QString("no such key") : f->second;
}

// Options and a view whose every settings variable holds something other than its default.
static void Scramble(Options &o, MapView &v) {
    v.zoom = 9;
    v.centreLat = 12.5;
    v.centreLon = -33.25;
    int *numbers[] = {&o.windowX, &o.windowY, &o.windowWidth, &o.windowHeight, &o.stnWinWidth,
                      &o.stnWinHeight, &o.stnWinX, &o.stnWinY, &o.msgWinWidth, &o.msgWinHeight,
                      &o.msgWinX, &o.msgWinY, &o.split, &o.JPEGInterval};
    // The fourteen numbers become 7 to 20, for instance 19 for split, and none of these is a
    // default.
    int n = 7;
    for (int *p : numbers) *p = n++;
    int *flags[] = {&o.onlyMine, &o.onlySeq, &o.showBulls, &o.localTime, &o.km,
                    &o.addViewToFilter, &o.createJPEG};
    // Flips each flag from what the constructor gave it, so this differs from the default only as
    // long as the two agree. defaultsWithoutFile checks that before it relies on it.
    for (int *p : flags) *p = !*p;
    strcpy(o.JPEGFileName, "old.jpg");
    strcpy(o.ISFilter, "m/9");
}

// Qt Test calls init before and cleanup after every case, and for table cases around every single
// row.
class TestSettings : public QObject {
    Q_OBJECT

    QScopedPointer<QTemporaryDir> dir_;
    QString oldDir_;

    // The file is closed when f goes out of scope, so its text is on disk before the caller loads
    // it. A failed QVERIFY here marks the test as failed but returns only from this helper.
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
    // Leaves the temporary directory before the next init deletes it.
    void cleanup() { QDir::setCurrent(oldDir_); }

    // Every key of the file, read into variables that held something else.
    void defaultsWithoutFile_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("value");
        const std::pair<const char *, const char *> defaults[] = {
            {"Zoom", "2"}, {"Lat", "0"}, {"Lon", "0"}, {"WindowX", "100"}, {"WindowY", "100"},
            {"WindowWidth", "788"}, {"WindowHeight", "788"}, {"stnWinWidth", "786"},
            {"stnWinHeight", "614"}, {"stnWinX", "100"}, {"stnWinY", "100"},
            {"msgWinWidth", "841"}, {"msgWinHeight", "611"}, {"msgWinX", "100"},
            {"msgWinY", "100"}, {"Split", "100"}, {"OnlyMine", "0"}, {"OnlySeq", "1"},
            {"ShowBulls", "0"}, {"LocalTime", "0"}, {"KM", "0"}, {"AddViewToFilter", "0"},
            {"CreateJPEG", "1"}, {"JPEGInterval", "300"}, {"JPEGFileName", ""}, {"ISFilter", ""}};
        // The key serves as the row's name too, which works because each key appears once in this
        // table.
        for (const auto &d : defaults) QTest::newRow(d.first) << QByteArray(d.first) << QString(d.second);
    }
    void defaultsWithoutFile() {
        QFETCH(QByteArray, key);
        QFETCH(QString, value);
        Options o;
        MapView v;
        Scramble(o, v);
        // Makes sure the variable does not hold the default already. Otherwise the comparison
        // below would pass even if LoadSettings left the variable untouched.
        QVERIFY(Field(o, v, key) != value);
        LoadSettings(o, v);
        QCOMPARE(Field(o, v, key), value);
        // Loading alone must not create the file.
        QVERIFY(!QFile::exists(SettingsFileName()));
    }

    void roundTripWritesEveryKey() {
        // Only seven of the 28 keys are given, so the save below has to add the others from the
        // defaults.
        writeIni("[General]\nSplit=37\nZoom=11\nLat=51.25\nLon=-0.125\nISFilter=m/50 p/G\n"
                 "JPEGFileName=snap.png\nOnlyMine=1\n");
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(o.split, 37);
        // Changed in memory only, to show that the save writes the current values and not those
        // read earlier.
        o.msgWinX = 321;
        SaveSettings(o, v);
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QStringList keys = s.allKeys();
        // removeAll returns how many entries it took out, so 1 means the key is present. Whatever
        // remains in the list afterwards is a key that kKeys does not know, so the check works in
        // both directions.
        for (const char *k : kKeys) QVERIFY2(keys.removeAll(k) == 1, k);
        QVERIFY2(keys.isEmpty(), qPrintable(keys.join(',')));
        QCOMPARE(s.value("Split").toInt(), 37);
        QCOMPARE(s.value("msgWinX").toInt(), 321);
        // Fresh objects, so that the values compared below come from the saved file and not from o
        // and v.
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

    // A value that is not a finite number in its key's range takes the key's default; one
    // that is, is taken as it is.
    void damagedValues_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("value");
        // A refused value falls back to the default and is not clamped: zoom 17 gives 2, not 16.
        // The limits differ by key: latitude 90 is refused while longitude 180 is taken, and a
        // window x of -300 is kept while 40000 is not.
        const struct {
            const char *name, *key, *stored, *value;
        } rows[] = {
            {"zoom letters", "Zoom", "abc", "2"},
            {"zoom 0", "Zoom", "0", "2"},
            {"zoom 1", "Zoom", "1", "2"},
            {"zoom negative", "Zoom", "-7", "2"},
            {"zoom 17, deeper than the map zooms", "Zoom", "17", "2"},
            {"zoom huge", "Zoom", "2000000000", "2"},
            {"zoom beyond int", "Zoom", "99999999999999999999", "2"},
            {"zoom 3 taken", "Zoom", "3", "3"},
            {"zoom 16 taken", "Zoom", "16", "16"},
            {"lat nan", "Lat", "nan", "0"},
            {"lat inf", "Lat", "inf", "0"},
            {"lat beyond the pole", "Lat", "90.5", "0"},
            {"lat 1e308", "Lat", "1e308", "0"},
            {"lat 1e400", "Lat", "1e400", "0"},
            {"lat letters", "Lat", "north", "0"},
            {"lat on the pole", "Lat", "90", "0"},
            {"lat on the south pole", "Lat", "-90", "0"},
            {"lat near the pole taken", "Lat", "-89.5", "-89.5"},
            {"lat taken", "Lat", "51.25", "51.25"},
            {"lon inf", "Lon", "inf", "0"},
            {"lon -inf", "Lon", "-inf", "0"},
            {"lon nan", "Lon", "nan", "0"},
            {"lon beyond the antimeridian", "Lon", "-180.5", "0"},
            {"lon 180 taken", "Lon", "180", "180"},
            {"lon taken", "Lon", "-0.125", "-0.125"},
            {"window x letters", "WindowX", "xyz", "100"},
            {"window x beyond int", "WindowX", "99999999999", "100"},
            {"window x beyond any screen", "WindowX", "40000", "100"},
            {"window x negative taken", "WindowX", "-300", "-300"},
            {"window width 1e400", "WindowWidth", "1e400", "788"},
            {"list window y taken", "stnWinY", "250", "250"},
            {"flag 2", "OnlySeq", "2", "1"},
            {"flag -1", "CreateJPEG", "-1", "1"},
            {"flag letters", "KM", "yes", "0"},
            {"flag 1 taken", "ShowBulls", "1", "1"},
            {"interval letters", "JPEGInterval", "often", "300"},
            {"interval negative taken", "JPEGInterval", "-1", "-1"},
            {"split letters", "Split", "half", "100"},
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << QByteArray(r.key) << QByteArray(r.stored) << QString(r.value);
    }
    void damagedValues() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, stored);
        QFETCH(QString, value);
        // The file holds this one key, so a row tests its value without any influence from other
        // entries.
        writeIni("[General]\n" + key + "=" + stored + "\n");
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(Field(o, v, key), value);
    }

    // A window's place from the settings file against the screens of the desktop.
    void placement_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QVector<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        // A single screen 1920 wide and 1200 high, the base of the sums below.
        const QVector<QRect> one = {QRect(0, 0, 1920, 1200)};
        // The second screen lies to the right of the first, so its right edge is at 1920 + 1280 =
        // 3200.
        const QVector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("on the screen") << QRect(100, 100, 788, 788) << one << QRect(100, 100, 788, 788);
        // The right edge is at -700 + 788 = 88, which is enough on screen for the window to stay
        // where it is.
        QTest::newRow("88 pixels on the screen kept")
            << QRect(-700, 100, 788, 600) << one << QRect(-700, 100, 788, 600);
        // Here only -740 + 788 = 48 pixels are left, so x moves to 0 while y, which was fine,
        // stays at 100.
        QTest::newRow("48 pixels on the screen moved on")
            << QRect(-740, 100, 788, 600) << one << QRect(0, 100, 788, 600);
        // Moved just far enough to fit: 1920 - 788 = 1132.
        QTest::newRow("far right") << QRect(30000, 100, 788, 788) << one << QRect(1132, 100, 788, 788);
        // Both axes are corrected: x rises to 0 and y becomes 1200 - 788 = 412.
        QTest::newRow("far below and left")
            << QRect(-30000, 30000, 788, 788) << one << QRect(0, 412, 788, 788);
        QTest::newRow("above the screen") << QRect(500, -2000, 400, 300) << one << QRect(500, 0, 400, 300);
        QTest::newRow("on the second screen kept")
            << QRect(2000, 100, 800, 600) << two << QRect(2000, 100, 800, 600);
        // Goes to the second screen, against its right edge: 3200 - 800 = 2400.
        QTest::newRow("beyond the second screen")
            << QRect(5000, 50, 800, 600) << two << QRect(2400, 50, 800, 600);
        // Stays with the first screen and its height of 1080: 1080 - 600 = 480.
        QTest::newRow("below the first screen")
            << QRect(300, 3000, 800, 600) << two << QRect(300, 480, 800, 600);
        // A window that cannot fit is put at the screen's top left corner and keeps its size.
        QTest::newRow("larger than the screen") << QRect(5000, 5000, 3000, 2000) << one
                                                << QRect(0, 0, 3000, 2000);
        // Only 20 pixels wide, less than the 48 that were too few above, yet it stays because all
        // of it is visible.
        QTest::newRow("small and wholly on") << QRect(10, 10, 20, 10) << one << QRect(10, 10, 20, 10);
        // With no screen to fit it to, the place is returned unchanged.
        QTest::newRow("no screens") << QRect(30000, 30000, 10, 10) << QVector<QRect>()
                                    << QRect(30000, 30000, 10, 10);
    }
    void placement() {
        QFETCH(QRect, window);
        QFETCH(QVector<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(PlaceOnScreens(window, screens), placed);
    }

    // The station list's sort: column 0 to 6 and ascending 0 or 1; anything else is the
    // toolkit's start, the first column descending.
    void stationSort_data() {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("ascending");
        // The file still exists with its [General] section, so this row is about missing keys and
        // not about a missing file.
        QTest::newRow("absent") << QByteArray() << 0 << 0;
        QTest::newRow("last heard ascending")
            << QByteArray("stnSortColumn=5\nstnSortAscending=1") << 5 << 1;
        QTest::newRow("message column descending")
            << QByteArray("stnSortColumn=6\nstnSortAscending=0") << 6 << 0;
        // Column and order are judged separately: the bad column falls back to 0 while the valid
        // ascending 1 is kept.
        QTest::newRow("no such column") << QByteArray("stnSortColumn=7\nstnSortAscending=1") << 0 << 1;
        QTest::newRow("negative column") << QByteArray("stnSortColumn=-1") << 0 << 0;
        // The reverse case: column 2 is kept and only the order falls back to 0.
        QTest::newRow("order neither 0 nor 1")
            << QByteArray("stnSortColumn=2\nstnSortAscending=5") << 2 << 0;
    }
    void stationSort() {
        QFETCH(QByteArray, lines);
        QFETCH(int, column);
        QFETCH(int, ascending);
        writeIni("[General]\n" + lines + "\n");
        Options o;
        MapView v;
        LoadSettings(o, v);
        QCOMPARE(o.stnSortColumn, column);
        QCOMPARE(o.stnSortAscending, ascending);
    }

    void longTextsCutAtCharacterBoundary() {
        // 998 ASCII bytes then a 3-byte character: it does not fit in 999 and is dropped whole.
        const QString filter = QString(998, 'a') + QString::fromUtf8("\xe2\x82\xac") + "tail";
        // The 2-byte character would bring the name to 249 bytes. It is dropped whole, as half of
        // it would be invalid UTF-8, and the ".jpg" after it goes too, which leaves the 247
        // letters.
        const QString name = QString(247, 'b') + QString::fromUtf8("\xc3\xa9") + ".jpg";
        {
            // The inner scope matters: QSettings writes its pending values when it is destroyed,
            // so the file is complete before LoadSettings reads it.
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
        // An entry the file lacks takes its built-in default.
        QCOMPARE(o.tileServer[1], QString("localhost:7381"));
        // Saving must leave the entry that was in the file as it was, and must not add the default
        // of the second server.
        SaveSettings(o, v);
        QSettings s(SettingsFileName(), QSettings::IniFormat);
        QCOMPARE(s.value("TileServer0").toString(), QString("127.0.0.1:9000"));
        QVERIFY(!s.contains("TileServer1"));
    }
};

// Runs without an application object: the screens are passed in as plain rectangles, so no case
// needs a display.
QTEST_APPLESS_MAIN(TestSettings)
#include "test_settings.moc"
