// The mapping from APRS symbol table and code to the cell of the symbol sheet.
#include "symbol_map.h"

#include <QSet>
#include <QtTest>

// Qt Test runs a slot once per row of its _data partner, found by name, so rename both together.
class SymbolMapTest : public QObject {
    Q_OBJECT

private slots:
    void cellOf_data();
    void cellOf();
    void everySymbolRoundTrips();
    void cellsWithoutSymbol_data();
    void cellsWithoutSymbol();
    void blocksFitTheirCells();
};

// Expected cells follow from the code's distance to '!', sixteen cells to a row, with the
// alternate table starting at row 6. Primary '_' is 95 - 33 = 62, so row 3, column 14; alternate
// 'k' is 107 - 33 = 74, so row 6 + 4, column 10. An overlay of NUL means none.
void SymbolMapTest::cellOf_data() {
    QTest::addColumn<char>("table");
    QTest::addColumn<char>("code");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<char>("overlay");

    QTest::newRow("primary first code ! is the first cell") << '/' << '!' << 0 << 0 << '\0';
    QTest::newRow("primary 0 ends row 0") << '/' << '0' << 0 << 15 << '\0';
    QTest::newRow("primary 1 starts row 1") << '/' << '1' << 1 << 0 << '\0';
    QTest::newRow("primary car >") << '/' << '>' << 1 << 13 << '\0';
    QTest::newRow("primary weather _") << '/' << '_' << 3 << 14 << '\0';
    QTest::newRow("primary last code ~") << '/' << '~' << 5 << 13 << '\0';
    QTest::newRow("alternate first code !") << '\\' << '!' << 6 << 0 << '\0';
    QTest::newRow("alternate house -") << '\\' << '-' << 6 << 12 << '\0';
    QTest::newRow("alternate last code ~") << '\\' << '~' << 11 << 13 << '\0';
    // A digit or capital as table picks the alternate table's cell and comes back as the overlay:
    // '>' is 62 - 33 = 29, so row 6 + 1, column 13.
    QTest::newRow("overlay digit 3 on digipeater") << '3' << '#' << 6 << 2 << '3';
    QTest::newRow("overlay digit 0 on car") << '0' << '>' << 7 << 13 << '0';
    QTest::newRow("overlay letter I on gateway") << 'I' << '&' << 6 << 5 << 'I';
    QTest::newRow("overlay letter Z on house") << 'Z' << '-' << 6 << 12 << 'Z';
    // Letters a to j become digits by their distance from 'a' ('j' gives 9); k, one past that
    // range, must yield no overlay.
    QTest::newRow("compressed overlay a is digit 0") << 'a' << '#' << 6 << 2 << '0';
    QTest::newRow("compressed overlay j is digit 9") << 'j' << '>' << 7 << 13 << '9';
    QTest::newRow("lower-case k is alternate without overlay") << 'k' << '>' << 7 << 13 << '\0';
    QTest::newRow("punctuation table is alternate without overlay")
        << '*' << 'k' << 10 << 10 << '\0';
    QTest::newRow("space table is alternate without overlay") << ' ' << '!' << 6 << 0 << '\0';
    QTest::newRow("code space is unknown")
        << '/' << ' ' << kUnknownSymbolRow << kUnknownSymbolColumn << '\0';
    QTest::newRow("code DEL is unknown")
        << '\\' << '\x7f' << kUnknownSymbolRow << kUnknownSymbolColumn << '\0';
    // An unknown code must suppress the overlay that table A would otherwise give.
    QTest::newRow("code NUL with overlay table is unknown without overlay")
        << 'A' << '\0' << kUnknownSymbolRow << kUnknownSymbolColumn << '\0';
    // Where char is signed, 0xe9 arrives as -23, so it lies below the first code instead of above
    // the last.
    QTest::newRow("code above 0x7f is unknown")
        << '/' << static_cast<char>(0xe9) << kUnknownSymbolRow << kUnknownSymbolColumn << '\0';
}

void SymbolMapTest::cellOf() {
    QFETCH(char, table);
    QFETCH(char, code);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(char, overlay);

    const SymbolCell cell = SymbolCellOf(table, code);
    QCOMPARE(cell.row, row);
    QCOMPARE(cell.column, column);
    QCOMPARE(cell.overlay, overlay);
}

// Every one of the 188 symbols has a cell of its own inside the grid, not the unknown cell,
// and the inverse gives back the symbol.
void SymbolMapTest::everySymbolRoundTrips() {
    QSet<int> cellsSeen;
    for (const char table : {kPrimaryTable, kAlternateTable}) {
        for (int code = kFirstSymbolCode; code <= kLastSymbolCode; ++code) {
            const char c = static_cast<char>(code);
            const QByteArray name = QByteArray(1, table) + c;
            const SymbolCell cell = SymbolCellOf(table, c);
            QVERIFY2(cell.row >= 0 && cell.row < kSymbolSheetRows, name);
            QVERIFY2(cell.column >= 0 && cell.column < kSymbolSheetColumns, name);
            QVERIFY2(!(cell.row == kUnknownSymbolRow && cell.column == kUnknownSymbolColumn), name);
            QCOMPARE(cell.overlay, '\0');
            // Row and column are known to be in range here, so this index is unique per cell and a
            // repeat means two symbols share one.
            QVERIFY2(!cellsSeen.contains(cell.row * kSymbolSheetColumns + cell.column), name);
            cellsSeen.insert(cell.row * kSymbolSheetColumns + cell.column);

            const std::optional<SymbolId> back = SymbolOfCell(cell.row, cell.column);
            QVERIFY2(back.has_value(), name);
            QCOMPARE(back->table, table);
            QCOMPARE(back->code, c);
        }
    }
    QCOMPARE(cellsSeen.size(), 2 * kSymbolsPerTable);
}

void SymbolMapTest::cellsWithoutSymbol_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("unknown cell") << kUnknownSymbolRow << kUnknownSymbolColumn;
    // Each table's 94 symbols fill five rows and 14 cells of a sixth, leaving columns 14 and 15
    // there without a symbol.
    QTest::newRow("free cell after primary table") << 5 << 15;
    QTest::newRow("first free cell after alternate table") << 11 << 14;
    QTest::newRow("last free cell after alternate table") << 11 << 15;
    QTest::newRow("row above the grid") << -1 << 0;
    QTest::newRow("row below the grid") << kSymbolSheetRows << 0;
    QTest::newRow("column left of the grid") << 0 << -1;
    // Columns need their own bound check: row 0, column 16 would otherwise compute index 16, which
    // is row 1, column 0, the cell of primary '1'.
    QTest::newRow("column right of the grid") << 0 << kSymbolSheetColumns;
}

void SymbolMapTest::cellsWithoutSymbol() {
    QFETCH(int, row);
    QFETCH(int, column);
    QVERIFY(!SymbolOfCell(row, column).has_value());
}

// The last block of the grid lies inside the sheet, and each block keeps a margin of three
// pixels to the next cell, as the label that copies it expects.
void SymbolMapTest::blocksFitTheirCells() {
    // Cells are 21 pixels apart and a block starts 3 pixels in, so row 1 gives 21 + 3 = 24. The
    // last column starts at 15 * 21 + 3 = 318, and its 16 pixels end at 334, 2 short of the width.
    QCOMPARE(SymbolBlockX(0), 3);
    QCOMPARE(SymbolBlockY(1), 24);
    QCOMPARE(SymbolBlockX(kSymbolSheetColumns - 1) + kSymbolBlockPx, kSymbolSheetWidthPx - 2);
    QCOMPARE(SymbolBlockY(kSymbolSheetRows - 1) + kSymbolBlockPx, kSymbolSheetHeightPx - 2);
    QCOMPARE(kSymbolSheetWidthPx, 336);
    QCOMPARE(kSymbolSheetHeightPx, 252);
}

QTEST_APPLESS_MAIN(SymbolMapTest)
#include "symbol_map_test.moc"
