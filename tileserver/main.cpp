// vozedidaz-tileserver: the local tile server for the offline map.
//
//   vozedidaz-tileserver [--port N] [--data DIR] [--cache DIR] [--fault MODE] [--fault-control]
//
// --fault-control opens the fault control path /_fault for tests: it answers only requests
// that carry the token from the environment variable VZ_FAULT_TOKEN (16 characters or more).
// Without it no request can change how the server behaves.
//
// Loads the map data once, then listens on 127.0.0.1 and renders tiles on request. It writes
// "vozedidaz-tileserver: listening on 127.0.0.1:PORT" to stderr once it accepts connections
// (with --port 0 the system picks a free port), and one log line per request after that.

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdio>

#include "fault_mode.h"
#include "map_data.h"
#include "tile_renderer.h"
#include "tile_server.h"

int main(int argc, char **argv) {
    // Rendering needs fonts but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName("vozedidaz-tileserver");

    QCommandLineParser cli;
    cli.setApplicationDescription("Serves the offline map as PNG tiles on 127.0.0.1.");
    cli.addHelpOption();
    cli.addOption({"port", "TCP port on 127.0.0.1 (0: any free port).", "N", "7381"});
    cli.addOption({"data", "Map data directory, as filled by tools/fetch-map-data.", "DIR",
                   QDir::homePath() + "/.cache/vozedidaz/mapdata"});
    cli.addOption({"cache", "Keep rendered tiles in this directory across runs.", "DIR"});
    cli.addOption({"fault",
                   "Misbehave on every tile request: none, delay:MS, silent, "
                   "error:CODE, html, truncated, corrupt, reset, drip:MS, huge, chunked, "
                   "endless-status, endless-header, bomb, size:N.",
                   "MODE", "none"});
    cli.addOption({"fault-control",
                   "Answer /_fault?token=TOKEN&mode=MODE, with the token from VZ_FAULT_TOKEN. "
                   "For tests."});
    cli.process(app);

    bool portOk = false;
    const uint port = cli.value("port").toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "vozedidaz-tileserver: bad port '%s'\n",
                     qPrintable(cli.value("port")));
        return 2;
    }
    const std::optional<FaultMode> fault = ParseFaultMode(cli.value("fault"));
    if (!fault || fault->kind == FaultKind::Outage) {
        std::fprintf(stderr, "vozedidaz-tileserver: bad fault mode '%s'\n",
                     qPrintable(cli.value("fault")));
        return 2;
    }
    QByteArray faultToken;
    if (cli.isSet("fault-control")) {
        faultToken = qgetenv("VZ_FAULT_TOKEN");
        if (faultToken.size() < 16) {
            std::fprintf(stderr,
                         "vozedidaz-tileserver: --fault-control needs a token of 16 characters "
                         "or more in VZ_FAULT_TOKEN\n");
            return 2;
        }
    }

    const QString dataDir = cli.value("data");
    QElapsedTimer timer;
    timer.start();
    MapData data;
    QString error;
    if (!LoadMapData(dataDir, &data, &error)) {
        std::fprintf(stderr,
                     "vozedidaz-tileserver: no usable map data in %s (%s); "
                     "run tools/fetch-map-data %s\n",
                     qPrintable(dataDir), qPrintable(error), qPrintable(dataDir));
        return 2;
    }
    std::fprintf(stderr, "vozedidaz-tileserver: map data from %s loaded in %lld ms\n",
                 qPrintable(dataDir), static_cast<long long>(timer.elapsed()));

    TileRenderer renderer(data);
    TileSource tiles(&renderer, cli.value("cache"));
    TileServer server(&tiles, *fault, faultToken);
    if (!server.Listen(quint16(port), &error)) {
        std::fprintf(stderr, "vozedidaz-tileserver: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "vozedidaz-tileserver: listening on 127.0.0.1:%u\n",
                 unsigned(server.Port()));
    std::fflush(stderr);
    return app.exec();
}
