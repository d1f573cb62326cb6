// The snapshot of the visible map: when it is due, which part of the map it holds, and how
// the file is written.
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include "map/map_view.h"
#include "map/snapshot.h"

namespace {

// A map whose every pixel tells where it is, so that a copy can be checked by its content.
QPixmap PatternMap() {
    // Red and green repeat every 256 pixels and blue rises by 32 with every 256 columns, so pixel
    // (300, 400) has red 44, green 144 and blue 32. RGB32 keeps each pixel in 32 bits, which is
    // what lets a row be written as QRgb.
    QImage image(kMapImageSize, kMapImageSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x / 256) * 32);
    }
    return QPixmap::fromImage(image);
}

// The mean difference of the two images' colour channels, 0 to 255; they have one size.
double MeanDifference(const QImage &a, const QImage &b) {
    // Both images become RGB32 so that their rows can be read as QRgb. The loops take their bounds
    // from the first image alone, so the sizes must be compared before the call. Empty images give
    // 0/0, a NaN, which fails a "less than" check.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i)
            sum += qAbs(qRed(p[i]) - qRed(q[i])) + qAbs(qGreen(p[i]) - qGreen(q[i])) +
                   qAbs(qBlue(p[i]) - qBlue(q[i]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// Hidden files are listed too, so that a leftover temporary file with a leading dot shows up in
// the comparisons.
QStringList FilesIn(const QString &dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

// Qt Test runs the private slots as tests and feeds each one the rows of the slot that has its
// name plus _data. The tests share no members, and those that write files make their own
// QTemporaryDir, so they do not depend on their order.
class TestSnapshot : public QObject {
    Q_OBJECT

private slots:
    void due_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QList<int>>("dueAt");
        // The count has to pass the interval, not just reach it: tick 301 is the first one due,
        // then counting starts afresh and gives 602 and 903. The next would be 1204, beyond the
        // 1000 ticks.
        QTest::newRow("interval 300 writes every 301 ticks")
            << true << true << 300 << 1000 << QList<int>{301, 602, 903};
        QTest::newRow("interval 0 writes every tick")
            << true << true << 0 << 3 << QList<int>{1, 2, 3};
        QTest::newRow("off: never") << false << true << 300 << 1000 << QList<int>{};
        QTest::newRow("no file name: never") << true << false << 1 << 100 << QList<int>{};
    }
    void due() {
        QFETCH(bool, enabled);
        QFETCH(bool, named);
        QFETCH(int, interval);
        QFETCH(int, ticks);
        QFETCH(QList<int>, dueAt);
        int count = 0;
        QList<int> due;
        for (int tick = 1; tick <= ticks; ++tick)
            if (SnapshotDue(&count, enabled, named, interval))
                due << tick;
        QCOMPARE(due, dueAt);
    }

    void countRunsWhileOff() {
        int count = 0;
        for (int tick = 0; tick < 400; ++tick)
            QVERIFY(!SnapshotDue(&count, false, true, 300));
        // After 400 ticks while off the count is already past 300, so the first tick after
        // switching on is due at once, and the count goes back to 0.
        QVERIFY(SnapshotDue(&count, true, true, 300));
        QCOMPARE(count, 0);
    }

    void rect_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("inside") << 100 << 200 << 788 << 700 << QRect(100, 200, 788, 700);
        // The part left of and above the map is cut away, not shifted: -118 + 788 leaves 670
        // columns and -20 + 700 leaves 680 rows.
        QTest::newRow("negative scroll offsets")
            << -118 << -20 << 788 << 700 << QRect(0, 0, 670, 680);
        QTest::newRow("past the right and bottom ends")
            << 1800 << 1900 << 788 << 700 << QRect(1800, 1900, 248, 148);
        // Column 2048 is the first one past the map. QRect compares by coordinates, so an empty
        // rectangle other than QRect() would fail here.
        QTest::newRow("wholly outside") << 2048 << 0 << 788 << 700 << QRect();
        QTest::newRow("no width") << 0 << 0 << 0 << 700 << QRect();
        // 2147483000 + 2000 does not fit in an int, nor does 10 + 2147483647 in the next row, so
        // these rows fail if the far edge is summed in plain int.
        QTest::newRow("huge offsets") << 2147483000 << 10 << 2000 << 10 << QRect();
        QTest::newRow("huge size")
            << 10 << 10 << 2147483647 << 2147483647 << QRect(10, 10, 2038, 2038);
    }
    void rect() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QRect, expected);
        const QPixmap map = PatternMap();
        QCOMPARE(SnapshotRect(x, y, width, height, map), expected);
    }

    void formats_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("lossless");
        QTest::newRow("jpg is JPEG") << "map.jpg" << QByteArray("jpeg") << false;
        QTest::newRow("JPG in capitals is JPEG") << "MAP.JPG" << QByteArray("jpeg") << false;
        QTest::newRow("png is PNG") << "map.png" << QByteArray("png") << true;
        QTest::newRow("bmp is BMP") << "map.bmp" << QByteArray("bmp") << true;
    }
    void formats() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QFETCH(bool, lossless);
        QTemporaryDir dir;
        const QPixmap map = PatternMap();
        // The part starts away from the origin and crosses the blue steps at columns 512 and 768,
        // so a copy taken from the wrong place differs in content.
        const QRect rect(300, 400, 640, 480);
        const QString file = dir.filePath(name);
        QVERIFY(WriteSnapshot(map, rect, file));
        QImageReader reader(file);
        // The format is asked for before read(), because a reader that has used up its image may
        // no longer report one.
        QCOMPARE(reader.format(), format);
        const QImage written = reader.read();
        // MeanDifference relies on this check for equal sizes.
        QCOMPARE(written.size(), rect.size());
        const QImage part = map.copy(rect).toImage();
        if (lossless) {
            QCOMPARE(written.convertToFormat(QImage::Format_RGB32),
                     part.convertToFormat(QImage::Format_RGB32));
        } else {
            // JPEG changes a pixel by a few levels; another part of the map, or the colours
            // swapped, by tens.
            const double difference = MeanDifference(written, part);
            QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
        }
        QCOMPARE(FilesIn(dir.path()), QStringList{name});
    }

    void replacesAnOldFile() {
        QTemporaryDir dir;
        const QString file = dir.filePath("map.png");
        const QPixmap map = PatternMap();
        QVERIFY(WriteSnapshot(map, QRect(0, 0, 100, 100), file));
        // The second part is smaller, so the size read back tells the new file from the old one.
        QVERIFY(WriteSnapshot(map, QRect(0, 0, 50, 60), file));
        QCOMPARE(QImage(file).size(), QSize(50, 60));
        QCOMPARE(FilesIn(dir.path()), QStringList{"map.png"});
    }

    void keepsThePermissions_data() {
        // Two sets of permissions are tried because the defaults of a newly created file could
        // match one of them by chance, but not both.
        QTest::addColumn<int>("permissions");
        QTest::newRow("owner only") << int(QFile::ReadOwner | QFile::WriteOwner);
        QTest::newRow("readable by all")
            << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    void keepsThePermissions() {
        QFETCH(int, permissions);
        QTemporaryDir dir;
        const QString file = dir.filePath("map.png");
        const QPixmap map = PatternMap();
        QVERIFY(WriteSnapshot(map, QRect(0, 0, 20, 20), file));
        // The User flags describe whoever runs the test, and Qt may report them beside the Owner
        // flags. The rows name only owner, group and others, so these bits are masked out on both
        // sides.
        const QFile::Permissions user = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        QVERIFY(QFile::setPermissions(file, QFile::Permissions(permissions)));
        QVERIFY(WriteSnapshot(map, QRect(0, 0, 30, 30), file));
        QCOMPARE(QImage(file).size(), QSize(30, 30));
        QCOMPARE(QFile::permissions(file) & ~user, QFile::Permissions(permissions) & ~user);
        QCOMPARE(FilesIn(dir.path()), QStringList{"map.png"});
    }

    void notWritten_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("directory does not exist") << "missing/sub/map.jpg" << QRect(0, 0, 10, 10);
        QTest::newRow("no writer for the extension") << "map.xyz" << QRect(0, 0, 10, 10);
        QTest::newRow("no extension") << "map" << QRect(0, 0, 10, 10);
        // QPixmap::copy takes an empty rectangle to mean the whole pixmap, so WriteSnapshot has to
        // refuse it explicitly.
        QTest::newRow("nothing of the view on the map") << "map.png" << QRect();
    }
    void notWritten() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QTemporaryDir dir;
        // In the row for "map.xyz" this file is the target itself, which proves that a refused
        // write does not truncate what was there. In the other rows it is a bystander.
        QFile old(dir.filePath("map.xyz"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QPixmap map = PatternMap();
        QVERIFY(!WriteSnapshot(map, rect, dir.filePath(name)));
        QVERIFY(!QDir(dir.filePath("missing")).exists());
        QCOMPARE(FilesIn(dir.path()), QStringList{"map.xyz"});
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
};

// QPixmap needs a GUI application object, which this macro creates before the tests run.
QTEST_MAIN(TestSnapshot)
#include "test_snapshot.moc"
