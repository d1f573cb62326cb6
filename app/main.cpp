#include <QApplication>

#include "vozedidaz.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    VoZEDIDAZ w;
    w.show();
    return app.exec();
}
