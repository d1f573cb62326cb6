// The messages window end to end: the real main window attached to a running kvn32-host,
// messages sent through the real host library, the host's sent list shown with its numbers
// and states, and the clear requests acted on by the host.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/vozedidaz.h"
#include "host/attach.h"
#include "host/region.h"
#include "messages/messages.h"
#include "messages/messages_window.h"

// Drives the client's real main window against a host running in a process of its own, the two
// meeting in one shared memory region. initTestCase puts the names both sides need into the
// environment, starts the host, waits for its ready line and only then builds the main window. The
// slots act through the widgets a user would touch and read the outcome from the table cells, from
// the request bytes in the region header and from the host's request log. They run in the order
// they are declared and build on one another: the Clear TX slot needs rows that the sending slots
// left behind. Since the host works in its own time, waits for its doing poll with a timeout.
static const char kCall[] = "N0CALL-9";

// A missing item reads as an empty string, so a cell never filled and one holding an empty text
// look alike here.
static QString Cell(QTableWidget *table, int row, int column) {
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// The filled rows of a table as lines of their cell texts joined by '|'.
static QStringList FilledRows(QTableWidget *table) {
    QStringList rows;
    // Stops at the first row without an item in column 0, which leaves out the empty row at the
    // end: 2 messages and that row give 2 lines.
    for (int r = 0; r < table->rowCount() && table->item(r, 0); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << Cell(table, r, c);
        rows << cells.join('|');
    }
    return rows;
}

class TestMessagesHost : public QObject {
    Q_OBJECT

    QTemporaryDir dir_{QDir::tempPath() + "/vz-messages-host-XXXXXX"};
    // Declared after dir_ and so destroyed before it: the process object is gone by the time the
    // directory the host writes to is removed.
    QProcess host_;
    QByteArray output_;
    QByteArray regionName_;
    QString logPath_;
    VoZEDIDAZ *main_ = nullptr;

    messageDialog *window() { return g_messages.window; }
    // The host writes to this header as well, so a byte can change between two reads of a test.
    SharedRegionHeader *header() { return RegionHeader(g_region); }

    // For each entry of the menu bar looks at the entry itself, then at the items of its menu, one
    // level deep. The text must match exactly, '&' included; no match gives null.
    QAction *menuAction(const QString &text) {
        for (QAction *a : main_->menuBar()->actions()) {
            if (a->text() == text)
                return a;
            if (a->menu())
                for (QAction *item : a->menu()->actions())
                    if (item->text() == text)
                        return item;
        }
        return nullptr;
    }
    // Reads the whole log anew at each call. While the file does not exist the list is empty, so a
    // polling check just tries again.
    QStringList logLines() {
        QFile f(logPath_);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // A station of the host's list other than the own one: an addressee that answers.
    QByteArray otherStation() {
        QByteArray found;
        // The callback gives true as long as nothing was found. With no suitable station the
        // result stays empty, which the callers check before they send.
        WalkStations(g_region, [&](StationRecord *s) {
            const QByteArray call = FieldBytes(s->callsign);
            if (call != kCall && !call.isEmpty())
                found = call;
            return found.isEmpty();
        });
        return found;
    }
    void send(const QString &to, const QString &text) {
        window()->toBox->setEditText(to);
        window()->textLine->setFocus();
        QTest::keyClicks(window()->textLine, text);
        QTest::keyClick(window()->textLine, Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        regionName_ = "/vz-messages-host-" + QByteArray::number(getpid());
        logPath_ = dir_.filePath("requests.log");
        // This process and the host share the names and the configuration home.
        qputenv("VZ_REGION_NAME", regionName_);
        qputenv("VZ_KVN32_SOCKET", QFile::encodeName(dir_.filePath("kvn32.sock")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
        qputenv("VZ_ERRORBOX_LOG", QFile::encodeName(dir_.filePath("errors.log")));
        // The host is started after this and inherits the directory, so relative file names of
        // both processes end up in the temporary one.
        QVERIFY(QDir::setCurrent(dir_.path()));

        connect(&host_, &QProcess::readyReadStandardOutput,
                [this] { output_ += host_.readAllStandardOutput(); });
        host_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host_.start(qEnvironmentVariable("VZ_KVN32_HOST"),
                    {"--dir", dir_.filePath("host"), "--write-config", "--log", logPath_, "--call",
                     kCall, "--scenario", "demo", "--seed", "11"});
        QVERIFY(host_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output_.contains("kvn32-host ready"), 60000);

        main_ = new VoZEDIDAZ;
        QCOMPARE(ownCall, QByteArray(kCall));
        main_->show();
    }
    void cleanupTestCase() {
        // Runs after a failed initTestCase too, when main_ may still be null and the host may
        // never have started.
        if (main_)
            main_->close();
        delete main_;
        if (host_.state() != QProcess::NotRunning) {
            host_.terminate();
            if (!host_.waitForFinished(10000))
                host_.kill();
            host_.waitForFinished();
        }
        // The name of a shared memory object outlives the processes that used it until it is
        // unlinked.
        shm_unlink(regionName_.constData());
    }

    void clearRxEmptiesTheTableOnceTheHostActed() {
        menuAction("&Messages")->trigger();
        QVERIFY(window());
        // Every received message, numbered or not.
        if (window()->onlySequenced->isChecked())
            window()->onlySequenced->click();
        QTRY_VERIFY(FilledRows(window()->receivedTable).size() > 0);
        const QStringList before = FilledRows(window()->receivedTable);

        QTest::mouseClick(window()->clearRxButton, Qt::LeftButton);
        // The click only raises the request byte. The rows must still stand right after it,
        // because emptying the list is the host's part.
        QCOMPARE(int(header()->clearReceived), 1);
        QCOMPARE(FilledRows(window()->receivedTable), before);

        // The host empties its list, resets the request and raises messagesChanged; the tick
        // then shows the emptied list. A message the scenario adds meanwhile is a new row.
        QTRY_COMPARE_WITH_TIMEOUT(int(header()->clearReceived), 0, 10000);
        // The macro evaluates the lambda again at each try. It asks that no old row is left
        // instead of asking for an empty table, which a newly added row would spoil.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QStringList now = FilledRows(window()->receivedTable);
                for (const QString &row : before)
                    if (now.contains(row))
                        return false;
                return true;
            }(),
            10000);
    }

    void sentMessagesShowNumberAndState() {
        if (!window() || !g_messages.messagesWindowOpen)
            menuAction("&Messages")->trigger();
        const QByteArray to = otherStation();
        QVERIFY(!to.isEmpty());
        const QStringList texts = {"first from the client", "second", "third"};
        for (const QString &text : texts)
            send(QString::fromLatin1(to).toLower(), text);
        QCOMPARE(window()->textLine->text(), QString());
        QVERIFY(addresseeList.contains(QString::fromLatin1(to)));

        QTableWidget *sent = window()->sentTable;
        QTRY_COMPARE_WITH_TIMEOUT(FilledRows(sent).size(), texts.size(), 10000);
        QStringList numbers;
        for (int r = 0; r < texts.size(); ++r) {
            QCOMPARE(Cell(sent, r, 0), QString::fromLatin1(to).leftJustified(9, ' '));
            QCOMPARE(Cell(sent, r, 3), texts[r]);
            QVERIFY(!Cell(sent, r, 1).isEmpty());
            QVERIFY(!numbers.contains(Cell(sent, r, 1)));
            numbers << Cell(sent, r, 1);
            // "A" is an acknowledged message, a number of 1 or more one still under way. Other
            // texts, such as "F", give 0 from toInt() and fail.
            const QString state = Cell(sent, r, 2);
            QVERIFY2(state == "A" || state.toInt() >= 1, qPrintable(state));
        }
        QVERIFY(logLines().contains("MSG to=" + QString::fromLatin1(to) + " text=second"));

        // The station answers: an acknowledgement comes within seconds and shows as "A".
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // One acknowledged row is enough; which of the three is answered first is left
                // open.
                for (int r = 0; r < texts.size(); ++r)
                    if (Cell(sent, r, 2) == "A")
                        return true;
                return false;
            }(),
            30000);
    }

    // What the sent table shows is what went to the host whole: a text APRS can carry in
    // full, never one the host would have cut.
    void sentTableShowsWhatWasSent() {
        if (!window() || !g_messages.messagesWindowOpen)
            menuAction("&Messages")->trigger();
        const QByteArray to = otherStation();
        QVERIFY(!to.isEmpty());
        QTableWidget *sent = window()->sentTable;
        QTRY_VERIFY(FilledRows(sent).size() > 0);  // the messages of the test before
        // Also the index of the next row, as the host appends: with 3 rows before, the new message
        // is row 3.
        const int before = FilledRows(sent).size();

        const QString longest = QString("67 characters ").leftJustified(67, 'x');
        const QString tooLong = QString("103 characters ").leftJustified(103, 'y');
        send(QString::fromLatin1(to), tooLong);
        QCOMPARE(window()->textLine->text(), tooLong);  // refused and kept
        window()->textLine->clear();
        send(QString::fromLatin1(to), longest);
        QCOMPARE(window()->textLine->text(), QString());

        QTRY_COMPARE_WITH_TIMEOUT(FilledRows(sent).size(), before + 1, 10000);
        QCOMPARE(Cell(sent, before, 3), longest);
        QVERIFY(logLines().contains("MSG to=" + QString::fromLatin1(to) + " text=" + longest));
        // Searches for the beginning of the refused text, so that a shortened form of it would be
        // found as well.
        for (const QString &line : logLines())
            QVERIFY2(!line.contains("103 characters"), qPrintable(line));
        QFile errors(dir_.filePath("errors.log"));
        QVERIFY(errors.open(QIODevice::ReadOnly));
        QVERIFY(errors.readAll().contains("APRS carries at most 67"));
    }

    void clearTxEmptiesTheSentTable() {
        QTableWidget *sent = window()->sentTable;
        QTRY_VERIFY(FilledRows(sent).size() > 0);
        QTest::mouseClick(window()->clearTxButton, Qt::LeftButton);
        QCOMPARE(int(header()->clearSent), 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(header()->clearSent), 0, 10000);
        // An emptied table keeps one row without items, hence 1 and not 0.
        QTRY_COMPARE_WITH_TIMEOUT(sent->rowCount(), 1, 10000);
        QVERIFY(!sent->item(0, 0));
    }

    void beaconsReachTheHost() {
        menuAction("Send Beacons")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(logLines().contains("BEACON"), 10000);
    }
};

QTEST_MAIN(TestMessagesHost)
#include "test_messages_host.moc"
