// kvn32-symbols OUT.png: draws the APRS symbol sheet that the host stand-in installs.
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <cstdio>

#include "symbol_sheet.h"

int main(int argc, char *argv[]) {
    // A drawing tool needs no display. The minimal platform with fontconfig fonts draws
    // exactly what the offscreen one does and, unlike it, frees its screen at exit.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
    }
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvn32-symbols OUT.png\n");
        return 2;
    }
    // Without the font every code character would come out as the same empty box.
    const QString family = QString::fromLatin1(kSymbolFontFamily);
    if (QFontInfo(QFont(family)).family() != family) {
        std::fprintf(stderr, "kvn32-symbols: font \"%s\" not found (fonts-dejavu-core)\n",
                     kSymbolFontFamily);
        return 1;
    }
    if (!DrawSymbolSheet().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "kvn32-symbols: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
