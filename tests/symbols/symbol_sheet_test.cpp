// The drawn symbol sheet: its size, where the symbols sit, that the cell margins stay white
// (a label copies exactly the 16 x 16 block), that every symbol is drawn and distinct, and
// the tool that writes it.
#include "symbol_sheet.h"

#include <QFont>
#include <QFontInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "symbol_map.h"

namespace {

// Draws the sheet once in initTestCase, which Qt Test runs before the other slots, and lets them
// read that one image. DrawnCells walks the grid and lists the cells that must hold a symbol, and
// Block cuts one of them out through the layout functions. The slots then test the cut pictures
// for ink, for equality with a fresh DrawSymbol and for being distinct. The tool slot runs a
// separate program instead and compares the picture it wrote with the image drawn in this process.
struct DrawnCell {
    int row;
    int column;
    QByteArray name;  // table and code, or "unknown"
};

// The cells that hold a symbol: the 188 APRS symbols and the unknown cell.
std::vector<DrawnCell> DrawnCells() {
    std::vector<DrawnCell> cells;
    for (int row = 0; row < kSymbolSheetRows; ++row) {
        for (int column = 0; column < kSymbolSheetColumns; ++column) {
            // SymbolOfCell yields nothing for the unknown cell as well as for free cells, so the
            // unknown cell is recognised by its position below; a cell that matches neither is
            // left out.
            if (const auto symbol = SymbolOfCell(row, column)) {
                // The name serves the failure messages: table '/' and code '>' give "/>".
                cells.push_back({row, column, QByteArray(1, symbol->table) + symbol->code});
            } else if (row == kUnknownSymbolRow && column == kUnknownSymbolColumn) {
                cells.push_back({row, column, "unknown"});
            }
        }
    }
    return cells;
}

QImage Block(const QImage &sheet, int row, int column) {
    return sheet.copy(SymbolBlockX(column), SymbolBlockY(row), kSymbolBlockPx, kSymbolBlockPx);
}

bool HasInk(const QImage &block) {
    for (int y = 0; y < block.height(); ++y) {
        for (int x = 0; x < block.width(); ++x) {
            // Pure opaque white is the only value that is not ink, so even a faint anti-aliased
            // grey such as 0xfffefefe counts.
            if (block.pixel(x, y) != 0xffffffffu) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

class SymbolSheetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sheetHasGridSize();
    void everyDrawnBlockHasInk();
    void nothingOutsideTheBlocks();
    void blocksHoldTheirMappedSymbol();
    void allSymbolsDiffer();
    void commonSymbolsArePictograms_data();
    void commonSymbolsArePictograms();
    void tool_data();
    void tool();

private:
    QImage sheet_;
};

void SymbolSheetTest::initTestCase() {
    const QString family = QString::fromLatin1(kSymbolFontFamily);
    // Qt silently substitutes another family for a missing one, and QFontInfo tells which font was
    // really matched. A failure here keeps Qt Test from running the other slots, which would judge
    // pictures drawn with the wrong glyphs.
    QVERIFY2(QFontInfo(QFont(family)).family() == family, "the sheet's font is not installed");
    sheet_ = DrawSymbolSheet();
}

void SymbolSheetTest::sheetHasGridSize() {
    QCOMPARE(sheet_.width(), kSymbolSheetColumns * kSymbolCellPx);
    QCOMPARE(sheet_.height(), kSymbolSheetRows * kSymbolCellPx);
    // The format matters beyond this check: comparing two QImages also compares their formats, and
    // tool() converts the file it reads to this one.
    QCOMPARE(sheet_.format(), QImage::Format_RGB32);
}

void SymbolSheetTest::everyDrawnBlockHasInk() {
    for (const DrawnCell &cell : DrawnCells()) {
        QVERIFY2(HasInk(Block(sheet_, cell.row, cell.column)), cell.name);
    }
}

// Anti-aliased edges must not reach the three-pixel margins of a cell nor the free cells.
void SymbolSheetTest::nothingOutsideTheBlocks() {
    // A mask with one bit per pixel, as large as the sheet: index 0 forbids ink, 1 allows it.
    // Marking the blocks first lets a single pass over the sheet cover margins and free cells
    // alike.
    QImage allowed(sheet_.size(), QImage::Format_Mono);
    allowed.fill(0);
    for (const DrawnCell &cell : DrawnCells()) {
        for (int dy = 0; dy < kSymbolBlockPx; ++dy) {
            for (int dx = 0; dx < kSymbolBlockPx; ++dx) {
                allowed.setPixel(SymbolBlockX(cell.column) + dx, SymbolBlockY(cell.row) + dy, 1);
            }
        }
    }
    for (int y = 0; y < sheet_.height(); ++y) {
        for (int x = 0; x < sheet_.width(); ++x) {
            // For a mono image pixelIndex gives the bit set above, not a colour. The first stray
            // pixel ends the test, and dividing its position by the cell size names the cell it
            // lies in.
            if (allowed.pixelIndex(x, y) == 0 && sheet_.pixel(x, y) != 0xffffffffu) {
                QFAIL(qPrintable(QStringLiteral("ink at (%1, %2), cell row %3 column %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(y / kSymbolCellPx)
                                     .arg(x / kSymbolCellPx)));
            }
        }
    }
}

// The block found through the mapping is the symbol drawn for that table and code, so the
// host's row and column and the sheet agree.
void SymbolSheetTest::blocksHoldTheirMappedSymbol() {
    for (const char table : {kPrimaryTable, kAlternateTable}) {
        for (int code = kFirstSymbolCode; code <= kLastSymbolCode; ++code) {
            const char c = static_cast<char>(code);
            // This goes from code to cell, while DrawnCells goes from cell to code, so a mismatch
            // between the two directions shows up here as a wrong picture.
            const SymbolCell cell = SymbolCellOf(table, c);
            QVERIFY2(Block(sheet_, cell.row, cell.column) == DrawSymbol(table, c),
                     QByteArray(1, table) + c);
        }
    }
    // The loop covers only the mapped codes, so the unknown cell is checked on its own, against
    // what DrawSymbol gives for a space as code.
    QVERIFY(Block(sheet_, kUnknownSymbolRow, kUnknownSymbolColumn) == DrawSymbol('/', ' '));
}

void SymbolSheetTest::allSymbolsDiffer() {
    const std::vector<DrawnCell> cells = DrawnCells();
    std::vector<QImage> blocks;
    for (const DrawnCell &cell : cells) {
        blocks.push_back(Block(sheet_, cell.row, cell.column));
    }
    // Starting j after i compares each pair once: 189 cells make 189 * 188 / 2 = 17766
    // comparisons. Blocks and cells share their index, which is how a failure can name both
    // symbols.
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (size_t j = i + 1; j < blocks.size(); ++j) {
            QVERIFY2(blocks[i] != blocks[j], cells[i].name + " looks like " + cells[j].name);
        }
    }
}

void SymbolSheetTest::commonSymbolsArePictograms_data() {
    QTest::addColumn<char>("table");
    QTest::addColumn<char>("code");

    // Table and code are kept as char because Qt Test insists that a value streamed into a row has
    // exactly the type its column was declared with.
    const struct {
        const char *name;
        char table;
        char code;
    } common[] = {
        {"car", '/', '>'},
        {"truck", '/', 'k'},
        {"van", '/', 'v'},
        {"motorcycle", '/', '<'},
        {"bicycle", '/', 'b'},
        {"jeep", '/', 'j'},
        {"RV", '/', 'R'},
        {"bus", '/', 'U'},
        {"house", '/', '-'},
        {"house HF", '\\', '-'},
        {"weather station", '/', '_'},
        {"digipeater", '/', '#'},
        {"overlay digi", '\\', '#'},
        {"gateway", '\\', '&'},
        {"HF gateway", '/', '&'},
        {"node", '/', 'n'},
        {"phone", '/', '$'},
        {"small aircraft", '/', '\''},
        {"large aircraft", '/', '^'},
        {"helicopter", '/', 'X'},
        {"ship", '/', 's'},
        {"yacht", '/', 'Y'},
        {"balloon", '/', 'O'},
        {"fire truck", '/', 'f'},
        {"ambulance", '/', 'a'},
        {"police", '/', 'P'},
        {"hospital", '/', 'h'},
        {"school", '/', 'K'},
        {"person", '/', '['},
        {"dog", '/', 'p'},
        {"tent", '/', ';'},
        {"repeater tower", '/', 'r'},
        {"file server", '/', '?'},
        {"satellite", '\\', 'S'},
        {"DF triangle", '/', '\\'},
        {"overlay triangle", '\\', 'n'},
        {"X cross", '/', '.'},
        {"tornado", '\\', 't'},
        {"hurricane", '\\', '@'},
        {"red cross", '/', '+'},
        {"emergency", '\\', '!'},
        {"eyeball", '/', 'E'},
        {"special vehicle", '\\', 'k'},
    };
    for (const auto &symbol : common) {
        QTest::newRow(symbol.name) << symbol.table << symbol.code;
    }
}

void SymbolSheetTest::commonSymbolsArePictograms() {
    QFETCH(char, table);
    QFETCH(char, code);
    // Ink in a block does not say what kind of drawing it is, so this asks the drawing code rather
    // than the pixels.
    QVERIFY(HasPictogram(table, code));
}

void SymbolSheetTest::tool_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("writesSheet");

    // The arguments exclude the program's name. Exit code 0 means written, 2 a wrong number of
    // arguments and 1 a file that could not be written.
    QTest::newRow("writes the sheet") << QStringList{"Symbols.png"} << 0 << true;
    QTest::newRow("no argument is a usage error") << QStringList{} << 2 << false;
    QTest::newRow("two arguments are a usage error") << QStringList{"a.png", "b.png"} << 2 << false;
    // The temporary directory starts out empty, so the folders in this path do not exist.
    QTest::newRow("unwritable path fails") << QStringList{"missing/dir/Symbols.png"} << 1 << false;
}

void SymbolSheetTest::tool() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, writesSheet);

    const QString toolPath = qEnvironmentVariable("VZ_SYMBOLS_TOOL");
    QVERIFY2(!toolPath.isEmpty(), "VZ_SYMBOLS_TOOL is not set");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess tool;
    // Relative arguments land in the temporary directory, which is deleted at the end. It is
    // declared before the process, so it is destroyed after it.
    tool.setWorkingDirectory(dir.path());
    tool.start(toolPath, arguments);
    QVERIFY2(tool.waitForStarted(), qPrintable(toolPath + ": " + tool.errorString()));
    QVERIFY(tool.waitForFinished(60000));
    // The exit code means something only after a normal exit, so a crash has to be ruled out
    // first.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), exitCode);
    const QString out = dir.filePath(QStringLiteral("Symbols.png"));
    QCOMPARE(QFile::exists(out), writesSheet);
    if (writesSheet) {
        const QImage written(out);
        QVERIFY(!written.isNull());
        // The PNG reader may pick another pixel format, which alone would make the images unequal.
        // PNG is lossless, so after the conversion every pixel has to match.
        QVERIFY(written.convertToFormat(QImage::Format_RGB32) == sheet_);
    }
}

// Fonts need a QGuiApplication, which this macro sets up when the test is built with Qt Gui.
QTEST_MAIN(SymbolSheetTest)
#include "symbol_sheet_test.moc"
