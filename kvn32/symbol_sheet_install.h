// The symbol sheet that the host keeps in its directory for the client: VUVERER/Symbols.png.
#pragma once

#include <QImage>
#include <QString>

// A stand-in sheet: the grid of 16 x 12 cells of 21 pixels, each with a coloured 16 x 16
// square at (3, 3) of the cell, the two tables told apart by their colours.
QImage PlaceholderSymbolSheet();

// Writes hostDir/VUVERER/Symbols.png: drawn by the symbol tool when tool names one that
// runs, else the placeholder. The file is replaced in one step, never left half written.
// Returns false with *error set when no sheet could be written.
bool InstallSymbolSheet(const QString &hostDir, const QString &tool, QString *error);

// The symbol tool: beside the running program when installed there, else the one this build
// provides, or an empty string.
QString BuiltSymbolTool();
