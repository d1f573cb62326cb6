#include <QApplication>
#include <QFont>
#include <cstring>

#include "platform/error_box.h"
#include "vozedidaz.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // The windows are laid out at fixed pixel geometries made for an 11-pixel dialog font;
    // desktop defaults are larger and would cut the labels.
    QFont font = app.font();
    font.setPixelSize(11);
    app.setFont(font);
    // vozedidaz --show-error TEXT: only the error box with TEXT, for the demo launcher, which
    // has no terminal to say why it cannot start when the desktop started it.
    if (argc == 3 && strcmp(argv[1], "--show-error") == 0) {
        ShowErrorBox(argv[2]);
        return 1;
    }
    VoZEDIDAZ w;
    w.show();
    return app.exec();
}
