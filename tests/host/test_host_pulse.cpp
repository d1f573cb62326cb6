// Telling a host that still writes its region from one that is gone or frozen.
#include <QtTest>
#include <vector>

#include "host/host_pulse.h"
#include "kvn32/region_writer.h"

using Change = HostPulse::Change;
Q_DECLARE_METATYPE(Change)

class TestHostPulse : public QObject {
    Q_OBJECT

    std::vector<uint8_t> mem_;

private slots:
    // What the host writes changes the fingerprint; what the client itself writes (the change
    // flag it lowers, the clear requests it raises) and the station records do not.
    void fingerprint() {
        mem_.assign(RegionWriter::SizeFor(4, 4), 0);
        RegionWriter w(mem_.data(), mem_.size(), 4, 4);
        w.SetOwnStation("N0CALL-9", 51.5, -0.12);
        RegionView r = w.view();
        const uint64_t first = HostFingerprint(r);
        QVERIFY(first != 0);
        w.header()->messagesChanged ^= 1;
        w.header()->clearReceived = 1;
        w.header()->clearSent = 1;
        QCOMPARE(HostFingerprint(r), first);
        w.header()->hostOnly[0] += 1;  // a host's own counter
        const uint64_t beat = HostFingerprint(r);
        QVERIFY(beat != first);
        w.area()->ownLatitude = 51.6;  // a beacon moved the own position
        QVERIFY(HostFingerprint(r) != beat);
        QCOMPARE(HostFingerprint(RegionView{mem_.data(), 8}), uint64_t(0));
    }

    // A timeline of looks a second apart: (fingerprint, activity) and the change expected.
    void timeline_data() {
        QTest::addColumn<QString>("looks");  // "f,a" per second; f fingerprint, a 0/1
        QTest::addColumn<QString>("changes");
        QTest::addColumn<int>("silentAfterS");
        QTest::newRow("steady host never silent") << "1,0 2,0 3,0 4,0 5,0" << "-----" << 2;
        QTest::newRow("silent after 2 s, back on a new fingerprint")
            << "1,0 1,0 1,0 1,0 2,0 2,0" << "--S-B-" << 2;
        QTest::newRow("stations changing keep it live") << "1,0 1,1 1,1 1,1 1,0 1,0 1,0"
                                                        << "-----S-" << 2;
        QTest::newRow("back on activity alone") << "1,0 1,0 1,0 1,1" << "--SB" << 2;
        QTest::newRow("said once while silent") << "1,0 1,0 1,0 1,0 1,0" << "--S--" << 2;
    }
    void timeline() {
        QFETCH(QString, looks);
        QFETCH(QString, changes);
        QFETCH(int, silentAfterS);
        HostPulse pulse;
        pulse.silentAfterMs = silentAfterS * 1000;
        QString got;
        int64_t now = 1000000;
        for (const QString &look : looks.split(' ')) {
            const QStringList f = look.split(',');
            const Change c = pulse.Observe(f[0].toULongLong(), f[1] == "1", now);
            got += c == Change::kWentSilent ? 'S' : c == Change::kCameBack ? 'B' : '-';
            now += 1000;
        }
        QCOMPARE(got, changes);
    }
};

QTEST_GUILESS_MAIN(TestHostPulse)
#include "test_host_pulse.moc"
