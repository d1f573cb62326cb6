#include "station_symbols.h"

#ifdef VZ_HAVE_SYMBOL_MAP
#include "kvn32/symbols/symbol_map.h"

StationSymbol StationSymbolOf(char table, char code) {
    const SymbolCell c = SymbolCellOf(table, code);
    return StationSymbol{c.row, c.column, c.overlay};
}

#else

// The sheet's grid: 16 columns, the primary table's codes '!'..'~' in rows 0-5 in code
// order, the alternate table's in rows 6-11.
StationSymbol StationSymbolOf(char table, char code) {
    if (code < '!' || code > '~')
        return StationSymbol{5, 14, 0};
    const int index = code - '!';
    const bool overlay = (table >= '0' && table <= '9') || (table >= 'A' && table <= 'Z');
    const int base = table == '/' ? 0 : 6;
    return StationSymbol{base + index / 16, index % 16, overlay ? table : '\0'};
}

#endif
