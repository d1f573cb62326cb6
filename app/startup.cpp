/*
 * Builds the tile cache and symbol sheet paths from the host directory and loads the sheet,
 * falling back to blank pixels.
 */
#include "startup.h"

#include <QImage>

#include "host/attach.h"
#include "platform/host_directory_values.h"

QByteArray HostDirectory = "/";
SymbolSheetData SymbolSheet;

static QString Slashes(QString s) { return s.replace(QLatin1Char('\\'), QLatin1Char('/')); }

QString TileCacheRoot(const QByteArray &hostDirectory) {
    // Nothing is inserted between the parts, so the directory must already end in a separator:
    // "C:\A/" gives "C:/A/VUVERER/OSMTiles".
    return Slashes(QString::fromLocal8Bit(hostDirectory) + "VUVERER/OSMTiles");
}

QString SymbolSheetPath(const QByteArray &hostDirectory) {
    return Slashes(QString::fromLocal8Bit(hostDirectory) + "VUVERER/Symbols.jpg");
}

SymbolSheetData LoadSymbolSheet(const QString &path) {
    QImage image(path);
    if (image.isNull()) {
        QString png = path;
        // Only the last ".jpg", matched case-sensitively, is replaced; without one the same path
        // is simply tried again.
        const int dot = png.lastIndexOf(".jpg");
        if (dot >= 0) png.replace(dot, 4, ".png");
        image = QImage(png);
    }
    if (!image.isNull()) return SymbolSheetFromImage(image);
    SymbolSheetData sheet;
    sheet.pixels = QByteArray(343740, char(0xFF));
    return sheet;
}

QByteArray FindHostDirectory() {
    return QByteArray::fromStdString(
        HostDirectoryFrom(ReadHostDirectoryValues(), ExpandEnvironmentReferences));
}
