// aprsis-test-server: the test APRS-IS server as a program, for trying kvn32-host by hand on
// loopback. Optionally feeds the lines of a TNC2 log to its clients, one every --every-ms.
#include <signal.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "kvn32/aprsis_test_server/aprsis_test_server.h"
#include "kvn32/feeds/replay_feed.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("A small APRS-IS server on loopback, for trials and tests.");
    p.addHelpOption();
    const QCommandLineOption port("port", "Port to listen on (0: a free one).", "N", "14580");
    const QCommandLineOption feed("feed", "TNC2 log whose lines go to the clients.", "FILE");
    const QCommandLineOption every("every-ms", "Between two fed lines.", "MS", "1000");
    p.addOptions({port, feed, every});
    // Prints a message and exits by itself on --help or an unknown option.
    p.process(app);

    AprsIsTestServer server;
    bool good = false;
    const uint portNumber = p.value(port).toUInt(&good);
    // The range check comes before the cast to quint16, where 65536 would wrap to 0 and quietly
    // pick a free port.
    if (!good || portNumber > 65535 || !server.Listen(quint16(portNumber))) {
        fprintf(stderr, "aprsis-test-server: cannot listen on port %s\n",
                qPrintable(p.value(port)));
        return 1;
    }
    // The login line carries the passcode: only the call and the verdict are shown.
    QObject::connect(&server, &AprsIsTestServer::loggedIn, [](const QByteArray &call, bool ok) {
        printf("LOGIN %s %s\n", call.constData(), ok ? "verified" : "unverified");
        // Output to a pipe or file is buffered in blocks; flushing lets a script that waits for
        // the line see it at once.
        fflush(stdout);
    });
    QObject::connect(&server, &AprsIsTestServer::filterReceived, [](const QByteArray &f) {
        printf("FILTER %s\n", f.constData());
        fflush(stdout);
    });
    QObject::connect(&server, &AprsIsTestServer::packetReceived, [](const QByteArray &line) {
        printf("PACKET %s\n", line.constData());
        fflush(stdout);
    });

    std::vector<QByteArray> lines;
    if (p.isSet(feed)) {
        QFile f(p.value(feed));
        if (!f.open(QIODevice::ReadOnly)) {
            fprintf(stderr, "aprsis-test-server: cannot read %s\n", qPrintable(p.value(feed)));
            return 1;
        }
        // Reads at most 64 MiB of the log into memory.
        lines = ReadReplayLog(f.read(64 * 1024 * 1024));
    }
    size_t next = 0;
    QTimer timer;
    // Captures locals of main by reference, which holds because app.exec() returns before they go
    // out of scope.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (lines.empty())
            return;
        server.Send(lines[next]);
        // Starts over after the last line: three lines go out as 0, 1, 2, 0. The position also
        // moves on while no client is logged in.
        next = (next + 1) % lines.size();
    });
    // Text that is not a number converts to 0, and max raises it to 1 ms; an interval of 0 would
    // fire on every pass of the event loop.
    timer.start(std::max(1, p.value(every).toInt()));

    // Writing to a connection the peer has closed would otherwise end the process; now the write
    // just returns an error.
    signal(SIGPIPE, SIG_IGN);
    // Prints the port really bound, which the caller cannot know after asking for port 0.
    printf("aprsis-test-server listening port=%u\n", unsigned(server.port()));
    fflush(stdout);
    return app.exec();
}
