// Drawing of the APRS symbol sheet in the grid of symbol_map.h. Text needs the fonts of a
// running QGuiApplication.
#pragma once

#include <QImage>

// The font family of every character on the sheet.
inline constexpr char kSymbolFontFamily[] = "DejaVu Sans";

// The whole sheet, kSymbolSheetWidthPx x kSymbolSheetHeightPx, Format_RGB32, white
// everywhere outside the 16 x 16 symbol blocks.
QImage DrawSymbolSheet();

// One symbol as a 16 x 16 Format_RGB32 image on white; a table other than '/' and '\\' or a
// code outside '!'..'~' gives the unknown symbol.
QImage DrawSymbol(char table, char code);

// Whether the symbol has a drawn pictogram rather than the plain tile with its code.
bool HasPictogram(char table, char code);
