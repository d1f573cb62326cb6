// The paths below the host directory and the symbol sheet with its fallbacks.
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "app/startup.h"

// Checks how the paths below the host directory are built and how the symbol sheet is loaded.
// LoadSymbolSheet is handed the .jpg path and uses that file if it can, then a .png of the same
// name, and otherwise returns a fixed block of 0xFF bytes. Each image case works in its own
// temporary directory, so it sees only the files it wrote.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void paths_data() {
        QTest::addColumn<QByteArray>("dir");
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("nothing found") << QByteArray("/") << "/VUVERER/OSMTiles" << "/VUVERER/Symbols.jpg";
        QTest::newRow("backslashes") << QByteArray("C:\\Program Files\\KVN/")
                                     << "C:/Program Files/KVN/VUVERER/OSMTiles"
                                     << "C:/Program Files/KVN/VUVERER/Symbols.jpg";
        // The parts are joined as plain text, so a doubled separator is not collapsed.
        QTest::newRow("doubled separator kept") << QByteArray("/opt/kvn//") << "/opt/kvn//VUVERER/OSMTiles"
                                                << "/opt/kvn//VUVERER/Symbols.jpg";
    }
    void paths() {
        QFETCH(QByteArray, dir);
        QFETCH(QString, cache);
        QFETCH(QString, sheet);
        QCOMPARE(TileCacheRoot(dir), cache);
        QCOMPARE(SymbolSheetPath(dir), sheet);
    }

    void pngFoundInDottedDirectory() {
        QTemporaryDir tmp;
        // The dot in "host.v2" makes sure the extension is swapped in the file name and not at the
        // first dot of the path.
        const QString dir = tmp.path() + "/host.v2/VUVERER";
        QVERIFY(QDir().mkpath(dir));
        QImage img(336, 252, QImage::Format_RGB32);
        img.fill(QColor(10, 20, 30));
        // One odd pixel shows that rows and columns are addressed correctly: it must turn up at
        // index 3 * 336 + 3 = 1011. PNG is lossless, so 200 comes back exactly, as 0xC8.
        img.setPixel(3, 3, qRgb(200, 0, 0));
        QVERIFY(img.save(dir + "/Symbols.png"));
        const SymbolSheetData s = LoadSymbolSheet(dir + "/Symbols.jpg");
        QCOMPARE(s.width, 336);
        QCOMPARE(s.height, 252);
        QCOMPARE(s.bytesPerLine, 336 * 4);
        QCOMPARE(s.pixels.size(), 336 * 252 * 4);
        const quint32 *px = reinterpret_cast<const quint32 *>(s.pixels.constData());
        QCOMPARE(px[3 * 336 + 3], quint32(0xFFC80000));
        QCOMPARE(px[0], quint32(0xFF0A141E));
    }

    void jpgPreferredOverPng() {
        QTemporaryDir tmp;
        // The widths differ, so the width alone tells which file was loaded.
        QImage jpg(42, 42, QImage::Format_RGB32), png(21, 21, QImage::Format_RGB32);
        jpg.fill(Qt::white);
        png.fill(Qt::white);
        QVERIFY(jpg.save(tmp.path() + "/Symbols.jpg"));
        QVERIFY(png.save(tmp.path() + "/Symbols.png"));
        QCOMPARE(LoadSymbolSheet(tmp.path() + "/Symbols.jpg").width, 42);
    }

    void bothMissingGiveWhiteBlock() {
        QTemporaryDir tmp;
        const SymbolSheetData s = LoadSymbolSheet(tmp.path() + "/Symbols.jpg");
        QCOMPARE(s.pixels.size(), 343740);
        // Zero bytes per line sets the fallback block apart from a loaded sheet, which has 336 * 4
        // = 1344 above.
        QCOMPARE(s.bytesPerLine, 0);
        QCOMPARE(s.pixels.count(char(0xFF)), 343740);
    }

    void unreadableFileGivesFallback() {
        QTemporaryDir tmp;
        QFile f(tmp.path() + "/Symbols.jpg");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html>not an image</html>");
        f.close();
        QCOMPARE(LoadSymbolSheet(f.fileName()).pixels.size(), 343740);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
