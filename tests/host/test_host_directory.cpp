// The rules that find the host directory from the host's two values.
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "host/attach.h"
#include "platform/host_directory_values.h"

// Checks the way to the host directory in three parts: the choice between two optional values, the
// replacing of %NAME% references, and the reading of the values from a settings file. The first
// two are tables, where a _data slot fills the rows and the slot of the same name runs once for
// each. Environment variables are set inside the tests and stay set for the rest of the process.
class TestHostDirectory : public QObject {
    Q_OBJECT

private slots:
    void rules_data() {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QVariant>("kvn");
        QTest::addColumn<QVariant>("config");
        QTest::addColumn<QString>("expected");
        // An invalid QVariant means the value is absent, so rules() leaves that optional unset. An
        // empty string is a valid QVariant and arrives as a value that is present but empty.
        const QVariant none;
        QTest::newRow("key missing") << false << QVariant("C:/x") << none << "/";
        QTest::newRow("no values") << true << none << none << "/";
        QTest::newRow("KVN Directory taken") << true << QVariant("/opt/kvn") << QVariant("/etc/kvn") << "/opt/kvn/";
        QTest::newRow("two double quotes fall through") << true << QVariant("\"\"") << QVariant("/etc/kvn") << "/etc/kvn/";
        QTest::newRow("empty falls through") << true << QVariant("") << QVariant("/etc/kvn") << "/etc/kvn/";
        // Only the exact pair of quotes counts as no value. A single quote with a letter after it
        // is used as it stands.
        QTest::newRow("quote and letter is a value") << true << QVariant("\"a") << QVariant("/etc/kvn") << "\"a/";
        QTest::newRow("config with two quotes gives root") << true << none << QVariant("\"\"") << "/";
        QTest::newRow("trailing separator stays") << true << QVariant("C:\\KVN\\") << none << "C:\\KVN\\/";
        QTest::newRow("environment reference") << true << QVariant("%VZ_TEST_HOME%\\kvn") << none << "/home/t\\kvn/";
        QTest::newRow("unknown reference stays") << true << QVariant("%VZ_NOPE%/kvn") << none << "%VZ_NOPE%/kvn/";
    }
    void rules() {
        QFETCH(bool, opened);
        QFETCH(QVariant, kvn);
        QFETCH(QVariant, config);
        QFETCH(QString, expected);
        qputenv("VZ_TEST_HOME", "/home/t");
        HostDirectoryValues v;
        v.keyOpened = opened;
        if (kvn.isValid()) v.kvnDirectory = kvn.toString().toStdString();
        if (config.isValid()) v.configFileLocation = config.toString().toStdString();
        QCOMPARE(QString::fromStdString(HostDirectoryFrom(v, ExpandEnvironmentReferences)), expected);
    }

    void expansion_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("two references") << "%A1%-%B1%" << "one-two";
        QTest::newRow("lone percent") << "50%" << "50%";
        // X9 is not set, so "%X9" stays as text and the percent after it is free to open the next
        // reference, %A1%, which gives "one".
        QTest::newRow("unknown then known") << "%X9%A1%" << "%X9one";
        QTest::newRow("empty name leaves a percent") << "%%A1%" << "%one";
        QTest::newRow("cut to 259 bytes") << QString(300, 'a') << QString(259, 'a');
    }
    void expansion() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        qputenv("A1", "one");
        qputenv("B1", "two");
        QCOMPARE(QString::fromStdString(ExpandEnvironmentReferences(in.toStdString())), out);
    }

    // The key file is made, empty, on the first start, and its values are read from it.
    void keyFileCreatedAndRead() {
        QTemporaryDir dir;
        // This must come before the read, because Qt derives the path of the user's settings from
        // it.
        qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
        const QString file = dir.path() + "/Dorwick/KVN32.conf";
        HostDirectoryValues v = ReadHostDirectoryValues();
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(v.keyOpened);
        QVERIFY(!v.kvnDirectory);
        {
            // The block ends the QSettings object, whose destructor writes the two values out
            // before they are read again below.
            QSettings s(file, QSettings::IniFormat);
            s.setValue("KVN Directory", "\"\"");
            s.setValue("Config File Location", "/srv/kvn");
        }
        v = ReadHostDirectoryValues();
        QCOMPARE(QString::fromStdString(HostDirectoryFrom(v, ExpandEnvironmentReferences)), QString("/srv/kvn/"));
    }
};

QTEST_APPLESS_MAIN(TestHostDirectory)
#include "test_host_directory.moc"
