// Where each APRS symbol sits in the symbol sheet: a grid of 21-pixel cells, 16 columns,
// the primary table in rows 0-5 and the alternate table in rows 6-11, one cell per symbol
// code '!' (0x21) to '~' (0x7E) in code order. The symbol itself is the 16 x 16 block at
// (21 * column + 3, 21 * row + 3) of the sheet.
#pragma once

#include <optional>

constexpr int kSymbolSheetColumns = 16;
constexpr int kSymbolSheetRows = 12;
constexpr int kSymbolCellPx = 21;
constexpr int kSymbolBlockInsetPx = 3;
constexpr int kSymbolBlockPx = 16;
constexpr int kSymbolSheetWidthPx = kSymbolSheetColumns * kSymbolCellPx;  // 336
constexpr int kSymbolSheetHeightPx = kSymbolSheetRows * kSymbolCellPx;    // 252

constexpr char kPrimaryTable = '/';
constexpr char kAlternateTable = '\\';
constexpr char kFirstSymbolCode = '!';
constexpr char kLastSymbolCode = '~';
constexpr int kSymbolsPerTable = kLastSymbolCode - kFirstSymbolCode + 1;  // 94
constexpr int kPrimaryBaseRow = 0;
constexpr int kAlternateBaseRow = 6;

// The cell shown for a symbol code outside '!'..'~': one of the two cells left free after
// the 94 primary symbols, so it looks like no real symbol.
constexpr int kUnknownSymbolRow = 5;
constexpr int kUnknownSymbolColumn = 14;

struct SymbolCell {
    int row;       // 0..11
    int column;    // 0..15
    char overlay;  // '0'-'9' or 'A'-'Z' to draw on the symbol, 0 for none
};

struct SymbolId {
    char table;  // kPrimaryTable or kAlternateTable
    char code;   // '!'..'~'
};

// The cell and overlay for a symbol table identifier and symbol code as sent by a station.
// Table '/' is the primary table, '\\' the alternate. A digit or upper-case letter is the
// alternate symbol with that character as overlay. Lower-case 'a'-'j' stand for overlay
// digits '0'-'9', as compressed positions send them. Any other table character is taken as
// the alternate table without overlay, so a sender's typo still shows a plausible symbol.
// A code outside '!'..'~' gives the unknown cell (kUnknownSymbolRow, kUnknownSymbolColumn)
// without overlay, whatever the table.
SymbolCell SymbolCellOf(char table, char code);

// The symbol drawn in a cell of the grid, or nullopt for a cell that holds no APRS symbol
// (the unknown cell, the free cells after each table's 94 symbols, or outside the grid).
std::optional<SymbolId> SymbolOfCell(int row, int column);

// Top-left pixel of the 16 x 16 symbol block of a grid column or row in the sheet.
constexpr int SymbolBlockX(int column) {
    return kSymbolCellPx * column + kSymbolBlockInsetPx;
}
constexpr int SymbolBlockY(int row) {
    return kSymbolCellPx * row + kSymbolBlockInsetPx;
}
