// The snapshot file holds the very bytes that writing a copy of the visible part gives.
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include "map/snapshot.h"

namespace {

// A map with something in every part, as the program's is: opaque, painted over.
QPixmap Map() {
    QPixmap map(2048, 2048);
    map.fill(Qt::lightGray);
    QPainter p(&map);
    // The colours and positions are fixed arithmetic on i, so each call paints the same map: at i
    // = 100 the line starts at x = 3700 % 2048 = 1652.
    for (int i = 0; i < 400; ++i) {
        p.setPen(QColor(i * 7 % 256, i * 13 % 256, i * 29 % 256));
        p.drawLine(i * 37 % 2048, i * 91 % 2048, i * 53 % 2048, i * 17 % 2048);
        p.drawText(i * 41 % 2000, 12 + i * 71 % 2000, QString("VZ%1").arg(i));
    }
    return map;
}

// The expected bytes: the part is cut out first, then encoded in memory with the writer's default
// settings.
QByteArray Plain(const QPixmap &map, const QRect &rect, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(map.copy(rect).toImage());
    return bytes;
}

// Gives an empty array when the snapshot can't be written or read back. The bytes are read before
// dir goes out of scope, which deletes the file.
QByteArray Written(const QPixmap &map, const QRect &rect, const QString &name) {
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    if (!WriteSnapshot(map, rect, file)) return QByteArray();
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSnapshotBytes : public QObject {
    Q_OBJECT

private slots:
    void sameBytesAsACopy_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("name");
        QTest::newRow("the view, jpg") << QRect(524, 600, 1000, 740) << "snap.jpg";
        QTest::newRow("the view, png") << QRect(524, 600, 1000, 740) << "snap.png";
        // Neither side is a multiple of JPEG's 8-pixel block: 333 = 41 * 8 + 5 and 77 = 9 * 8 + 5.
        QTest::newRow("odd corner and size") << QRect(1, 3, 333, 77) << "snap.jpg";
        // Ends exactly on the map's last column and row: 1048 + 1000 = 2048 and 1300 + 748 = 2048.
        QTest::newRow("the bottom right edge") << QRect(1048, 1300, 1000, 748) << "snap.jpg";
        QTest::newRow("the whole map") << QRect(0, 0, 2048, 2048) << "snap.bmp";
    }
    void sameBytesAsACopy() {
        QFETCH(QRect, rect);
        QFETCH(QString, name);
        const QPixmap map = Map();
        const QByteArray format = QFileInfo(name).suffix().toLatin1();
        const QByteArray written = Written(map, rect, name);
        // Two empty arrays would compare equal, so a failed write has to stop here.
        QVERIFY(!written.isEmpty());
        QCOMPARE(written, Plain(map, rect, format.constData()));
    }

    void aMapWithAlphaToo() {
        QPixmap map(300, 200);
        // An alpha of 120 gives the pixmap an alpha channel, which PNG keeps and JPEG can't.
        map.fill(QColor(10, 200, 30, 120));
        const QRect rect(10, 20, 150, 100);
        QCOMPARE(Written(map, rect, "a.png"), Plain(map, rect, "png"));
    }
};

QTEST_MAIN(TestSnapshotBytes)
#include "test_snapshot_bytes.moc"
