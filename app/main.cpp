#include <QApplication>
#include <QFont>

#include "vozedidaz.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The windows are laid out at fixed pixel geometries made for an 11-pixel dialog font;
    // desktop defaults are larger and would cut the labels.
    QFont font = app.font();
    font.setPixelSize(11);
    app.setFont(font);
    VoZEDIDAZ w;
    w.show();
    return app.exec();
}
