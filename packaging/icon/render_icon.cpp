// vozedidaz-render-icon IN.svg OUT.png SIZE: renders the program's icon as a square PNG.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char *argv[]) {
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must precede the QGuiApplication, whose constructor picks the platform plugin.
        qputenv("QT_QPA_PLATFORM", "minimal");
    }
    QGuiApplication app(argc, argv);
    // Counted after the constructor, which removes the options Qt itself understands from argc.
    if (argc != 4) {
        std::fprintf(stderr, "usage: vozedidaz-render-icon IN.svg OUT.png SIZE\n");
        return 2;
    }
    bool ok = false;
    const int size = QString::fromLocal8Bit(argv[3]).toInt(&ok);
    // Text that is no number leaves ok false; 16 and 1024 themselves are accepted.
    if (!ok || size < 16 || size > 1024) {
        std::fprintf(stderr, "vozedidaz-render-icon: bad size '%s'\n", argv[3]);
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "vozedidaz-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the drawing leaves gaps.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, size, size));
    // Ends painting before the image is saved.
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "vozedidaz-render-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
