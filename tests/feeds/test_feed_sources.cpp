// kvn32-host with its sources, as processes on loopback: the on-air log replayed, an APRS-IS
// connection to the test server (login, filters, packets both ways, acknowledgements,
// reconnection), and a KISS TNC played by the test (frames both ways).
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "host/kvn32_api.h"
#include "host_process.h"
#include "kvn32/aprs/aprs_decoder.h"
#include "kvn32/aprs/aprsis.h"
#include "kvn32/aprs/kiss.h"
#include "kvn32/aprsis_test_server/aprsis_test_server.h"
#include "kvn32/station_db.h"
#include "shared_data.h"

namespace {

const QByteArray kCall = "VZ0TST-9";
constexpr double kLat = 34.0522;
constexpr double kLon = -118.2437;

QStringList OwnStation() {
    return {"--call", QString::fromLatin1(kCall),    "--lat",  QString::number(kLat, 'f', 6),
            "--lon",  QString::number(kLon, 'f', 6), "--seed", "5"};
}

// The last packet line the server has from the host that decodes to type, or an Invalid one.
AprsPacket LastOfType(const AprsIsTestServer &server, AprsType type) {
    for (int i = server.packets().size() - 1; i >= 0; --i) {
        const AprsPacket p = DecodeTnc2(server.packets()[i]);
        if (p.type == type)
            return p;
    }
    return AprsPacket();
}

QByteArray ReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The KISS side of a TNC: accepts the host's connection, collects the frames it sends.
class KissPeer : public QObject {
public:
    KissPeer() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                ++connections;
                socket = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    for (const KissFrame &f : deframer_.feed(s->readAll()))
                        frames << f;
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void Send(const QByteArray &tnc2, int kissPort) {
        const auto frame = EncodeAx25Ui(tnc2);
        QVERIFY(frame);
        socket->write(KissEncode(*frame, kissPort, 0));
    }
    // The last frame the host sent that decodes to type.
    AprsPacket LastOfType(AprsType type) const {
        for (int i = frames.size() - 1; i >= 0; --i) {
            const AprsPacket p = DecodeAx25(frames[i].data);
            if (p.type == type)
                return p;
        }
        return AprsPacket();
    }

    QTcpServer server_;
    KissDeframer deframer_;
    QTcpSocket *socket = nullptr;
    QList<KissFrame> frames;
    int connections = 0;
};

}  // namespace

class TestFeedSources : public QObject {
    Q_OBJECT

private slots:
    void replayOpening_data() {
        QTest::addColumn<int>("opening");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        // A clock so slow that after the opening nothing more comes during the test.
        QTest::newRow("the first 100 lines are there at once") << 100 << 30 << 1000;
        QTest::newRow("no opening: only the first line") << 0 << 2 << 2;
    }
    void replayOpening() {
        QFETCH(int, opening);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        const QString log = SharedDataFile(kOnAirLog);
        if (log.isEmpty())
            QSKIP("the shared on-air log is not here");
        HostProcess host;
        QString why;
        QVERIFY2(
            host.Start(OwnStation() + QStringList{"--replay", log, "--speed", "0.0001",
                                                  "--replay-opening", QString::number(opening)},
                       &why),
            qPrintable(why));
        const int stations = int(host.Stations().size());
        QVERIFY2(stations >= atLeast && stations <= atMost, qPrintable(QString::number(stations)));
        QVERIFY(host.Find(kCall));
        QVERIFY(host.Stop());
    }

    void replayFillsTheRegion() {
        const QString log = SharedDataFile(kOnAirLog);
        if (log.isEmpty())
            QSKIP("the shared on-air log is not here");
        HostProcess host;
        QString why;
        // The whole log within a second, then it loops.
        QVERIFY2(host.Start(OwnStation() + QStringList{"--replay", log, "--speed", "2000"}, &why),
                 qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(host.Stations().size() >= 100, 20000);
        int weather = 0, placed = 0;
        for (const StationRecord *s : host.Stations()) {
            if (FieldEquals(s->callsign, kCall))
                continue;
            QCOMPARE(s->port, kReplayPort);
            weather += s->weather[0] == '_';
            placed += s->latitude > 32 && s->latitude < 36.5 && s->longitude > -121 &&
                      s->longitude < -114;
        }
        QVERIFY(weather >= 3);
        QVERIFY(placed >= 50);
        QVERIFY(!host.Received().empty());
        QVERIFY(host.Stop());
    }

    void replayOfAMissingFileFails() {
        HostProcess host;
        QString why;
        QVERIFY(!host.Start({"--replay", "/nonexistent/log.tnc2"}, &why));
        QVERIFY2(host.output().contains("cannot read"), host.output().constData());
    }

    void aprsIs() {
        AprsIsTestServer server;
        QVERIFY(server.Listen());
        const int passcode = AprsIsPasscode(kCall);
        HostProcess host;
        QString why;
        QVERIFY2(
            host.Start(OwnStation() + QStringList{"--aprsis",
                                                  "127.0.0.1:" + QString::number(server.port()),
                                                  "--passcode", QString::number(passcode),
                                                  "--aprsis-filter", "r/34.05/-118.24/50"},
                       &why),
            qPrintable(why));
        host.Use();

        // The login line, and the passcode nowhere in what the host prints or logs.
        QTRY_COMPARE(server.logins().size(), 1);
        QCOMPARE(server.logins()[0], "user VZ0TST-9 pass " + QByteArray::number(passcode) +
                                         " vers kvn32-host 1.0 filter r/34.05/-118.24/50");
        QTRY_VERIFY(host.output().contains("APRS-IS connected"));
        QTRY_VERIFY(host.output().contains("logresp VZ0TST-9 verified"));

        // A packet from the server becomes a station heard on the APRS-IS port.
        server.Send("VZ1AB-9>APRS,TCPIP*,qAC,T2TEST:!3403.00N/11814.00W>Mobile");
        QTRY_VERIFY(host.Find("VZ1AB-9"));
        StationRecord *s = host.Find("VZ1AB-9");
        QCOMPARE(s->port, kAprsIsPort);
        QCOMPARE(s->latitude, 34.05);
        QCOMPARE(FieldBytes(s->firstText), QByteArray("Mobile"));

        // The client's area filter goes to the server as a filter command.
        const QByteArray filter = "m/50 a/34.500/-118.700/33.500/-117.700";
        QCOMPARE(APISendAPRSMessage(("filter " + filter).constData(), "SERVER"), 0);
        QTRY_COMPARE(server.filters().size(), 2);
        QCOMPARE(server.filters().last(), filter);
        QVERIFY(server.packets().isEmpty());

        // A message typed in the client goes out as a TNC2 line, and the ack ends it.
        QCOMPARE(APISendAPRSMessage("hello there", "VZ1AB-9"), 0);
        QTRY_COMPARE(LastOfType(server, AprsType::Message).type, AprsType::Message);
        AprsPacket m = LastOfType(server, AprsType::Message);
        QCOMPARE(m.source, kCall);
        QCOMPARE(m.destination, QByteArray("APVZ01"));
        QCOMPARE(m.path, QList<QByteArray>{"TCPIP*"});
        QCOMPARE(m.addressee, QByteArray("VZ1AB-9"));
        QCOMPARE(m.messageText, QByteArray("hello there"));
        QCOMPARE(m.messageNumber, QByteArray("1"));
        QTRY_COMPARE(int(host.Sent().size()), 1);
        MessageRecord *sent = host.Sent()[0];
        QCOMPARE(sent->retries, 1);
        QCOMPARE(sent->acked, 0);
        server.Send("VZ1AB-9>APRS,TCPIP*,qAC,T2TEST::VZ0TST-9 :ack" + m.messageNumber);
        QTRY_COMPARE(sent->acked, 1);

        // A numbered message to us is listed and acknowledged over the same connection.
        server.Send("VZ1AB-9>APRS,TCPIP*,qAC,T2TEST::VZ0TST-9 :are you there?{77");
        QTRY_COMPARE(LastOfType(server, AprsType::Ack).ackId, QByteArray("77"));
        QCOMPARE(LastOfType(server, AprsType::Ack).addressee, QByteArray("VZ1AB-9"));
        QCOMPARE(int(host.Received().size()), 1);
        QCOMPARE(FieldBytes(host.Received()[0]->text), QByteArray("are you there?"));

        // A beacon goes out as the own position report.
        QCOMPARE(APISendBeacon(), 0);
        QTRY_COMPARE(LastOfType(server, AprsType::Position).type, AprsType::Position);
        const AprsPacket b = LastOfType(server, AprsType::Position);
        QCOMPARE(b.source, kCall);
        QVERIFY(std::fabs(b.latitude - kLat) < 0.01 / 60 &&
                std::fabs(b.longitude - kLon) < 0.01 / 60);

        // An overlong line is dropped, and what follows still arrives.
        server.Send("VZ2CK>APRS:>" + QByteArray(100000, 'x'));
        server.Send("VZ3DL>APRS,TCPIP*:!3402.00N/11813.00W-after the long line");
        QTRY_VERIFY(host.Find("VZ3DL"));
        QVERIFY(!host.Find("VZ2CK"));

        // The server goes away: the host logs in again, with the filter it was given last.
        server.DropClients();
        QTRY_COMPARE_WITH_TIMEOUT(server.logins().size(), 2, 15000);
        QVERIFY(server.logins()[1].endsWith(" filter " + filter));

        QVERIFY(host.Stop());
        // The passcode as a number of its own, not as part of a port or a process id.
        const QRegularExpression secret(QString("(^|[^0-9])%1([^0-9]|$)").arg(passcode));
        const QString printed = QString::fromLatin1(host.output());
        QVERIFY2(!printed.contains(secret), qPrintable(printed));
        QVERIFY(!printed.contains(" pass "));
        QVERIFY(!QString::fromLatin1(ReadFile(host.logPath())).contains(secret));
    }

    void aprsIsReceiveOnly() {
        AprsIsTestServer server;
        QVERIFY(server.Listen());
        HostProcess host;
        QString why;
        QVERIFY2(
            host.Start(OwnStation() +
                           QStringList{"--aprsis", "127.0.0.1:" + QString::number(server.port())},
                       &why),
            qPrintable(why));
        host.Use();
        QTRY_COMPARE(server.logins().size(), 1);
        QCOMPARE(server.logins()[0], QByteArray("user VZ0TST-9 pass -1 vers kvn32-host 1.0"));
        QTRY_VERIFY(host.output().contains("logresp VZ0TST-9 unverified"));
        QCOMPARE(APISendAPRSMessage("not sent", "VZ1AB-9"), 0);
        QCOMPARE(APISendBeacon(), 0);
        // The filter command follows on the same connection: once it is there, anything the
        // host sent before it is there too.
        QCOMPARE(APISendAPRSMessage("filter m/10", "SERVER"), 0);
        QTRY_COMPARE(server.filters(), QByteArrayList{"m/10"});
        QVERIFY(server.packets().isEmpty());
        // Listed as sent all the same, and never acknowledged by a stand-in.
        QCOMPARE(int(host.Sent().size()), 1);
        QCOMPARE(host.Sent()[0]->acked, 0);
        QVERIFY2(host.Stop(), host.output().constData());
    }

    void kiss() {
        KissPeer tnc;
        HostProcess host;
        QString why;
        QVERIFY2(host.Start(OwnStation() +
                                QStringList{"--kiss", "127.0.0.1:" + QString::number(tnc.port())},
                            &why),
                 qPrintable(why));
        host.Use();
        QTRY_COMPARE(tnc.connections, 1);

        // A frame heard on KISS port 1 is a station of radio port 2.
        tnc.Send("VZ2CK-7>APRS,WIDE1-1:!3402.00N/11815.00W[Out for a run", 1);
        QTRY_VERIFY(host.Find("VZ2CK-7"));
        StationRecord *s = host.Find("VZ2CK-7");
        QCOMPARE(s->port, kKissFirstPort + 1);
        QCOMPARE(s->latitude, 34 + 2 / 60.0);
        QCOMPARE(s->longitude, -(118 + 15 / 60.0));

        // A message typed in the client goes to the TNC as a UI frame on port 0.
        QCOMPARE(APISendAPRSMessage("hi via rf", "VZ2CK-7"), 0);
        QTRY_COMPARE(tnc.LastOfType(AprsType::Message).type, AprsType::Message);
        QCOMPARE(tnc.frames.last().port, 0);
        QCOMPARE(tnc.frames.last().command, 0);
        const AprsPacket m = tnc.LastOfType(AprsType::Message);
        QCOMPARE(m.source, kCall);
        QCOMPARE(m.destination, QByteArray("APVZ01"));
        QCOMPARE(m.path, (QList<QByteArray>{"WIDE1-1", "WIDE2-1"}));
        QCOMPARE(m.addressee, QByteArray("VZ2CK-7"));
        QCOMPARE(m.messageText, QByteArray("hi via rf"));
        QTRY_COMPARE(int(host.Sent().size()), 1);
        MessageRecord *sent = host.Sent()[0];
        QCOMPARE(FieldBytes(sent->number), m.messageNumber);

        // The answer over the air acknowledges it.
        tnc.Send("VZ2CK-7>APRS,WIDE1-1::VZ0TST-9 :ack" + m.messageNumber, 0);
        QTRY_COMPARE(sent->acked, 1);

        // A beacon is a position frame.
        QCOMPARE(APISendBeacon(), 0);
        QTRY_COMPARE(tnc.LastOfType(AprsType::Position).type, AprsType::Position);
        const AprsPacket b = tnc.LastOfType(AprsType::Position);
        QVERIFY(std::fabs(b.latitude - kLat) < 0.01 / 60 &&
                std::fabs(b.longitude - kLon) < 0.01 / 60);

        // Bytes that never make a frame are dropped; frames after them still count.
        tnc.socket->write(QByteArray(1 << 20, 'x'));
        tnc.Send("VZ3DL>APRS:!3401.00N/11812.00W-after the noise", 0);
        QTRY_VERIFY(host.Find("VZ3DL"));

        // The TNC goes away and comes back: the host connects again.
        tnc.socket->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(tnc.connections, 2, 15000);
        QVERIFY(host.Stop());
    }
};

QTEST_GUILESS_MAIN(TestFeedSources)
#include "test_feed_sources.moc"
