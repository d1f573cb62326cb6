// The client's attach against what a host may leave in place: nothing, a region of another
// layout version, a region that claims more bytes than its object holds, an object not sized
// yet, and an object that another user made or may write.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "host/attach.h"
#include "kvn32/host_region.h"
#include "kvn32/region_writer.h"

namespace {

QString g_reported;
void Record(const char *text) {
    g_reported += QString::fromLocal8Bit(text);
}

const QString kSizeMessage =
    "Could not get size of Mapping object\n\nis APRS configured in KVN32.cfg?";

// A host that sizes and lays out its object only after the client's second attempt.
QByteArray g_lateName;
int g_pauses = 0;
void SizeOnSecondPause(int) {
    if (++g_pauses != 2)
        return;
    const int fd = shm_open(g_lateName.constData(), O_RDWR, 0);
    const size_t size = RegionWriter::SizeFor(4, 4);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
        abort();
    void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mem == MAP_FAILED)
        abort();
    RegionWriter writer(mem, size, 4, 4);
    writer.SetOwnStation("VZ0LAT-7", 1, 2);
    munmap(mem, size);
}
void NoPause(int) {
    ++g_pauses;
}

}  // namespace

class TestKvn32Attach : public QObject {
    Q_OBJECT

    int case_ = 0;
    QByteArray name_;

    bool ObjectExists() const { return QFile::exists("/dev/shm" + name_); }

private slots:
    void init() {
        // A name of this process and case alone, so that runs in parallel never meet.
        name_ =
            "/vz-kvn32-attach-" + QByteArray::number(getpid()) + "-" + QByteArray::number(++case_);
        qputenv("VZ_REGION_NAME", name_);
        g_reported.clear();
    }
    void cleanup() { shm_unlink(name_.constData()); }

    void noHostLeavesNothingBehind() {
        QVERIFY(!AttachRegion(Record, 10));
        QCOMPARE(g_reported, kSizeMessage);
        QVERIFY(!ObjectExists());
    }

    void otherLayoutVersionIsRefused_data() {
        QTest::addColumn<int>("version");
        QTest::newRow("version 2") << 2;
        QTest::newRow("version 0") << 0;
        QTest::newRow("version 255") << 255;
    }
    void otherLayoutVersionIsRefused() {
        QFETCH(int, version);
        HostRegion region;
        std::string error;
        const size_t size = RegionWriter::SizeFor(4, 4);
        QVERIFY2(CreateHostRegion(name_.toStdString(), size, &region, &error), error.c_str());
        RegionWriter writer(region.memory, region.size, 4, 4);
        writer.SetOwnStation("VZ0TST-9", 1, 2);
        writer.header()->version = uint8_t(version);
        QVERIFY(!AttachRegion(Record, 10));
        QCOMPARE(g_reported, QString("Version Mismatch with kvn32.dll"));
        // The host's region is left as it was.
        QVERIFY(ObjectExists());
        QCOMPARE(int(writer.header()->version), version);
        DestroyHostRegion(&region);
    }

    void regionLargerThanItsObjectIsRefused_data() {
        QTest::addColumn<qint64>("objectBytes");
        QTest::addColumn<qint64>("claimed");
        QTest::newRow("one byte short") << qint64(8192) << qint64(8193);
        QTest::newRow("a megabyte claimed") << qint64(4096) << qint64(1 << 20);
        QTest::newRow("the largest size") << qint64(4096) << qint64(INT32_MAX);
        QTest::newRow("header and area only") << qint64(1024) << qint64(1025);
    }
    void regionLargerThanItsObjectIsRefused() {
        QFETCH(qint64, objectBytes);
        QFETCH(qint64, claimed);
        const int fd = shm_open(name_.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(ftruncate(fd, off_t(objectBytes)), 0);
        void *mem = mmap(nullptr, size_t(objectBytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        QVERIFY(mem != MAP_FAILED);
        auto *h = static_cast<SharedRegionHeader *>(mem);
        h->version = 1;
        h->regionSize = int32_t(claimed);
        QVERIFY(!AttachRegion(Record, 10));
        QCOMPARE(g_reported, kSizeMessage);
        QVERIFY(ObjectExists());
        munmap(mem, size_t(objectBytes));
    }

    // The host has created its object and not sized it yet: not set up, so the attempts go on.
    void objectOfNoBytesIsWaitedFor_data() {
        QTest::addColumn<bool>("hostSizesIt");
        QTest::newRow("sized after the second attempt") << true;
        QTest::newRow("never sized") << false;
    }
    void objectOfNoBytesIsWaitedFor() {
        QFETCH(bool, hostSizesIt);
        const int fd = shm_open(name_.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        close(fd);
        g_lateName = name_;
        g_pauses = 0;
        AttachOptions options;
        options.pause = hostSizesIt ? SizeOnSecondPause : NoPause;
        std::string own;
        QCOMPARE(AttachRegionWith(Record, options, &own), hostSizesIt);
        if (hostSizesIt) {
            QCOMPARE(g_reported, QString());
            QCOMPARE(QString::fromStdString(own), QString("VZ0LAT-7"));
            QCOMPARE(g_pauses, 2);
        } else {
            QCOMPARE(g_reported, kSizeMessage);
            QCOMPARE(g_pauses, 5);
        }
        QVERIFY(ObjectExists());  // the host's object, not the client's to remove
    }

    // An object under the region's name that another user made, or that others may write, is
    // not the host's: the client refuses it before reading a byte. As root the object is
    // given to another user for real; the expected user can also be named for the check.
    void objectOfAnotherUserIsRefused_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("chownTo");      // -1: left as made
        QTest::addColumn<int>("expectedUid");  // -1: this process's user
        QTest::addColumn<bool>("refused");
        const int other = int(getuid()) + 1000;
        QTest::newRow("own, 0600") << 0600 << -1 << -1 << false;
        QTest::newRow("own, 0644") << 0644 << -1 << -1 << false;
        QTest::newRow("own, 0666") << 0666 << -1 << -1 << true;
        QTest::newRow("own, 0620") << 0620 << -1 << -1 << true;
        QTest::newRow("another user's, 0666") << 0666 << 65534 << -1 << true;
        QTest::newRow("another user's, 0600") << 0600 << 65534 << -1 << true;
        QTest::newRow("expected user differs") << 0600 << -1 << other << true;
    }
    void objectOfAnotherUserIsRefused() {
        QFETCH(int, mode);
        QFETCH(int, chownTo);
        QFETCH(int, expectedUid);
        QFETCH(bool, refused);
        HostRegion region;
        std::string error;
        QVERIFY2(CreateHostRegion(name_.toStdString(), RegionWriter::SizeFor(4, 4), &region,
                                  &error),
                 error.c_str());
        RegionWriter writer(region.memory, region.size, 4, 4);
        writer.SetOwnStation("VZ0TST-9", 1, 2);
        writer.header()->messagesChanged = 0;
        const int fd = shm_open(name_.constData(), O_RDWR, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(fchmod(fd, mode_t(mode)), 0);
        if (chownTo >= 0 && fchown(fd, uid_t(chownTo), gid_t(chownTo)) != 0) {
            close(fd);
            DestroyHostRegion(&region);
            QSKIP("giving the object to another user needs root");
        }
        close(fd);
        AttachOptions options;
        options.pause = NoPause;
        options.ownerUid = expectedUid;
        std::string own;
        QCOMPARE(AttachRegionWith(Record, options, &own), !refused);
        if (refused) {
            const unsigned owner = chownTo >= 0 ? unsigned(chownTo) : unsigned(getuid());
            QCOMPARE(g_reported,
                     QString::asprintf(
                         "The shared region belongs to another user (uid %u, mode %03o).\n",
                         owner, unsigned(mode)));
            QCOMPARE(int(writer.header()->messagesChanged), 0);  // not touched
        } else {
            QCOMPARE(int(writer.header()->messagesChanged), 1);
        }
        QVERIFY(ObjectExists());
        DestroyHostRegion(&region);
    }

    // The attached region asked for in large pages: the bytes stay as the host wrote them, the
    // host's later writes are read through the view, and no page the host never touched is
    // made (a collapse of an extent only partly filled would fill it: more memory).
    void largePagesKeepTheRegionAsItIs() {
        const int stations = 3000;  // about 9.6 MB, half of it written
        HostRegion region;
        std::string error;
        QVERIFY2(CreateHostRegion(name_.toStdString(), RegionWriter::SizeFor(stations, 4),
                                  &region, &error),
                 error.c_str());
        RegionWriter writer(region.memory, region.size, stations, 4);
        writer.SetOwnStation("VZ0TST-9", 1, 2);
        std::vector<StationRecord *> added;
        for (int i = 0; i < stations / 2; ++i) {
            added.push_back(writer.AddStation(QByteArray::number(i).constData()));
            writer.MoveStation(added.back(), 40.0 + i * 0.001, 10.0, 1000 + i);
        }
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t pages = (region.size + page - 1) / page;
        // The pages of no station let go again, as those of a host that never wrote them.
        std::vector<char> used(pages, 0);
        const auto use = [&](const void *from, size_t length) {
            const size_t first = size_t(static_cast<const uint8_t *>(from) -
                                        static_cast<const uint8_t *>(region.memory));
            for (size_t p = first / page; p <= (first + length - 1) / page; ++p)
                used[p] = 1;
        };
        use(region.memory, kStationAreaOffset + sizeof(StationArea));
        for (const StationRecord *s : added)
            use(s, sizeof *s);
        for (size_t p = 0; p < pages; ++p)
            if (!used[p])
                QCOMPARE(madvise(static_cast<uint8_t *>(region.memory) + p * page, page,
                                 MADV_REMOVE),
                         0);
        const auto residency = [&] {
            std::vector<unsigned char> in(pages);
            if (mincore(region.memory, region.size, in.data()) != 0)
                in.clear();
            for (unsigned char &p : in)
                p &= 1;
            return in;
        };
        const std::vector<unsigned char> before = residency();
        QCOMPARE(before.size(), pages);
        const size_t touched = size_t(std::count(before.begin(), before.end(), 1));
        QVERIFY(touched > (2u << 20) / page && touched < pages);  // whole extents and holes
        // What the host wrote, page by page (reading a hole would make its page).
        QByteArray written;
        const uint8_t *bytes = static_cast<const uint8_t *>(region.memory);
        for (size_t p = 0; p < pages; ++p)
            if (before[p])
                written.append(reinterpret_cast<const char *>(bytes + p * page),
                               int(std::min(page, region.size - p * page)));

        AttachOptions options;
        options.pause = NoPause;
        std::string own;
        QVERIFY(AttachRegionWith(Record, options, &own));
        size_t at = 0;
        int steps = 0;
        while (RegionLargePagesStep(&at))
            QVERIFY(++steps < 1000);
        QCOMPARE(at, g_region.size);

        QCOMPARE(residency(), before);
        // The attach raised messagesChanged; the rest is as the host left it.
        writer.header()->messagesChanged = 0;
        QByteArray seen;
        for (size_t p = 0; p < pages; ++p)
            if (before[p])
                seen.append(reinterpret_cast<const char *>(g_region.base + p * page),
                            int(std::min(page, g_region.size - p * page)));
        QCOMPARE(seen.size(), written.size());
        QVERIFY(seen == written);
        writer.MoveStation(added[7], 51.5, -0.1, 5000);
        const StationRecord *mine = reinterpret_cast<const StationRecord *>(
            g_region.base + (reinterpret_cast<uint8_t *>(added[7]) - bytes));
        QCOMPARE(mine->latitude, 51.5);
        QCOMPARE(mine->trackTime[(mine->trackIndex + kTrackSlots - 1) % kTrackSlots], 5000);
        DestroyHostRegion(&region);
    }
};

QTEST_GUILESS_MAIN(TestKvn32Attach)
#include "test_kvn32_attach.moc"
