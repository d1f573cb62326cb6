// kvn32-host end to end: the real process creates its region, the client's own attach reads
// it, and requests through the real host library show up in the region and the host's log.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "host/attach.h"
#include "host/kvn32_api.h"
#include "host/region.h"

namespace {

// Collects what the attach reports through Record; clientAttaches clears it first and expects it
// to be still empty after a successful attach.
QString g_reported;
void Record(const char *text) {
    g_reported += QString::fromLocal8Bit(text);
}

const char kCall[] = "VZ0TST-9";
// Both coordinates have six significant digits, the default precision of QString::number, so
// 48.2082 reaches the host's command line as "48.2082" with nothing rounded off. A seventh digit
// would be lost there.
constexpr double kLatitude = 48.2082;
constexpr double kLongitude = 16.3738;

// Reads through g_region, so clientAttaches must have succeeded first. Returns null when no
// callsign matches; the pointer leads into the shared region and shows the host's later writes.
StationRecord *FindStation(const char *call) {
    StationRecord *found = nullptr;
    WalkStations(g_region, [&](StationRecord *s) {
        if (FieldEquals(s->callsign, QByteArray(call)))
            found = s;
        // True asks the walk to go on, so it ends at the first match.
        return !found;
    });
    return found;
}

// Follows the list from sentHead in link order, which puts the newest message last. The records
// stay in the shared region and are not copied.
QList<MessageRecord *> SentList() {
    QList<MessageRecord *> out;
    WalkMessages(g_region, RegionHeader(g_region)->sentHead, [&](MessageRecord *m) {
        out << m;
        return true;
    });
    return out;
}

}  // namespace

// The slots share one host process and one region and run in the order they are declared.
// initTestCase starts the host, clientAttaches maps g_region for the slots after it, the clear
// test needs the messages sent before it, and terminationCleansUp has to come after whatever needs
// a running host.
class TestKvn32Host : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/kvn32-host-XXXXXX"};
    QProcess host_;
    // Grows while the event loop runs, which the QTRY macros see to; a plain QCOMPARE does not
    // wait for more output.
    QByteArray output_;
    QByteArray regionName_;
    QString socket_;
    QString hostDir_;
    QString logPath_;

    // Reads the whole log anew on each call and gives an empty list while the file cannot be
    // opened, so a QTRY check can simply try again. Latin-1 turns each byte into one character, so
    // no byte is lost in decoding.
    QStringList LogLines() {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    SharedRegionHeader *Header() { return RegionHeader(g_region); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // The process id keeps test runs in parallel from sharing a region.
        regionName_ = "/vz-kvn32-host-test-" + QByteArray::number(getpid());
        socket_ = dir_.filePath("kvn32.sock");
        hostDir_ = dir_.filePath("host dir");
        logPath_ = dir_.filePath("requests.log");
        // This process and the host share the names and the configuration home.
        qputenv("VZ_REGION_NAME", regionName_);
        // Set before the host starts, because a child process gets its environment at the start
        // and would not see a later change.
        qputenv("VZ_KVN32_SOCKET", QFile::encodeName(socket_));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));

        connect(&host_, &QProcess::readyReadStandardOutput,
                [this] { output_ += host_.readAllStandardOutput(); });
        // The host's error output goes straight to the test's own, so the reason for a failed
        // start can be read there.
        host_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A slow scenario clock: the opening state is there, nothing new arrives meanwhile.
        host_.start(KVN32_HOST_BIN,
                    {"--dir", hostDir_, "--write-config", "--log", logPath_, "--call", kCall,
                     "--lat", QString::number(kLatitude), "--lon", QString::number(kLongitude),
                     "--scenario", "demo", "--speed", "0.001", "--seed", "7"});
        QVERIFY(host_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output_.contains("kvn32-host ready"), 60000);
        // No argument named the region or the socket, so this line shows that the host took both
        // from the environment.
        QVERIFY(
            output_.contains("region=" + regionName_ + " socket=" + QFile::encodeName(socket_)));
    }

    void clientAttaches() {
        g_reported.clear();
        QVERIFY(AttachRegion(Record, 10));
        QCOMPARE(g_reported, QString());
        QCOMPARE(ownCall, QByteArray(kCall));
        double lat = 0, lon = 0;
        OwnPosition(&lat, &lon);
        QCOMPARE(lat, kLatitude);
        QCOMPARE(lon, kLongitude);
        StationRecord *own = FindStation(kCall);
        QVERIFY(own);
        QCOMPARE(own->latitude, kLatitude);
        QCOMPARE(own->longitude, kLongitude);
        // The callback never stops the walk, so the result counts the whole station list, the own
        // station included.
        QVERIFY(WalkStations(g_region, [](StationRecord *) { return true; }) > 20);
        // The received row of clearRequestsAreHonoured needs this list to hold something.
        QVERIFY(Header()->receivedHead != 0);
    }

    void regionIsTheOwnersOnly() {
        struct stat st;
        QCOMPARE(stat(("/dev/shm" + regionName_).constData(), &st), 0);
        // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void hostDirectoryIsConfigured() {
        QSettings key(QSettings::NativeFormat, QSettings::UserScope, "Dorwick", "KVN32");
        // Shows that the settings come from the temporary configuration home and not from the real
        // one of the user running the test.
        QCOMPARE(key.fileName(), dir_.filePath("config/Dorwick/KVN32.conf"));
        QCOMPARE(key.value("KVN Directory").toString(), QDir(hostDir_).absolutePath());
        const QImage sheet(hostDir_ + "/VUVERER/Symbols.png");
        // That is 336 by 252 pixels. An image that could not be loaded has size 0 by 0 and fails
        // here too.
        QCOMPARE(sheet.size(), QSize(16 * 21, 12 * 21));
    }

    void messageJoinsTheSentList() {
        // Zeroed first, so that the 1 found below must come from this message.
        Header()->messagesChanged = 0;
        QCOMPARE(APISendAPRSMessage("hello\nMSG to=VZ9ZZ text=smuggled", "VZ1AB-9"), 0);
        // The host works in another process, so its change to the region is polled for. One entry
        // also means that the list was empty before.
        QTRY_COMPARE(SentList().size(), 1);
        MessageRecord *m = SentList().first();
        QCOMPARE(FieldBytes(m->number), QByteArray("1"));
        // The field is compared raw: seven characters of callsign and two blanks fill its nine
        // bytes.
        QCOMPARE(QByteArray(m->to, 9), QByteArray("VZ1AB-9  "));
        QCOMPARE(FieldBytes(m->from), QByteArray(kCall));
        QCOMPARE(FieldBytes(m->text), QByteArray("hello\nMSG to=VZ9ZZ text=smuggled"));
        QVERIFY(m->retries >= 1);
        QCOMPARE(int(Header()->messagesChanged), 1);
        QTRY_VERIFY(
            LogLines().contains("MSG to=VZ1AB-9 text=hello\\x0aMSG to=VZ9ZZ text=smuggled"));
        // The filter counts lines, not matches: the escaped text holds a second "MSG " but stays
        // on one line. A raw newline in the log would have made it two.
        QCOMPARE(LogLines().filter("MSG ").size(), 1);
        QTRY_VERIFY(output_.contains("MSG to=VZ1AB-9 text=hello\\x0aMSG"));

        QCOMPARE(APISendAPRSMessage("second", "VZ2CK-9"), 0);
        QTRY_COMPARE(SentList().size(), 2);
        QCOMPARE(FieldBytes(SentList().last()->number), QByteArray("2"));
    }

    void serverCommandIsLogged() {
        const int sent = SentList().size();
        QCOMPARE(APISendAPRSMessage("filter m/50", "SERVER"), 0);
        // Waiting for the log line first gives the host time to act, so the unchanged count below
        // means something.
        QTRY_VERIFY(LogLines().contains("SERVER filter m/50"));
        QCOMPARE(SentList().size(), sent);
    }

    void beaconRefreshesTheOwnStation() {
        StationRecord *own = FindStation(kCall);
        QVERIFY(own);
        own->changed = 0;  // as the client does after drawing it
        // The slot the next track point goes into. The beacon fills it and moves the index on by
        // one, from kTrackSlots - 1 back to 0.
        const int index = own->trackIndex;
        const int32_t heard = own->lastHeard;
        QCOMPARE(APISendBeacon(), 0);
        QTRY_COMPARE(own->changed, 1);
        QCOMPARE(own->trackIndex, (index + 1) % kTrackSlots);
        // Equal is allowed, as the time may not have moved on since the station was last heard.
        QVERIFY(own->lastHeard >= heard);
        QCOMPARE(own->trackLat[index], kLatitude);
        QTRY_VERIFY(LogLines().contains("BEACON"));
    }

    void clearRequestsAreHonoured_data() {
        QTest::addColumn<bool>("sent");
        QTest::newRow("received") << false;
        QTest::newRow("sent") << true;
    }
    void clearRequestsAreHonoured() {
        QFETCH(bool, sent);
        SharedRegionHeader *h = Header();
        // Both lambdas read the shared header afresh at each call, so the QTRY checks see the
        // host's writes.
        auto head = [&] { return sent ? h->sentHead : h->receivedHead; };
        auto request = [&] { return int(sent ? h->clearSent : h->clearReceived); };
        QVERIFY(head() != 0);
        // The received row runs first, so in the sent row this is already 0 and the check below
        // shows that the list stays empty.
        const uint32_t otherBefore = sent ? h->receivedHead : h->sentHead;
        h->messagesChanged = 0;
        if (sent)
            h->clearSent = 1;
        else
            h->clearReceived = 1;
        QTRY_COMPARE(head(), 0u);
        QTRY_COMPARE(request(), 0);
        QCOMPARE(int(h->messagesChanged), 1);
        QCOMPARE(sent ? h->receivedHead : h->sentHead, otherBefore);
    }

    // Another user made an object under the region's name first: the host cannot remove it
    // (the directory is sticky) and says so, instead of leading clients to it. Run for real
    // as another user, which needs root and setpriv.
    void objectOfAnotherUserStopsTheHost() {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (geteuid() != 0 || setpriv.isEmpty())
            QSKIP("running the host as another user needs root and setpriv");
        // A name of its own, so the region of the host already running is not disturbed.
        const QByteArray name = regionName_ + "-squatted";
        const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
        QVERIFY(fd >= 0);
        // The umask cuts the mode given to shm_open, for example 0666 to 0644 under umask 022;
        // fchmod is not subject to it.
        QCOMPARE(fchmod(fd, 0666), 0);
        QCOMPARE(ftruncate(fd, 4096), 0);
        close(fd);
        QTemporaryDir open(QDir::tempPath() + "/kvn32-other-XXXXXX");
        QVERIFY(open.isValid());
        // QTemporaryDir gives access to its owner alone, but user 65534 must create its files in
        // here.
        QCOMPARE(chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", open.path());
        env.insert("XDG_CONFIG_HOME", open.filePath("config"));
        other.setProcessEnvironment(env);
        // The inherited environment still names the running host's region and socket, so the
        // arguments name others.
        other.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", KVN32_HOST_BIN,
                              "--region-name", QString::fromLatin1(name), "--socket",
                              open.filePath("kvn32.sock"), "--dir", open.filePath("host"),
                              "--scenario", "none"});
        QVERIFY(other.waitForFinished(60000));
        const QByteArray said = other.readAllStandardError();
        // Removed before the checks, because a failed check leaves the slot at once and the object
        // would stay behind.
        shm_unlink(name.constData());
        QCOMPARE(other.exitCode(), 1);
        QVERIFY2(said.contains("shared memory " + name + " belongs to another user; not using it"),
                 said.constData());
    }

    void terminationCleansUp() {
        // On Unix this sends SIGTERM. A host that died of the signal would count as crashed, so a
        // normal exit with code 0 shows that it handled the request and shut down itself.
        host_.terminate();
        QVERIFY(host_.waitForFinished(20000));
        QCOMPARE(host_.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host_.exitCode(), 0);
        QVERIFY(!QFile::exists("/dev/shm" + regionName_));
        QVERIFY(!QFile::exists(socket_));
        // With the host gone the library gives up.
        QCOMPARE(APISendBeacon(), -1);
    }

    void cleanupTestCase() {
        if (host_.state() != QProcess::NotRunning) {
            // Reached when an earlier failure left the host running. A killed host cannot tidy up,
            // hence the shm_unlink below, which merely fails if the name is already gone.
            host_.kill();
            host_.waitForFinished();
        }
        shm_unlink(regionName_.constData());
    }
};

QTEST_GUILESS_MAIN(TestKvn32Host)
#include "test_kvn32_host.moc"
