// The host's mapping from an APRS symbol (table identifier and code) to the cell of the
// symbol sheet that the station record names.
#pragma once

struct StationSymbol {
    int row;       // 0..11
    int column;    // 0..15
    char overlay;  // character drawn on the symbol, 0 for none
};

// The cell and overlay for table and code as a station sends them ('/' primary table,
// '\\' alternate, a digit or capital letter the alternate table with that overlay).
StationSymbol StationSymbolOf(char table, char code);
