// The client's attach against what a host may leave in place: nothing, a region of another
// layout version, or a region that claims more bytes than its object holds.
#include <fcntl.h>
#include <sys/mman.h>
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
};

QTEST_GUILESS_MAIN(TestKvn32Attach)
#include "test_kvn32_attach.moc"
