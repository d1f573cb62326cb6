// The real vozedidaz-tileserver over loopback: tiles as a user's client gets them, bad requests,
// keep-alive and parallel connections, every fault mode, and labels that continue across tile
// edges. Needs the map data of tools/fetch-map-data (VZ_MAPDATA, default
// ~/.cache/vozedidaz/mapdata); skips without it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>
#include <cerrno>
#include <memory>

namespace {

// Runs one server process for the whole class and talks to it over loopback sockets. Start has to
// succeed before anything connects, because the port is learned from the server's log. Most slots
// go through Fetch or Request, which open a fresh connection, send raw bytes and let ReadReply
// take one response apart; slots about connection reuse, resets or endless answers handle the
// socket themselves. The fault mode is state inside the server that the slots share, so cleanup
// puts it back to none after each test. Checks on faults combine the reply, the counters of
// /_stats and the log.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
// An upper limit for a single wait in milliseconds, not a delay: the waits return as soon as their
// event comes.
constexpr int kWaitMs = 60000;

QString MapDataDir() {
    const QString env = qEnvironmentVariable("VZ_MAPDATA");
    // An empty variable counts as unset, since both read as an empty string.
    return env.isEmpty() ? QDir::homePath() + "/.cache/vozedidaz/mapdata" : env;
}

// The order is zoom, column, row: TilePath(3, 4, 2) gives "/styles/klokantech-basic/3/4/2.png".
QByteArray TilePath(int z, int x, int y) {
    return QByteArray("/styles/klokantech-basic/") + QByteArray::number(z) + '/' +
           QByteArray::number(x) + '/' + QByteArray::number(y) + ".png";
}

// The fault control token of the servers this test starts.
const QByteArray kToken = QUuid::createUuid().toByteArray(QUuid::Id128);

// The last line break ends the request head, so each extra header must bring its own "\r\n". The
// path goes in unescaped, which lets badRequests send malformed ones.
QByteArray Get(const QByteArray &path, const QByteArray &extraHeaders = QByteArray()) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// One server process on a port of its own.
class Server {
public:
    // Returns true only once the port is known; error is written only on failure.
    bool Start(const QStringList &extraArgs, QString *error) {
        process_.setProgram(VZ_TILESERVER_BIN);
        // Port 0 asks the system for a free port, so several servers can run side by side; the
        // real number is read from the log below.
        process_.setArguments(QStringList{"--port", "0", "--data", MapDataDir()} + extraArgs);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        // Under AddressSanitizer freed memory is held back for a while; a small quarantine
        // keeps the server's resident size telling what it really holds.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value("ASAN_OPTIONS");
        // The options are separated by colons, so an existing "detect_leaks=0" becomes
        // "detect_leaks=0:quarantine_size_mb=4", and an empty value gets no leading colon.
        env.insert("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "quarantine_size_mb=4");
        // The server gets the token through its environment, which must be complete before
        // start(); SetFault later sends the same token in its query.
        env.insert("VZ_FAULT_TOKEN", QString::fromLatin1(kToken));
        process_.setProcessEnvironment(env);
        process_.start();
        if (!process_.waitForStarted(kWaitMs)) {
            *error = "cannot start " + QString(VZ_TILESERVER_BIN);
            return false;
        }
        const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 120000) {
            const QRegularExpressionMatch m = listening.match(Log());
            if (m.hasMatch()) {
                port_ = quint16(m.captured(1).toUInt());
                return true;
            }
            // A server that has exited will never listen, so the loop ends at once instead of
            // using up the two minutes; the error then carries what it logged.
            if (process_.state() != QProcess::Running) {
                break;
            }
            // No event loop runs here, so this wait is what moves new pipe data and state changes
            // into QProcess. Its 200 ms bound how long the log and the process state go without
            // another look.
            process_.waitForReadyRead(200);
        }
        *error = "server did not start listening: " + log_;
        return false;
    }

    // Asks the process to end and kills it only if it has not done so within ten seconds. Does
    // nothing when it is not running, so a second call is harmless.
    void Stop() {
        if (process_.state() == QProcess::Running) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(10000);
            }
        }
    }

    // Everything the server wrote to stderr so far.
    QString Log() {
        // Reading empties QProcess's buffer, so the text is collected in log_ and a line stays
        // findable however often Log is called. It also means that a search can hit a line from an
        // earlier test.
        log_ += QString::fromUtf8(process_.readAllStandardError());
        return log_;
    }

    bool Running() const { return process_.state() == QProcess::Running; }
    quint16 Port() const { return port_; }
    qint64 Pid() const { return process_.processId(); }

private:
    QProcess process_;
    // Stays 0 until Start has read the port; cleanup and cleanupTestCase take 0 to mean that no
    // server came up.
    quint16 port_ = 0;
    QString log_;
};

// What ReadReply could make of one response. Status 0 means that no whole head arrived, or no
// connection was made, and -1 that the status line had fewer than two words, so neither can pass
// for a real status.
struct Reply {
    int status = 0;
    QByteArray contentType;
    // Without the header this stays -1: the body loop then reads nothing, and complete stays false
    // because 0 received bytes do not equal -1.
    qint64 contentLength = -1;
    QByteArray connection;
    QByteArray credit;  // X-Map-Credit
    QByteArray body;
    bool complete = false;  // head and the whole announced body arrived
    int reads = 0;          // separate pieces the body arrived in
};

// Reads one response from an open socket, and nothing of the next one. keepBody false counts
// the body without keeping more than its start.
Reply ReadReply(QTcpSocket *s, int timeoutMs = kWaitMs, bool keepBody = true) {
    Reply r;
    QElapsedTimer t;
    // The limit covers the whole response, not each read, so a slowly dripped body has to fit in
    // it as well.
    t.start();
    auto waitMore = [&] {
        while (t.elapsed() < timeoutMs) {
            if (s->bytesAvailable() > 0 || s->waitForReadyRead(100)) {
                return true;
            }
            if (s->state() != QAbstractSocket::ConnectedState) {
                return false;
            }
        }
        return false;
    };
    QList<QByteArray> lines;
    for (;;) {
        while (!s->canReadLine()) {
            if (!waitMore()) {
                return r;
            }
        }
        // Trimming takes off the line break, so the blank line that ends the head becomes empty.
        // Whatever follows it is left in the socket for the body loop.
        const QByteArray line = s->readLine().trimmed();
        if (line.isEmpty()) {
            break;
        }
        lines << line;
    }
    // "HTTP/1.1 200 OK" splits into three words, and the second is the status. With no lines at
    // all, value(0) is an empty array instead of an access out of range.
    const QList<QByteArray> statusLine = lines.value(0).split(' ');
    r.status = statusLine.size() >= 2 ? statusLine[1].toInt() : -1;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        // Header names are case-insensitive in HTTP, so they are lowered before comparing.
        // Splitting at the first colon keeps later colons in the value.
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-type") {
            r.contentType = value;
        } else if (name == "content-length") {
            r.contentLength = value.toLongLong();
        } else if (name == "connection") {
            r.connection = value.toLower();
        } else if (name == "x-map-credit") {
            r.credit = value;
        }
    }
    qint64 received = 0;
    while (received < r.contentLength) {
        if (s->bytesAvailable() == 0 && !waitMore()) {
            break;
        }
        // Asks for no more than is still missing: with 500 bytes announced and 300 received it
        // takes at most 200. Pipelined answers need this, as the bytes after them belong to the
        // next response.
        const QByteArray piece = s->read(r.contentLength - received);
        // Counts the portions in which the data was picked up; the drip check uses it to tell a
        // trickle from a plain answer.
        ++r.reads;
        received += piece.size();
        // Without keepBody whole pieces are added until at least 64 bytes are there, enough to
        // check a signature, while received goes on counting. A body of a hundred megabytes thus
        // never sits in the test's memory.
        if (keepBody || r.body.size() < 64) {
            r.body += piece;
        }
    }
    r.complete = received == r.contentLength;
    return r;
}

// Fraction of pixels that look like water (blue) and like land (light, neutral).
void Classify(const QImage &image, double *water, double *land) {
    int w = 0, l = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Water is tested first, so a light bluish pixel such as (220, 225, 246) is water
            // though it would pass as land too. (240, 240, 235) is land. Labels, borders and
            // darker colours may be neither, so the two fractions need not add up to 1.
            if (c.blue() > c.red() + 25 && c.blue() > 150) {
                ++w;
            } else if (c.red() > 215 && c.green() > 215 && c.blue() > 200 &&
                       std::abs(c.red() - c.blue()) < 30) {
                ++l;
            }
        }
    }
    // An empty image would make this zero, so callers check for a null image first.
    const double n = image.width() * image.height();
    *water = w / n;
    *land = l / n;
}

}  // namespace

class TestTileserverHttp : public QObject {
    Q_OBJECT

private:
    Server server_;

    // Port 0 stands for the shared server; faultForTheRun passes the port of its own. The caller
    // owns the socket, and gets nullptr when no connection comes about.
    std::unique_ptr<QTcpSocket> Connect(quint16 port = 0) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port ? port : server_.Port());
        if (!s->waitForConnected(kWaitMs)) {
            return nullptr;
        }
        return s;
    }

    // Sends the bytes exactly as given, well-formed or not, on a connection that closes on return.
    // A failed connection gives an empty Reply, whose status 0 matches no expected status.
    Reply Request(const QByteArray &raw, int timeoutMs = kWaitMs) {
        std::unique_ptr<QTcpSocket> s = Connect();
        if (!s) {
            return Reply{};
        }
        s->write(raw);
        return ReadReply(s.get(), timeoutMs);
    }

    Reply Fetch(const QByteArray &path) { return Request(Get(path)); }

    // Needs a server started with --fault-control. The tests rely on this path being answered
    // normally while a fault mode is active, or cleanup could not switch one off.
    bool SetFault(const QByteArray &query) {
        const Reply r = Fetch("/_fault?token=" + kToken + "&" + query);
        return r.status == 200;
    }

    // One counter of /_stats.
    qint64 Stat(const QByteArray &name) {
        const Reply r = Fetch("/_stats");
        // Each line is a name and a number separated by a space.
        for (const QByteArray &line : r.body.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() >= 2 && f[0] == name) {
                return f[1].toLongLong();
            }
        }
        // A missing counter gives -1. Since faultModes expects the earlier value plus one, a
        // counter has to be listed from the start: going from absent to 1 would be compared with
        // -1 + 1 = 0 and fail.
        return -1;
    }

    // Gives a null image when the status is not 200 or the body does not decode, so callers have
    // to check the image or its size.
    QImage TileImage(int z, int x, int y) {
        const Reply r = Fetch(TilePath(z, x, y));
        return r.status == 200 ? QImage::fromData(r.body, "PNG") : QImage();
    }

    static qint64 ResidentKb(qint64 pid) {
        QFile f(QString("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray &line : f.readAll().split('\n')) {
            // The line reads like "VmRSS:   51200 kB": the name is cut off, the blanks are
            // trimmed, and the first word is the size in kilobytes.
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ')[0].toLongLong();
            }
        }
        return -1;
    }

private slots:
    void initTestCase() {
        // The marker file decides whether the data counts as present. Skipping here skips all the
        // tests, but cleanupTestCase still runs, hence its check of the port.
        if (!QFile::exists(MapDataDir() + "/.complete")) {
            QSKIP(qPrintable("no map data in " + MapDataDir() +
                             "; run tools/fetch-map-data to fetch it"));
        }
        QString error;
        // SetFault depends on this option; without it the server answers the control path with
        // 404, as faultForTheRun shows.
        QVERIFY2(server_.Start({"--fault-control"}, &error), qPrintable(error));
    }

    void cleanupTestCase() {
        if (server_.Port() == 0) {
            return;  // skipped: never started
        }
        // Whatever the tests sent, the server is still up.
        QVERIFY(server_.Running());
        server_.Stop();
    }

    // Runs after each data row too, so a test that failed halfway, with its fault still set, does
    // not pass it on to the next one.
    void cleanup() {
        if (server_.Port() != 0) {
            SetFault("mode=none");
        }
    }

    void tileIsA256PixelPng_data() {
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("whole world") << 0 << 0 << 0;
        QTest::newRow("zoom 3 Europe") << 3 << 4 << 2;
        // At zoom z the world is 2^z tiles wide, counted eastwards from 180 degrees west: x 268 of
        // 512 starts at 268 * 360 / 512 - 180, about 8.4 degrees east.
        QTest::newRow("zoom 9 Alps") << 9 << 268 << 180;
        QTest::newRow("zoom 14, beyond the data's detail") << 14 << 8580 << 5738;
    }
    void tileIsA256PixelPng() {
        QFETCH(int, z);
        QFETCH(int, x);
        QFETCH(int, y);
        const Reply r = Fetch(TilePath(z, x, y));
        QCOMPARE(r.status, 200);
        QVERIFY(r.complete);
        QCOMPARE(r.contentType, QByteArray("image/png"));
        QVERIFY(r.body.startsWith(kPngSignature));
        const QImage image = QImage::fromData(r.body, "PNG");
        QCOMPARE(image.size(), QSize(256, 256));
        // Whose data it shows, for the client's credit line: Natural Earth and the place names.
        QVERIFY2(r.credit.contains("Natural Earth") && r.credit.contains("CC BY 4.0"), r.credit);
    }

    void oceanAndLand_data() {
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("ocean");
        // Zoom 3 has rows 0 to 7 with the equator between 3 and 4, so row 4 lies just south of it,
        // and column 0 reaches from 180 to 135 degrees west.
        QTest::newRow("central Pacific") << 3 << 0 << 4 << true;
        QTest::newRow("South Atlantic") << 3 << 3 << 5 << true;
        QTest::newRow("southern Indian Ocean") << 3 << 5 << 5 << true;
        QTest::newRow("Siberia") << 3 << 6 << 2 << false;
        QTest::newRow("Sahara") << 5 << 17 << 13 << false;
        QTest::newRow("Amazon basin") << 4 << 5 << 8 << false;
    }
    void oceanAndLand() {
        QFETCH(int, z);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, ocean);
        const QImage image = TileImage(z, x, y);
        QVERIFY(!image.isNull());
        double water = 0, land = 0;
        Classify(image, &water, &land);
        const QString what = QString("water %1, land %2").arg(water).arg(land);
        if (ocean) {
            QVERIFY2(water > 0.9, qPrintable(what));
        } else {
            // Land gets more slack than ocean, because rivers, lakes, borders and labels take
            // their share: 80 % land and 10 % water passes, with the other 10 % counted as
            // neither.
            QVERIFY2(land > 0.75 && water < 0.15, qPrintable(what));
        }
    }

    // Raw requests a client should never send: each gets its status, and the server lives on.
    void badRequests_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("status");
        const QByteArray p = "/styles/klokantech-basic/";
        // Zoom 3 has columns 0 to 7, so 8 is the first one outside.
        QTest::newRow("x outside the grid") << Get(p + "3/8/2.png") << 404;
        QTest::newRow("zoom too high") << Get(p + "21/0/0.png") << 404;
        QTest::newRow("missing number") << Get(p + "3/2.png") << 404;
        QTest::newRow("negative number") << Get(p + "3/-1/2.png") << 404;
        QTest::newRow("other ending") << Get(p + "3/1/2.jpg") << 404;
        QTest::newRow("unknown path") << Get("/index.html") << 404;
        // "%32" is an escaped "2", so a server that decoded tile paths would answer 200 here. The
        // query of the control path, by contrast, is decoded, as faultSchedule shows.
        QTest::newRow("percent escapes") << Get(p + "3/1/%32.png") << 404;
        QTest::newRow("query on a tile is ignored") << Get(p + "3/1/2.png?v=1") << 200;
        QTest::newRow("POST") << QByteArray("POST " + p + "0/0/0.png HTTP/1.1\r\n\r\n") << 405;
        QTest::newRow("no version") << QByteArray("GET " + p + "0/0/0.png\r\n\r\n") << 400;
        QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
        QTest::newRow("text garbage") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end.
        QTest::newRow("binary garbage")
            << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15) << 400;
        QTest::newRow("header line without colon")
            << QByteArray("GET / HTTP/1.1\r\nnonsense\r\n\r\n") << 400;
        QTest::newRow("chunked request body")
            << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 501;
        // The header line has no end, so the server has to give up on its length alone; waiting
        // for the line break would leave this request without an answer.
        QTest::newRow("endless header")
            << QByteArray("GET / HTTP/1.1\r\nX-Long: ") + QByteArray(40000, 'x') << 431;
        const QByteArray control = "/_fault?token=" + kToken;
        // The token is right in this row and the next two, so the status is about the mode or the
        // count: 400, where a bad token gives 403.
        QTest::newRow("bad fault mode") << Get(control + "&mode=explode") << 400;
        QTest::newRow("fault count zero") << Get(control + "&mode=html&count=0") << 400;
        QTest::newRow("fault without mode") << Get(control) << 400;
        QTest::newRow("fault without token") << Get("/_fault?mode=silent") << 403;
        // The token consists of hexadecimal digits, so putting an "x" at index 3 always changes it
        // while keeping its length. The copy leaves kToken itself untouched.
        QTest::newRow("fault with a wrong token")
            << Get("/_fault?token=" + QByteArray(kToken).replace(3, 1, "x") + "&mode=silent")
            << 403;
        // A correct beginning must not be enough: the comparison has to take the length into
        // account.
        QTest::newRow("fault with a token cut short")
            << Get("/_fault?token=" + kToken.left(kToken.size() - 1) + "&mode=silent") << 403;
    }
    void badRequests() {
        QFETCH(QByteArray, raw);
        QFETCH(int, status);
        const Reply r = Request(raw);
        QCOMPARE(r.status, status);
        // Error answers need a correct Content-Length as well, since complete stays false without
        // one.
        QVERIFY(r.complete);
        // Goes over a new connection, so it shows that the server still accepts and answers after
        // the bad request.
        QCOMPARE(Fetch("/_stats").status, 200);
    }

    // Random bytes on many connections, some aborted midway: the server lives through it and
    // still serves tiles.
    void randomInput() {
        // A fixed seed makes the same bytes in every run, so a failure can be repeated. The
        // unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
        // quickly in this kind of generator.
        quint32 state = 12345;
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return state >> 8;
        };
        for (int i = 0; i < 40; ++i) {
            std::unique_ptr<QTcpSocket> s = Connect();
            QVERIFY(s);
            QByteArray junk;
            const int size = int(next() % 3000);
            // Half start like a request, so the parser gets past the first line now and then.
            if (i % 2) {
                junk = "GET /styles/klokantech-basic/" + QByteArray::number(next() % 5) + "/";
            }
            for (int k = 0; k < size; ++k) {
                // About one byte in seven is a line break, so the junk forms lines instead of one
                // long first line; the others take any value, zero included.
                junk += char(next() % 7 == 0 ? '\n' : next() & 0xff);
            }
            s->write(junk);
            s->waitForBytesWritten(kWaitMs);
            // Every third connection, 14 of the 40, is dropped without an orderly close; the
            // others finish sending and close normally.
            if (i % 3 == 0) {
                s->abort();
            } else {
                s->disconnectFromHost();
            }
        }
        const Reply r = Fetch(TilePath(0, 0, 0));
        QCOMPARE(r.status, 200);
        QVERIFY(server_.Running());
    }

    // Several requests on one connection, one after the other and pipelined in one write, get
    // their own tiles in order; a closing request closes.
    void keepAliveAndPipelining() {
        const QList<QByteArray> paths = {TilePath(2, 1, 1), TilePath(2, 2, 1), TilePath(2, 1, 2)};
        QList<QByteArray> expected;
        for (const QByteArray &p : paths) {
            const Reply r = Fetch(p);
            QCOMPARE(r.status, 200);
            expected << r.body;
        }
        // If the first two tiles were equal, answers in the wrong order could go unnoticed.
        QVERIFY(expected[0] != expected[1]);

        std::unique_ptr<QTcpSocket> s = Connect();
        QVERIFY(s);
        for (int i = 0; i < paths.size(); ++i) {
            s->write(Get(paths[i]));
            const Reply r = ReadReply(s.get());
            QCOMPARE(r.status, 200);
            QCOMPARE(r.connection, QByteArray("keep-alive"));
            QCOMPARE(r.body, expected[i]);
        }
        // Three requests leave in one write, and the answers carry nothing that names their
        // request, so only the order of the bodies shows that they were kept apart. ReadReply must
        // stop exactly at the end of each body for the next one to start cleanly.
        s->write(Get(paths[0]) + Get(paths[1]) + Get(paths[2]));
        for (int i = 0; i < paths.size(); ++i) {
            const Reply r = ReadReply(s.get());
            QCOMPARE(r.status, 200);
            QCOMPARE(r.body, expected[i]);
        }
        s->write(Get(paths[0], "Connection: close\r\n"));
        const Reply last = ReadReply(s.get());
        QCOMPARE(last.status, 200);
        QCOMPARE(last.connection, QByteArray("close"));
        // The close may already have been noticed while reading the reply, and waitForDisconnected
        // returns false on a socket that is already unconnected, so the state is looked at first.
        QVERIFY(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(kWaitMs));
    }

    // Many connections at once, each waiting for a tile nobody has asked for yet.
    void parallelConnections() {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 12; ++i) {
            sockets.push_back(Connect());
            QVERIFY(sockets.back());
            // The index becomes a grid of 4 columns and 3 rows, so no two connections ask for the
            // same tile: i = 7 gives x 8 + 3 = 11 and y 10 + 1 = 11.
            sockets.back()->write(Get(TilePath(5, 8 + i % 4, 10 + i / 4)));
        }
        for (auto &s : sockets) {
            const Reply r = ReadReply(s.get());
            QCOMPARE(r.status, 200);
            QCOMPARE(QImage::fromData(r.body, "PNG").size(), QSize(256, 256));
        }
    }

    void requestIsLogged() {
        const Reply r = Fetch(TilePath(1, 1, 0));
        QCOMPARE(r.status, 200);
        const QString line =
            QString("GET %1 200 %2 bytes").arg(QString(TilePath(1, 1, 0))).arg(r.body.size());
        // The reply can arrive before the log line does, so the log is polled; the macro runs the
        // event loop between tries, which lets new stderr output reach Log.
        QTRY_VERIFY2_WITH_TIMEOUT(server_.Log().contains(line), qPrintable(line), kWaitMs);
    }

    // Each fault mode, set for one request through the control path; the request after it is
    // served normally again, and /_stats counts the faulty one under its mode.
    void faultModes_data() {
        // The mode goes to the server as written, with its parameter after a colon, while the
        // counter goes by the bare name: error:500 and error:503 both count under "error".
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("statName");
        QTest::newRow("delay") << QByteArray("delay:700") << QByteArray("delay");
        QTest::newRow("silent") << QByteArray("silent") << QByteArray("silent");
        QTest::newRow("error 500") << QByteArray("error:500") << QByteArray("error");
        QTest::newRow("error 503") << QByteArray("error:503") << QByteArray("error");
        QTest::newRow("html") << QByteArray("html") << QByteArray("html");
        QTest::newRow("truncated") << QByteArray("truncated") << QByteArray("truncated");
        QTest::newRow("corrupt") << QByteArray("corrupt") << QByteArray("corrupt");
        QTest::newRow("reset") << QByteArray("reset") << QByteArray("reset");
        QTest::newRow("drip") << QByteArray("drip:2") << QByteArray("drip");
        QTest::newRow("huge") << QByteArray("huge") << QByteArray("huge");
        QTest::newRow("endless chunked body") << QByteArray("chunked") << QByteArray("chunked");
        QTest::newRow("endless status line")
            << QByteArray("endless-status") << QByteArray("endless-status");
        QTest::newRow("endless header line")
            << QByteArray("endless-header") << QByteArray("endless-header");
        QTest::newRow("decompression bomb") << QByteArray("bomb") << QByteArray("bomb");
        QTest::newRow("1 x 1 tile") << QByteArray("size:1") << QByteArray("size");
        QTest::newRow("4096 x 4096 tile") << QByteArray("size:4096") << QByteArray("size");
    }
    void faultModes() {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, statName);
        // A mostly-water tile: small, so dripping it takes about a second.
        const QByteArray path = TilePath(3, 0, 4);
        // The normal answer is the reference for the checks below: equal for delay and drip, half
        // of it for truncated, and equal again for the requests after the fault.
        const Reply good = Fetch(path);
        QCOMPARE(good.status, 200);
        // The counters go on across the rows, so only the difference made by this one request can
        // be checked.
        const qint64 before = Stat(statName);
        const qint64 rssBefore = ResidentKb(server_.Pid());
        // With a count of 1 the next tile request uses the fault up. No other tile may be fetched
        // between here and the request under test.
        QVERIFY(SetFault("mode=" + mode + "&count=1"));

        if (mode == "reset") {
            // A plain socket, to tell a reset (ECONNRESET) from an orderly close.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(server_.Port());
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
            const QByteArray req = Get(path);
            QCOMPARE(::send(fd, req.constData(), size_t(req.size()), 0), ssize_t(req.size()));
            pollfd pfd{fd, POLLIN, 0};
            // recv alone would block without a limit. poll bounds the wait, and a reset wakes it
            // just as data would.
            QVERIFY(::poll(&pfd, 1, kWaitMs) == 1);
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, 0);
            // Kept before close(), which may overwrite errno.
            const int err = errno;
            ::close(fd);
            // An orderly close would make recv return 0; only an error gives -1.
            QCOMPARE(n, ssize_t(-1));
            QCOMPARE(err, ECONNRESET);
        } else {
            std::unique_ptr<QTcpSocket> s = Connect();
            QVERIFY(s);
            QElapsedTimer timer;
            // Started before the request is written, so the measured time can only be longer than
            // the server's own delay and the lower limits below hold.
            timer.start();
            s->write(Get(path));
            if (mode == "silent") {
                // Read, not answered, not closed.
                QVERIFY(!s->waitForReadyRead(1500));
                QCOMPARE(s->bytesAvailable(), qint64(0));
                // The wait above returns false both on a timeout and on a close, so the state is
                // what tells silence from a dropped connection.
                QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
            } else if (mode == "chunked" || mode.startsWith("endless")) {
                // Four megabytes and still going, the line (or the body) never ends.
                QByteArray start;
                qint64 received = 0;
                // ReadReply cannot be used here: it waits for a line end or a Content-Length that
                // never comes. Reading stops at four megabytes, or earlier if the connection
                // closes or falls silent.
                while (received < 4 * 1024 * 1024 &&
                       s->state() == QAbstractSocket::ConnectedState) {
                    if (!s->bytesAvailable() && !s->waitForReadyRead(kWaitMs))
                        break;
                    const QByteArray piece = s->readAll();
                    // Only the beginning is kept for the checks, in parts of up to 4096 bytes, so
                    // start stays below 8192 bytes whatever arrives.
                    if (start.size() < 4096)
                        start += piece.left(4096);
                    received += piece.size();
                }
                QVERIFY2(received >= 4 * 1024 * 1024, qPrintable(QString::number(received)));
                // Still connected after all that data: the server did not end the answer by
                // closing.
                QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
                if (mode == "chunked") {
                    QVERIFY(start.startsWith("HTTP/1.1 200 OK\r\n"));
                    QVERIFY(start.contains("Transfer-Encoding: chunked\r\n\r\n"));
                    // The line break ends the line with the chunk's size, and the chunk itself
                    // begins like a normal PNG.
                    QVERIFY(start.contains("\r\n" + kPngSignature));
                } else {
                    const QByteArray line =
                        mode == "endless-status" ? "HTTP/1.1 200 " : "X-Padding: ";
                    const int at = start.indexOf(line);
                    QVERIFY(at >= 0);
                    // From its first word on, the line has no end in the part that was kept.
                    QVERIFY(!start.mid(at).contains('\n'));
                }
            } else {
                const bool huge = mode == "huge";
                // The huge body is only counted, so the checks on it can use no more than its
                // length and its first bytes.
                const Reply r = ReadReply(s.get(), kWaitMs, !huge);
                QVERIFY(r.complete);
                QCOMPARE(r.contentLength, qint64(huge ? r.contentLength : r.body.size()));
                // Looks at the body anew on each call. Error, html, truncated and corrupt answers
                // must not decode, or a client could take them for a tile.
                const auto decodes = [&r] { return !QImage::fromData(r.body, "PNG").isNull(); };
                if (mode.startsWith("delay")) {
                    QVERIFY(timer.elapsed() >= 700);  // the answer cannot come before the delay
                    QCOMPARE(r.status, 200);
                    QCOMPARE(r.body, good.body);
                } else if (mode.startsWith("error")) {
                    // Cuts off "error:", so "error:503" expects status 503.
                    QCOMPARE(r.status, mode.mid(6).toInt());
                    QVERIFY(!decodes());
                } else if (mode == "html") {
                    QCOMPARE(r.status, 200);
                    QVERIFY(r.contentType.startsWith("text/html"));
                    QVERIFY(r.body.contains("<html"));
                    QVERIFY(!decodes());
                } else if (mode == "truncated") {
                    QCOMPARE(r.status, 200);
                    // The Content-Length matches the shortened body, so on the HTTP level the
                    // answer is whole and only the PNG is cut. Integer division rounds down: 1001
                    // bytes become 500.
                    QCOMPARE(r.body, good.body.left(good.body.size() / 2));
                    QVERIFY(!decodes());
                } else if (mode == "corrupt") {
                    QCOMPARE(r.status, 200);
                    QVERIFY(r.body.startsWith(kPngSignature));
                    QVERIFY(r.body.size() > 10);
                    // The signature is intact, so looking at the first bytes would not reveal the
                    // damage; only decoding does.
                    QVERIFY(!decodes());
                } else if (mode.startsWith("drip")) {
                    QCOMPARE(r.status, 200);
                    QCOMPARE(r.body, good.body);
                    // Byte by byte, 2 ms apart: it cannot arrive sooner, and it comes in
                    // many pieces where a plain answer of this size comes in one or two.
                    QVERIFY(timer.elapsed() >= 2 * good.body.size());
                    QVERIFY2(r.reads > 20, qPrintable(QString::number(r.reads)));
                } else if (mode == "bomb") {
                    // Under a megabyte that declares 30000 x 30000 pixels and is a whole PNG.
                    QCOMPARE(r.status, 200);
                    QVERIFY2(r.body.size() < 1024 * 1024,
                             qPrintable(QString::number(r.body.size())));
                    // QBuffer needs an array it may modify, and the reply is const. The copy has
                    // to outlive the buffer and the reader, so it is declared first.
                    QByteArray body = r.body;
                    QBuffer buffer(&body);
                    QImageReader reader(&buffer, "png");
                    // The reader takes the size from the PNG's header without decoding. At four
                    // bytes a pixel, 30000 x 30000 would take 3.6 GB.
                    QCOMPARE(reader.size(), QSize(30000, 30000));
                    QVERIFY(r.body.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
                } else if (mode.startsWith("size:")) {
                    const int side = mode.mid(5).toInt();
                    QCOMPARE(r.status, 200);
                    QCOMPARE(QImage::fromData(r.body, "PNG").size(), QSize(side, side));
                } else if (huge) {
                    QCOMPARE(r.status, 200);
                    QCOMPARE(r.contentLength, qint64(100) * 1024 * 1024);
                    QVERIFY(r.body.startsWith(kPngSignature));
                    // Streamed: the server never held the body.
                    const qint64 rssAfter = ResidentKb(server_.Pid());
                    qInfo("server resident size %lld -> %lld kB", rssBefore, rssAfter);
                    // Had the server built the body in memory, its resident size would have grown
                    // by about 102400 kB, twice the limit of 49152 kB. The small sanitizer
                    // quarantine set in Start keeps freed memory from blurring this.
                    QVERIFY2(rssAfter - rssBefore < 48 * 1024,
                             qPrintable(QString("%1 -> %2 kB").arg(rssBefore).arg(rssAfter)));
                }
                // The connection stays usable after a complete faulty answer.
                s->write(Get(path));
                // One surplus byte in the faulty answer would be read here as the start of the
                // next status line, so this also checks that its announced length was exact.
                const Reply next = ReadReply(s.get());
                QCOMPARE(next.status, 200);
                QCOMPARE(next.body, good.body);
            }
        }
        QCOMPARE(Stat(statName), before + 1);
        // A fresh connection covers the modes that leave none to go on with: silent, reset and the
        // endless ones.
        const Reply after = Fetch(path);
        QCOMPARE(after.status, 200);
        QCOMPARE(after.body, good.body);
    }

    // A counted mode runs out; a mode without count stays until mode=none.
    void faultSchedule() {
        const QByteArray path = TilePath(1, 0, 0);
        QVERIFY(SetFault("mode=error:502&count=2"));
        QCOMPARE(Fetch(path).status, 502);
        QCOMPARE(Fetch(path).status, 502);
        QCOMPARE(Fetch(path).status, 200);
        QVERIFY(SetFault("mode=error%3A504"));  // percent-encoded colon
        // Three requests in a row, more than the counted mode above lasted, show that this one
        // does not run out.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Fetch(path).status, 504);
        }
        // The control request must get its 200 while tiles still get 504.
        QVERIFY(SetFault("mode=none"));
        QCOMPARE(Fetch(path).status, 200);
    }

    // An outage: connections already open are dropped, new ones refused, and after it the
    // same port serves tiles again.
    void outageRefusesThenListensAgain() {
        std::unique_ptr<QTcpSocket> open = Connect();
        QVERIFY(open);
        // The answer to this request has to get out before the outage drops the connections, or
        // SetFault would report a failure.
        QVERIFY(SetFault("mode=outage:4000"));
        QTRY_COMPARE_WITH_TIMEOUT(open->state(), QAbstractSocket::UnconnectedState, kWaitMs);
        // Waits for the log line first, so the attempt below meets a port known to be closed. The
        // outage's four seconds have to last until then.
        QTRY_VERIFY_WITH_TIMEOUT(server_.Log().contains("outage of 4000 ms"), kWaitMs);
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, server_.Port());
        QVERIFY(!refused.waitForConnected(kWaitMs));
        QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
        // Log keeps the earlier text, so the line is found even if it came during the steps
        // before. Only after it may the same port be expected to answer.
        QTRY_VERIFY_WITH_TIMEOUT(server_.Log().contains("outage over"), kWaitMs);
        QCOMPARE(Fetch(TilePath(1, 0, 0)).status, 200);
    }

    // --fault sets the mode for the whole run.
    void faultForTheRun() {
        // Runs beside the shared server on a port of its own. If a check returns early, QProcess's
        // destructor ends the process.
        Server other;
        QString error;
        QVERIFY2(other.Start({"--fault", "html"}, &error), qPrintable(error));
        // Without --fault-control nothing changes the mode, not even the right token.
        {
            std::unique_ptr<QTcpSocket> s = Connect(other.Port());
            QVERIFY(s);
            s->write(Get("/_fault?token=" + kToken + "&mode=none"));
            // 404 rather than 403: without the option the path does not exist for this server,
            // whatever the token.
            QCOMPARE(ReadReply(s.get()).status, 404);
        }
        // Asking twice shows that the mode outlasts its first use.
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<QTcpSocket> s = Connect(other.Port());
            QVERIFY(s);
            s->write(Get(TilePath(0, 0, 0)));
            const Reply r = ReadReply(s.get());
            QCOMPARE(r.status, 200);
            QVERIFY(r.contentType.startsWith("text/html"));
        }
        other.Stop();
    }

    // Labels are placed for the whole world, so one that crosses a tile edge goes on in the
    // neighbour: rows with letters just left of an edge have letters just right of it too (and
    // likewise across horizontal edges). A label cut at the edge leaves one side blank.
    void labelsContinueAcrossEdges_data() {
        QTest::addColumn<int>("z");
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("y0");
        QTest::newRow("zoom 4, Europe") << 4 << 7 << 4;
        QTest::newRow("zoom 6, central Europe") << 6 << 32 << 20;
    }
    void labelsContinueAcrossEdges() {
        QFETCH(int, z);
        QFETCH(int, x0);
        QFETCH(int, y0);
        // Nine tiles have 6 vertical and 6 horizontal inner edges, 12 in all, to look for crossing
        // labels.
        constexpr int n = 3;
        constexpr int strip = 3;  // pixels on each side of an edge
        QImage tiles[n][n];
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                tiles[r][c] = TileImage(z, x0 + c, y0 + r).convertToFormat(QImage::Format_RGB32);
                // TileImage gives a null image on failure, which stays null through the conversion
                // and is caught here by its size.
                QCOMPARE(tiles[r][c].size(), QSize(256, 256));
            }
        }
        // Letter pixels are dark; land, water, borders, rivers and halos are not.
        auto letters = [](const QImage &img, int x0, int y0, int w, int h) {
            for (int y = y0; y < y0 + h; ++y) {
                for (int x = x0; x < x0 + w; ++x) {
                    // qGray weighs the three colours into one brightness from 0 to 255; a single
                    // pixel below 110 is enough for the whole box.
                    if (qGray(img.pixel(x, y)) < 110) {
                        return true;
                    }
                }
            }
            return false;
        };
        // Per edge, a(i) and b(i) say whether the strips on its two sides have letters at
        // position i along it (in a band of three, so that slanted strokes still meet). Where a
        // label crosses, letters on the side with fewer of them have letters beside them on
        // the other side.
        int edges = 0, fewer = 0, matched = 0;
        auto compareEdge = [&](auto a, auto b) {
            int both = 0, onA = 0, onB = 0;
            // The band reaches from i - 1 to i + 1, so 0 and 255 are left out: they would read
            // outside the 256 pixels of a tile.
            for (int i = 1; i < 255; ++i) {
                const bool la = a(i), lb = b(i);
                both += la && lb;
                onA += la;
                onB += lb;
            }
            // An edge counts only with letters at three or more positions on both sides, so the
            // mere tip of a label touching one side does not enter the sum.
            if (onA >= 3 && onB >= 3) {
                ++edges;
                // Letters at 12 positions on one side and 10 on the other, 9 of them facing each
                // other, add 10 here and 9 to matched, a share of 0.9.
                fewer += std::min(onA, onB);
                matched += both;
            }
        };
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c + 1 < n; ++c) {
                const QImage &left = tiles[r][c], &right = tiles[r][c + 1];
                // Compares columns 253 to 255 of the left tile with columns 0 to 2 of the right
                // one, at the same rows.
                compareEdge([&](int i) { return letters(left, 256 - strip, i - 1, strip, 3); },
                            [&](int i) { return letters(right, 0, i - 1, strip, 3); });
            }
        }
        for (int r = 0; r + 1 < n; ++r) {
            for (int c = 0; c < n; ++c) {
                const QImage &top = tiles[r][c], &bottom = tiles[r + 1][c];
                // The same with the axes swapped: rows 253 to 255 of the upper tile against rows 0
                // to 2 of the lower one.
                compareEdge([&](int i) { return letters(top, i - 1, 256 - strip, 3, strip); },
                            [&](int i) { return letters(bottom, i - 1, 0, 3, strip); });
            }
        }
        // Has to come before the division: each counted edge adds at least 3 to fewer, so one edge
        // is enough to keep it from being zero.
        QVERIFY2(edges >= 1, "no label crosses an edge of the sample");
        const double share = double(matched) / fewer;
        // The limit leaves room for labels that end near an edge and for slanted strokes: 29 of 40
        // positions, 0.725, pass, and 28 of 40 do not.
        QVERIFY2(share > 0.7, qPrintable(QString("%1 edges with letters on both sides, %2 of "
                                                 "them continue")
                                             .arg(edges)
                                             .arg(share)));
    }
};

// Sets up an application object without a GUI, so no display is needed; QImage works without one,
// and the sockets and processes get the event loop that the polling checks run.
QTEST_GUILESS_MAIN(TestTileserverHttp)
#include "tst_tileserver_http.moc"
