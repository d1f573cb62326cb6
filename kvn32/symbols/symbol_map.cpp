/*
 * Converts between a symbol's table and code and its sheet cell. Both directions use the same
 * row-by-row index, so the two formulas must change together.
 */
#include "symbol_map.h"

namespace {

bool IsSymbolCode(char code) {
    return code >= kFirstSymbolCode && code <= kLastSymbolCode;
}

SymbolCell CellInTable(int baseRow, char code, char overlay) {
    const int index = code - kFirstSymbolCode;
    // For 'A' the index is 65 - 33 = 32, which gives the third row of the table, column 0.
    return SymbolCell{baseRow + index / kSymbolSheetColumns, index % kSymbolSheetColumns, overlay};
}

}  // namespace

SymbolCell SymbolCellOf(char table, char code) {
    if (!IsSymbolCode(code)) {
        return SymbolCell{kUnknownSymbolRow, kUnknownSymbolColumn, 0};
    }
    if (table == kPrimaryTable) {
        return CellInTable(kPrimaryBaseRow, code, 0);
    }
    if ((table >= '0' && table <= '9') || (table >= 'A' && table <= 'Z')) {
        return CellInTable(kAlternateBaseRow, code, table);
    }
    if (table >= 'a' && table <= 'j') {
        return CellInTable(kAlternateBaseRow, code, static_cast<char>('0' + (table - 'a')));
    }
    return CellInTable(kAlternateBaseRow, code, 0);
}

std::optional<SymbolId> SymbolOfCell(int row, int column) {
    if (row < 0 || row >= kSymbolSheetRows || column < 0 || column >= kSymbolSheetColumns) {
        return std::nullopt;
    }
    const bool alternate = row >= kAlternateBaseRow;
    const int index =
        (row - (alternate ? kAlternateBaseRow : kPrimaryBaseRow)) * kSymbolSheetColumns + column;
    // Six rows have 96 cells for 94 codes, so indices 94 and 95, columns 14 and 15 of a table's
    // last row, hold no symbol.
    if (index >= kSymbolsPerTable) {
        return std::nullopt;
    }
    return SymbolId{alternate ? kAlternateTable : kPrimaryTable,
                    static_cast<char>(kFirstSymbolCode + index)};
}
