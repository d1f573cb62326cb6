// Labels kept packed come back pixel for pixel as BuildLabelImage made them.
#include <QImage>
#include <QtTest>
#include <cstring>
#include <memory>

#include "host/region.h"
#include "map/label_image.h"

namespace {

// A sheet of 16 x 6 cells in blocks of 4 x 4 pixels of a colour each, as drawn symbols have few
// colours; noisy makes every pixel of cell (0, 0) a colour of its own, so that its label has
// more than 256 colours.
SymbolSheetData Sheet(bool noisy) {
    // Cells lie 21 pixels apart, which makes the sheet 336 by 126 pixels. Block colours wrap at
    // 256: at x = 48 the block number is 12, and red is 276 % 256 = 20.
    QImage image(21 * 16, 21 * 6, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x / 4 * 23 % 256, y / 4 * 37 % 256, (x / 4 ^ y / 4) * 11 % 256));
    // Steps of 16 in red and green give 256 different colours over 16 x 16 pixels, so one further
    // colour in the label is enough to pass 256.
    if (noisy)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) image.setPixel(3 + x, 3 + y, qRgb(x * 16, y * 16, 77));
    return SymbolSheetFromImage(image);
}

// Clearing the whole record also sets labelImage to 0, a number for which the table finds no
// label. A record thus starts out without one.
std::unique_ptr<StationRecord> Record(const char *call, int row, int column, char overlay) {
    auto s = std::make_unique<StationRecord>();
    memset(s.get(), 0, sizeof *s);
    strncpy(s->callsign, call, sizeof s->callsign);
    s->symbolRow = row;
    s->symbolColumn = column;
    s->overlayChar = overlay;
    return s;
}

// Size and format are compared first, so that both images have rows of the same length and layout.
// The rows are then compared one by one at four bytes a pixel, which leaves out any padding after
// them.
bool SameImage(const QImage &a, const QImage &b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

}  // namespace

class TestLabelTable : public QObject {
    Q_OBJECT

private slots:
    void labelsComeBackAsBuilt_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("overlay");
        QTest::addColumn<bool>("noisy");
        QTest::newRow("plain call") << "VZ1ABC" << 1 << 4 << 0 << false;
        QTest::newRow("call with ssid and overlay") << "VZ9XYZ-15" << 0 << 9 << int('D') << false;
        QTest::newRow("nine characters, last column") << "WWWWWWWWW" << 5 << 15 << 0 << false;
        QTest::newRow("empty call") << "" << 2 << 2 << 0 << false;
        // Row and column 40 lie beyond the 6 rows and 16 columns of the sheet. The table must then
        // give the same picture as BuildLabelImage does for that cell.
        QTest::newRow("cell outside the sheet") << "VZ2OUT" << 40 << 40 << int('1') << false;
        QTest::newRow("more than 256 colours") << "VZ3MANY" << 0 << 0 << int('9') << true;
    }
    void labelsComeBackAsBuilt() {
        QFETCH(QString, call);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, overlay);
        QFETCH(bool, noisy);
        const SymbolSheetData sheet = Sheet(noisy);
        // Held in a variable because the pointers from constData() used below are valid only as
        // long as this array lives.
        const QByteArray bytes = call.toUtf8();
        const QImage built = BuildLabelImage(bytes, row, column, char(overlay), sheet);
        LabelTable table;
        auto s = Record(bytes.constData(), row, column, char(overlay));
        // The first request builds the label and writes its number into the record. Numbers start
        // at 1.
        QVERIFY(SameImage(table.LabelFor(s.get(), sheet), built));
        QCOMPARE(s->labelImage, 1u);
        // Packed unless it has too many colours.
        QCOMPARE(table.bytes() < size_t(built.sizeInBytes()), !noisy);
        // Another label in between, then the first again, from its slot and from the record.
        auto other = Record("VZ0OTHER", 3, 3, 'A');
        // Guards against a comparison that would pass for any two labels, and against the table
        // handing back the first label for every record.
        QVERIFY(!SameImage(table.LabelFor(other.get(), sheet), built));
        QVERIFY(SameImage(*table.Find(1), built));
        QVERIFY(SameImage(table.LabelFor(s.get(), sheet), built));
        // Asking for the first label again must reuse its slot: three requests so far, two labels.
        QCOMPARE(table.size(), size_t(2));
        // Its size, read without unpacking, and a new record's, built on the way.
        QCOMPARE(table.SizeFor(s.get(), sheet), built.size());
        auto third = Record("VZ4NEW", 1, 1, 0);
        QCOMPARE(table.SizeFor(third.get(), sheet), QSize(kLabelWidth, kLabelHeight));
        QCOMPARE(third->labelImage, 3u);
        // Shows that SizeFor stored the third label's pixels under its number and did not merely
        // work out a size.
        QVERIFY(SameImage(*table.Find(3), BuildLabelImage("VZ4NEW", 1, 1, 0, sheet)));
    }

    // Both labels are looked up before either is compared. Copies of a QImage share their pixels
    // until one is written to, so unpacking the second label must not alter the copy held of the
    // first.
    void aCopyKeepsItsPixels() {
        const SymbolSheetData sheet = Sheet(false);
        LabelTable table;
        auto a = Record("VZ1AAA", 1, 1, 0);
        auto b = Record("VZ2BBB", 2, 2, 'X');
        table.LabelFor(a.get(), sheet);
        table.LabelFor(b.get(), sheet);
        const QImage first = *table.Find(1);
        const QImage second = *table.Find(2);
        QVERIFY(SameImage(first, BuildLabelImage("VZ1AAA", 1, 1, 0, sheet)));
        QVERIFY(SameImage(second, BuildLabelImage("VZ2BBB", 2, 2, 'X', sheet)));
    }

    void packedLabelsTakeLessThanHalf() {
        const SymbolSheetData sheet = Sheet(false);
        LabelTable table;
        std::vector<std::unique_ptr<StationRecord>> records;
        for (int i = 0; i < 200; ++i) {
            // Multiples of 37 give each record a different call, from VZ0 to VZ7363, while the
            // cells run through all rows and columns. Every fifth record has an overlay: i = 30
            // gives 'A' + 4, an 'E'.
            records.push_back(Record(QByteArray("VZ") + QByteArray::number(i * 37), i % 6,
                                     i % 16, i % 5 ? 0 : char('A' + i % 26)));
            table.LabelFor(records.back().get(), sheet);
        }
        // The limit is half of what 200 labels take at four bytes a pixel.
        QVERIFY(table.bytes() < 200 * size_t(kLabelWidth * kLabelHeight * 4) / 2);
        QVERIFY(!table.Find(0));
        // The 200 labels have the numbers 1 to 200, so 0 and 201 are the nearest numbers on either
        // side that must find nothing.
        QVERIFY(!table.Find(201));
        // Clearing must bring the byte count back to exactly zero and make the old numbers find
        // nothing, though the records still hold them.
        table.Clear();
        QCOMPARE(table.bytes(), size_t(0));
        QVERIFY(!table.Find(1));
    }
};

QTEST_MAIN(TestLabelTable)
#include "test_label_table.moc"
