// The place check of the attach, which Windows code relies on: asked for, a view that is not
// at the region's base is refused with its message and nothing of it is kept.
#include <sys/mman.h>

#include <QRegularExpression>
#include <QtTest>

#include "host/attach_core.h"
#include "tests/support/region_fixture.h"

static QStringList g_reported;
static void Record(const char *text) {
    g_reported << QString::fromLocal8Bit(text);
}

static void *const kBase = reinterpret_cast<void *>(uintptr_t(kRegionBase));

class TestAttachPlace : public QObject {
    Q_OBJECT

private slots:
    void viewElsewhereIsRefused() {
        RegionFixture region(4, 4, "VZ8PLC-1");
        // Something else of this process already lies at the base.
        void *occupant =
            mmap(kBase, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        QCOMPARE(occupant, kBase);
        g_reported.clear();
        AttachOptions options;
        options.waitMs = 1;
        options.viewAtBase = true;
        std::string own;
        const bool attached = AttachRegionWith(Record, options, &own);
        munmap(occupant, 4096);
        QVERIFY(!attached);
        QCOMPARE(g_reported.size(), 1);
        const QRegularExpressionMatch m =
            QRegularExpression("^File is mapped in Wrong Place 0x([0-9a-f]+) 43000000\\.\\n$")
                .match(g_reported[0]);
        QVERIFY2(m.hasMatch(), qPrintable(g_reported[0]));
        QVERIFY(m.captured(1).toULongLong(nullptr, 16) != kRegionBase);
        QCOMPARE(g_region.base, static_cast<uint8_t *>(nullptr));
        QVERIFY(own.empty());
    }

    void viewAtTheBaseIsTaken() {
        RegionFixture region(4, 4, "VZ8PLC-2");
        g_reported.clear();
        AttachOptions options;
        options.waitMs = 1;
        options.viewAtBase = true;
        std::string own;
        QVERIFY(AttachRegionWith(Record, options, &own));
        QCOMPARE(g_reported, QStringList());
        QCOMPARE(static_cast<void *>(g_region.base), kBase);
        QCOMPARE(QByteArray::fromStdString(own), QByteArray("VZ8PLC-2"));
    }
};

QTEST_GUILESS_MAIN(TestAttachPlace)
#include "test_attach_place.moc"
