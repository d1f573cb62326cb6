// The host directory, the paths below it, and the APRS symbol sheet.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The host directory with "/" appended ("/" when nothing was found).
extern QByteArray HostDirectory;

// The symbol sheet as 32-bit RGB pixels (0xFFRRGGBB) with its bytes per line. The fallback
// when no image could be read is 343,740 bytes of 0xFF with 0 bytes per line.
struct SymbolSheetData {
    QByteArray pixels;
    int bytesPerLine = 0;
    int width = 0;   // pixels; 0 for the fallback
    int height = 0;
};
extern SymbolSheetData SymbolSheet;

// The tile cache root: dir + "VUVERER/OSMTiles", backslashes turned into "/".
QString TileCacheRoot(const QByteArray &hostDirectory);

// The symbol sheet path: dir + "VUVERER/Symbols.jpg", backslashes turned into "/".
QString SymbolSheetPath(const QByteArray &hostDirectory);

// The sheet of an image: its pixels converted to 32-bit RGB, with its bytes per line.
inline SymbolSheetData SymbolSheetFromImage(const QImage &source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    SymbolSheetData sheet;
    sheet.bytesPerLine = image.bytesPerLine();
    sheet.width = image.width();
    sheet.height = image.height();
    sheet.pixels =
        QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()));
    return sheet;
}

// Reads the sheet at path, else at path with ".jpg" replaced by ".png", else the fallback.
SymbolSheetData LoadSymbolSheet(const QString &path);

// Finds HostDirectory from the host's key (see host/attach.h for the rules).
QByteArray FindHostDirectory();
