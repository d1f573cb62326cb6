// Renders a block of tiles and reports the time per tile; optionally writes them as one mosaic.
//
//   tile_render_bench [--data DIR] [--mosaic FILE] [Z X0 Y0 COLUMNS ROWS]
//
// DIR defaults to VZ_MAPDATA, else ~/.cache/vozedidaz/mapdata; exit status 77 when it is absent.
// Without a block: the 8 x 8 tiles of the client's window at zoom 5 over Europe (5 12 6 8 8).
//
// The first pass includes laying out the zoom's labels; the second pass is the steady state.

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

#include "map_data.h"
#include "tile_renderer.h"

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    const QString defaultData = qEnvironmentVariableIsEmpty("VZ_MAPDATA")
                                    ? QDir::homePath() + "/.cache/vozedidaz/mapdata"
                                    : qEnvironmentVariable("VZ_MAPDATA");
    cli.addOption({"data", "map data directory", "DIR", defaultData});
    cli.addOption({"mosaic", "write the tiles as one PNG", "FILE"});
    cli.addPositionalArgument("z x0 y0 columns rows", "block of tiles (default 5 12 6 8 8)");
    cli.process(app);
    QStringList args = cli.positionalArguments();
    if (args.isEmpty()) {
        args = QStringList{"5", "12", "6", "8", "8"};
    }
    if (args.size() != 5) {
        cli.showHelp(2);
    }
    const int z = args[0].toInt(), x0 = args[1].toInt(), y0 = args[2].toInt();
    const int cols = args[3].toInt(), rows = args[4].toInt();

    if (!QFile::exists(cli.value("data") + "/.complete")) {
        std::fprintf(stderr, "tile_render_bench: no map data in %s; run tools/fetch-map-data\n",
                     qPrintable(cli.value("data")));
        return 77;
    }
    QElapsedTimer timer;
    timer.start();
    MapData data;
    QString error;
    if (!LoadMapData(cli.value("data"), &data, &error)) {
        std::fprintf(stderr, "tile_render_bench: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("load %lld ms\n", static_cast<long long>(timer.elapsed()));

    TileRenderer renderer(data);
    QImage mosaic(cols * 256, rows * 256, QImage::Format_RGB32);
    QPainter painter(&mosaic);
    for (int pass = 0; pass < 2; ++pass) {
        timer.restart();
        qint64 bytes = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                const TileKey key{z, x0 + c, y0 + r};
                const QByteArray png = renderer.RenderPng(key);
                bytes += png.size();
                if (pass == 0) {
                    painter.drawImage(c * 256, r * 256, QImage::fromData(png, "PNG"));
                }
            }
        }
        const double perTile = double(timer.nsecsElapsed()) / 1e6 / (cols * rows);
        std::printf("pass %d: %.2f ms per tile (render and PNG), %lld bytes per tile\n", pass + 1,
                    perTile, static_cast<long long>(bytes / (cols * rows)));
    }
    painter.end();
    if (cli.isSet("mosaic") && !mosaic.save(cli.value("mosaic"))) {
        std::fprintf(stderr, "tile_render_bench: cannot write %s\n",
                     qPrintable(cli.value("mosaic")));
        return 1;
    }
    return 0;
}
