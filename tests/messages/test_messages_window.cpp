// The messages window on the real main window: its form, filters, refresh of the tables,
// clear requests, addressees and sending. The host library is the recording double.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>
#include <QtTest>
#include <memory>

#include "app/options.h"
#include "app/vozedidaz.h"
#include "host/attach.h"
#include "messages/messages.h"
#include "messages/messages_window.h"
#include "tests/support/fake_host.h"
#include "tests/support/region_fixture.h"

// Texts of the message boxes the compose line would have shown.
static QStringList g_boxes;
// Takes the place of the blocking message box: init() puts it into g_showMessageBox, so a text
// lands in g_boxes and the test runs on without a button to press.
static void RecordBox(const QString &text) {
    g_boxes << text;
}

// Texts of the error boxes shown since the last call: the box writes them to the file that
// VZ_ERRORBOX_LOG names instead of blocking.
static QStringList ErrorBoxes() {
    QFile f(qEnvironmentVariable("VZ_ERRORBOX_LOG"));
    // No file means no error box since the last call, because each successful read removes it.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A line of two dashes separates the texts, and the empty rest behind a final separator is
    // dropped: "a\n--\nb\n--\n" gives {"a", "b"}.
    QStringList texts = QString::fromLocal8Bit(f.readAll()).split("\n--\n", Qt::SkipEmptyParts);
    // Without the removal the next call would report these boxes again. init() relies on this to
    // discard what the test before left.
    f.remove();
    return texts;
}

static QString Cell(QTableWidget *table, int row, int column) {
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

// The texts of a table row (empty strings where there is no item).
static QStringList Row(QTableWidget *table, int row) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << Cell(table, row, c);
    return texts;
}

// Stricter than comparing texts: an item with an empty text makes the row count as filled, a
// difference that Cell() and Row() cannot show.
static bool RowEmpty(QTableWidget *table, int row) {
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->item(row, c))
            return false;
    return true;
}

static QStringList Items(const QComboBox *box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Asks the application for its top-level widgets, since g_messages.window holds only one pointer
// and could not tell that an older window is still on the screen.
static int VisibleMessageWindows() {
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (dynamic_cast<messageDialog *>(w) && w->isVisible())
            ++n;
    return n;
}

// One region and one main window last for the whole class, while init() puts lists, flags and
// options back before each test function and each of its data rows. A test can therefore set
// filters and add records first and open the window afterwards.
class TestMessagesWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Built in initTestCase and not with the class, because the environment has to be set before
    // the region and the main window come into being.
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *main_ = nullptr;

    RegionWriter &writer() { return region_->writer(); }
    SharedRegionHeader *header() { return writer().header(); }
    // Looked up at each call. After a close it still gives the closed window, and after the next
    // opening it gives a new one, so a pointer kept from before a close names the old window.
    messageDialog *window() { return g_messages.window; }

    // "&Messages" of the main window's menu bar.
    void openMessages() {
        // Goes through the menu action, as a user would. QFAIL returns from this helper only; the
        // calling test carries on behind the call.
        for (QAction *a : main_->menuBar()->actions())
            if (a->text() == "&Messages") {
                a->trigger();
                return;
            }
        QFAIL("no &Messages action");
    }
    // A refresh as the tick would run it after the host changed something.
    void hostChangedAndRefresh() {
        // A refresh rebuilds the tables only while the window is open and this flag is set, and
        // lowers the flag when done. Writing a field of a record, such as retries, raises nothing
        // by itself, so the flag has to be set by hand.
        header()->messagesChanged = 1;
        RefreshMessageTables();
    }
    void doubleClick(int row, int column) {
        QTableWidget *t = window()->receivedTable;
        // visualRect() answers in coordinates of the viewport, so the click must go there; sent to
        // the table itself it would be off by the height of the header.
        const QRect cell = t->visualRect(t->model()->index(row, column));
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    void compose(const QString &to, const QString &text) {
        // Emptied first, because keyClicks() adds to what the box already holds. For an empty
        // addressee neither branch below runs and the box stays empty. The message text is set
        // whole, so its spaces and characters arrive unchanged, and Return in the text line does
        // the sending.
        window()->toBox->setEditText(QString());
        // Typed where the test's keyboard has the keys; other characters are put in whole.
        bool ascii = true;
        for (const QChar c : to)
            ascii = ascii && c.unicode() < 128;
        if (!ascii)
            window()->toBox->setEditText(to);
        else if (!to.isEmpty())
            QTest::keyClicks(window()->toBox->lineEdit(), to);
        window()->textLine->setText(text);
        QTest::keyClick(window()->textLine, Qt::Key_Return);
    }

private slots:
    void initTestCase() {
        // The environment comes before the region and the main window, so that the user's own
        // configuration stays out of the test and an error box writes to a file instead of waiting
        // for a click.
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        qputenv("VZ_ERRORBOX_LOG", (dir_.path() + "/errors.log").toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture(8, 600);
        main_ = new VoZEDIDAZ;
        QCOMPARE(ownCall, QByteArray("N0CALL-9"));
    }
    void cleanupTestCase() {
        // The messages window has no parent widget, so it is not among the children deleted with
        // main_ and is closed on its own.
        CloseMessagesWindow();
        // The main window goes first, while the region it works on still exists.
        delete main_;
        delete region_;
    }

    void init() {
        // Has to come before the options are reset: closing a window records its geometry in
        // g_options, and done later it would carry the last test's size into the next one.
        CloseMessagesWindow();
        g_options = Options();
        // These two flags live in g_messages, where the reset of g_options does not reach them.
        g_messages.allSsids = 1;
        g_messages.beepInsteadOfPopup = 0;
        addresseeList.clear();
        writer().ClearReceived();
        writer().ClearSent();
        // Lowered after the lists were emptied, so that the test starts from 0 whatever the two
        // calls above did to the flag.
        header()->messagesChanged = 0;
        header()->clearReceived = 0;
        header()->clearSent = 0;
        ownCall = "N0CALL-9";
        g_sentToHost.clear();
        g_boxes.clear();
        g_showMessageBox = RecordBox;
        // Called for its side effect only: it removes the log, so the test sees no box but its
        // own.
        ErrorBoxes();
    }

    void formOfTheWindow() {
        openMessages();
        messageDialog *w = window();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(!w->parentWidget());
        QCOMPARE(w->windowTitle(), QString("APRS Messages"));
        // init() has just reset the options, so this is the default place and size and not one
        // that an earlier test recorded.
        QCOMPARE(w->geometry(), QRect(100, 100, 841, 611));

        QCOMPARE(w->topBox->geometry(), QRect(0, 0, 831, 33));
        QCOMPARE(w->topBox->title(), QString());
        QCOMPARE(w->topBox->layoutDirection(), Qt::RightToLeft);
        const struct {
            QCheckBox *box;
            const char *text;
            QRect geometry;
        } boxes[] = {{w->showOnlyMine, "Show only Mine", {5, 8, 121, 22}},
                     {w->allSsidsBox, "All SSID's:", {140, 8, 91, 22}},
                     {w->onlySequenced, "Only Sequenced", {245, 8, 116, 22}},
                     {w->showBulls, "Show Bulls", {370, 8, 91, 22}},
                     {w->beepBox, "Beep instead of Popoup:", {470, 8, 171, 22}}};
        for (const auto &b : boxes) {
            QCOMPARE(b.box->parentWidget(), w->topBox);
            QCOMPARE(b.box->text(), QString(b.text));
            QCOMPARE(b.box->geometry(), b.geometry);
            // Right-to-left layout puts the text of a check box to the left of its square.
            QCOMPARE(b.box->layoutDirection(), Qt::RightToLeft);
        }
        QCOMPARE(w->clearRxButton->text(), QString("Clear RX"));
        QCOMPARE(w->clearRxButton->geometry(), QRect(680, 8, 70, 22));
        QCOMPARE(w->clearTxButton->text(), QString("Clear TX"));
        QCOMPARE(w->clearTxButton->geometry(), QRect(755, 8, 70, 22));

        // Both tables are built alike: the scroll area owns a holder that it resizes with itself,
        // and the table is a child of that holder.
        QCOMPARE(w->receivedArea->widget(), w->receivedHolder);
        QVERIFY(w->receivedArea->widgetResizable());
        QCOMPARE(w->receivedTable->parentWidget(), w->receivedHolder);
        QCOMPARE(w->sentArea->widget(), w->sentHolder);
        QVERIFY(w->sentArea->widgetResizable());
        QCOMPARE(w->sentTable->parentWidget(), w->sentHolder);

        QCOMPARE(w->bottomBox->title(), QString());
        QCOMPARE(w->toLabel->text(), QString("To"));
        QCOMPARE(w->toLabel->geometry(), QRect(10, 5, 31, 22));
        QCOMPARE(w->toBox->geometry(), QRect(40, 5, 111, 22));
        QVERIFY(w->toBox->isEditable());
        QCOMPARE(w->textLabel->text(), QString("Text"));
        QCOMPARE(w->textLabel->geometry(), QRect(175, 5, 36, 22));
        QCOMPARE(w->textLine->geometry(), QRect(210, 5, 611, 22));
    }

    void tablesConfigured_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("received") << 0 << QStringList({"From", "To", "Seq", "Time", "Received"});
        QTest::newRow("sent") << 1 << QStringList({"To", "Seq", "State", "Sent"});
    }
    void tablesConfigured() {
        QFETCH(int, which);
        QFETCH(QStringList, headers);
        openMessages();
        QTableWidget *t = which == 0 ? window()->receivedTable : window()->sentTable;
        QStringList found;
        for (int c = 0; c < t->columnCount(); ++c)
            found << t->horizontalHeaderItem(c)->text();
        QCOMPARE(found, headers);
        // Holds only until the first refresh, which gives the table one row for each message shown
        // and one empty row after them.
        QCOMPARE(t->rowCount(), 100);
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(t->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 20);
        QCOMPARE(t->rowHeight(0), 20);
        QVERIFY(t->horizontalHeader()->stretchLastSection());
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Cells can be selected for copying; still nothing can be edited.
        QCOMPARE(t->selectionMode(), QAbstractItemView::ExtendedSelection);
    }

    void resizeLaysOut_data() {
        QTest::addColumn<QSize>("size");
        // The window already opens with this size, so resize() changes nothing here and the layout
        // checked is the one made at opening.
        QTest::newRow("stored size") << QSize(841, 611);
        QTest::newRow("larger") << QSize(1000, 800);
        QTest::newRow("odd height") << QSize(700, 501);
    }
    void resizeLaysOut() {
        QFETCH(QSize, size);
        openMessages();
        messageDialog *w = window();
        w->resize(size);
        // For a height of 611 the integer division gives 305. The received area takes 34 to 305,
        // so 271 pixels; the sent area starts at 305 with 275 and ends at 580, one pixel above the
        // bottom box at 581. For 501 half is 250, and the sent area ends at 470 with the bottom
        // box at 471.
        const int width = size.width(), h = size.height(), half = h / 2;
        QCOMPARE(w->receivedArea->geometry(), QRect(0, 34, width, half - 34));
        QCOMPARE(w->receivedTable->geometry(), QRect(0, 0, width, half - 34));
        QCOMPARE(w->sentArea->geometry(), QRect(0, half, width, half - 30));
        QCOMPARE(w->sentTable->geometry(), QRect(0, 0, width, half - 30));
        QCOMPARE(w->bottomBox->geometry(), QRect(0, h - 30, width, 28));
        // The top box keeps its fixed width at each of the sizes, wider than the window in the 700
        // pixel case.
        QCOMPARE(w->topBox->geometry(), QRect(0, 0, 831, 33));
    }

    void openingRaisesMessagesChanged() {
        QCOMPARE(int(header()->messagesChanged), 0);
        openMessages();
        // Opening raises the flag itself, as the new tables are still unfilled: without it they
        // would stay so until the host next changed something.
        QCOMPARE(int(header()->messagesChanged), 1);
    }

    void checkBoxesFromFlags_data() {
        QTest::addColumn<int>("onlyMine");
        QTest::addColumn<int>("allSsids");
        QTest::addColumn<int>("onlySeq");
        QTest::addColumn<int>("showBulls");
        QTest::addColumn<int>("beep");
        QTest::newRow("defaults") << 0 << 1 << 1 << 0 << 0;
        QTest::newRow("OnlySeq and ShowBulls on") << 0 << 1 << 1 << 1 << 0;
        QTest::newRow("all on") << 1 << 1 << 1 << 1 << 1;
        QTest::newRow("all off") << 0 << 0 << 0 << 0 << 0;
        QTest::newRow("only the later ones on") << 0 << 0 << 1 << 1 << 1;
    }
    void checkBoxesFromFlags() {
        QFETCH(int, onlyMine);
        QFETCH(int, allSsids);
        QFETCH(int, onlySeq);
        QFETCH(int, showBulls);
        QFETCH(int, beep);
        g_options.onlyMine = onlyMine;
        g_messages.allSsids = allSsids;
        g_options.onlySeq = onlySeq;
        g_options.showBulls = showBulls;
        g_messages.beepInsteadOfPopup = beep;
        openMessages();
        messageDialog *w = window();
        QCOMPARE(w->showOnlyMine->isChecked(), onlyMine != 0);
        QCOMPARE(w->allSsidsBox->isChecked(), allSsids != 0);
        QCOMPARE(w->onlySequenced->isChecked(), onlySeq != 0);
        QCOMPARE(w->showBulls->isChecked(), showBulls != 0);
        QCOMPARE(w->beepBox->isChecked(), beep != 0);
        // The flags have to come through the opening untouched. A box that ran its click handling
        // while it was being set up could flip the very flag it was set from.
        QCOMPARE(g_options.onlyMine, onlyMine);
        QCOMPARE(g_messages.allSsids, allSsids);
        QCOMPARE(g_options.onlySeq, onlySeq);
        QCOMPARE(g_options.showBulls, showBulls);
        QCOMPARE(g_messages.beepInsteadOfPopup, beep);
    }

    void checkBoxesSetTheirFlags_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("Show only Mine") << 0;
        QTest::newRow("All SSID's:") << 1;
        QTest::newRow("Only Sequenced") << 2;
        QTest::newRow("Show Bulls") << 3;
        QTest::newRow("Beep instead of Popoup:") << 4;
    }
    void checkBoxesSetTheirFlags() {
        QFETCH(int, index);
        openMessages();
        messageDialog *w = window();
        // Boxes, flags and the rows of the data function share one order, so index names both the
        // box to click and the one flag that must follow it.
        QCheckBox *boxes[] = {w->showOnlyMine, w->allSsidsBox, w->onlySequenced, w->showBulls,
                              w->beepBox};
        int *flags[] = {&g_options.onlyMine, &g_messages.allSsids, &g_options.onlySeq,
                        &g_options.showBulls, &g_messages.beepInsteadOfPopup};
        int before[5];
        for (int i = 0; i < 5; ++i)
            before[i] = *flags[i];
        // Opening the window raised the flag, so it is lowered here; the 1 checked below can then
        // come only from the click.
        header()->messagesChanged = 0;
        boxes[index]->click();
        // 1 - before[i] turns a flag of 0 or 1 around: allSsids, set to 1 by init(), must be 0
        // after its click, while the other four keep their values.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(*flags[i], i == index ? 1 - before[i] : before[i]);
        QCOMPARE(int(header()->messagesChanged), 1);
        header()->messagesChanged = 0;
        boxes[index]->click();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(*flags[i], before[i]);
        QCOMPARE(int(header()->messagesChanged), 1);
    }

    void secondMessagesBuildsNoSecondWindow() {
        openMessages();
        messageDialog *first = window();
        // Serves as a mark: a window built anew would come up with an empty line, so finding the
        // text again shows that the same one stayed.
        first->textLine->setText("half typed");
        openMessages();
        QCOMPARE(window(), first);
        QCOMPARE(VisibleMessageWindows(), 1);
        QVERIFY(!(first->windowState() & Qt::WindowMinimized));
        QCOMPARE(first->textLine->text(), QString("half typed"));
    }

    void closeRecordsGeometryAndReopenBuildsNew() {
        addresseeList = QStringList({"K1ABC", "W2XYZ-7"});
        openMessages();
        messageDialog *first = window();
        // Differs from the default in all four numbers, so the values recorded below must come
        // from this window.
        first->setGeometry(150, 160, 700, 500);
        first->close();
        QVERIFY(!g_messages.messagesWindowOpen);
        QCOMPARE(g_options.msgWinX, 150);
        QCOMPARE(g_options.msgWinY, 160);
        QCOMPARE(g_options.msgWinWidth, 700);
        QCOMPARE(g_options.msgWinHeight, 500);
        QCOMPARE(VisibleMessageWindows(), 0);

        header()->messagesChanged = 0;
        openMessages();
        // From here on the old pointer is only compared, no longer used to reach the window.
        QVERIFY(window() != first);
        QVERIFY(g_messages.messagesWindowOpen);
        QCOMPARE(window()->geometry(), QRect(150, 160, 700, 500));
        // The list of addressees outlives the window, and a new "To" box is filled from it.
        QCOMPARE(Items(window()->toBox), addresseeList);
        QCOMPARE(int(header()->messagesChanged), 1);
    }

    void closeMessagesWindowRecordsGeometry() {
        openMessages();
        window()->setGeometry(120, 130, 640, 480);
        CloseMessagesWindow();
        QVERIFY(!g_messages.messagesWindowOpen);
        // Still the same object: closing takes the window off the screen but leaves the pointer in
        // g_messages.
        QVERIFY(!window()->isVisible());
        QCOMPARE(g_options.msgWinWidth, 640);
        QCOMPARE(g_options.msgWinHeight, 480);
    }

    void escapeThenMessagesShowsAWindowAgain() {
        openMessages();
        messageDialog *first = window();
        first->setGeometry(110, 120, 600, 400);
        // Escape has to leave things as close() does. If the window were hidden but still counted
        // as open, the next "&Messages" could take it for one already on the screen.
        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(!first->isVisible());
        openMessages();
        QVERIFY(window()->isVisible());
        QCOMPARE(VisibleMessageWindows(), 1);
        QCOMPARE(window()->geometry(), QRect(110, 120, 600, 400));
    }

    void escapeClosesTheWindow() {
        openMessages();
        messageDialog *first = window();
        first->setGeometry(115, 125, 610, 410);
        QTest::keyClick(first, Qt::Key_Escape);
        QVERIFY(!first->isVisible());
        QVERIFY(!g_messages.messagesWindowOpen);
        // The four options are put together as one rectangle and compared with what setGeometry()
        // was given before the key.
        QCOMPARE(QRect(g_options.msgWinX, g_options.msgWinY, g_options.msgWinWidth,
                       g_options.msgWinHeight),
                 QRect(115, 125, 610, 410));
        // A closed window leaves the host's flag as the host set it.
        writer().AddReceived("K1ABC", "N0CALL-9", "after escape", "002", "12:00:00");
        header()->messagesChanged = 1;
        RefreshMessageTables();
        // Nobody has shown the change yet, so the flag must wait for a window that can.
        QCOMPARE(int(header()->messagesChanged), 1);
    }

    void refreshFillsBothTables() {
        writer().AddReceived("K1ABC", "N0CALL-9", "hello there", "001", "12:34:56");
        writer().AddReceived("W2XYZ", "N0CALL", "second", "", "12:35:00");
        // The three sent records cover the three forms of the State column. Not acknowledged with
        // retries 3 shows "3"; acknowledged shows "A", although retries is 2; not acknowledged
        // with retries 0 shows "F".
        MessageRecord *s1 = writer().AddSent("N0CALL-9", "K1ABC", "on my way", "7");
        s1->retries = 3;
        MessageRecord *s2 = writer().AddSent("N0CALL-9", "W2XYZ-15", "acked one", "8");
        s2->acked = 1;
        s2->retries = 2;
        MessageRecord *s3 = writer().AddSent("N0CALL-9", "BLN1", "given up", "");
        s3->retries = 0;
        // Switched off so that the second message, which has no number, does not depend on this
        // filter.
        g_options.onlySeq = 0;
        openMessages();
        RefreshMessageTables();
        QTableWidget *r = window()->receivedTable;
        QCOMPARE(r->rowCount(), 3);
        // Only the addressee is filled up with spaces to nine characters, so "N0CALL" is followed
        // by three of them; the sender stays as it is.
        QCOMPARE(Row(r, 0), QStringList({"K1ABC", "N0CALL-9 ", "001", "12:34:56", "hello there"}));
        QCOMPARE(Row(r, 1), QStringList({"W2XYZ", "N0CALL   ", "", "12:35:00", "second"}));
        QVERIFY(RowEmpty(r, 2));
        QTableWidget *s = window()->sentTable;
        QCOMPARE(s->rowCount(), 4);
        QCOMPARE(Row(s, 0), QStringList({"K1ABC    ", "7", "3", "on my way"}));
        QCOMPARE(Row(s, 1), QStringList({"W2XYZ-15 ", "8", "A", "acked one"}));
        QCOMPARE(Row(s, 2), QStringList({"BLN1     ", "", "F", "given up"}));
        QVERIFY(RowEmpty(s, 3));
        QCOMPARE(int(header()->messagesChanged), 0);
    }

    void textsDecodedAsUtf8() {
        // C3 BC and C3 9F are the UTF-8 forms of the two special letters; taken byte by byte they
        // would show as four characters. The literal is split before the "e" because a hex escape
        // takes in all hex digits that follow, and "\x9fe" would be a single escape.
        writer().AddReceived("K1ABC", "N0CALL-9",
                             "gr\xc3\xbc\xc3\x9f"
                             "e",
                             "", "now");
        openMessages();
        RefreshMessageTables();
        QCOMPARE(Cell(window()->receivedTable, 0, 4), QString::fromUtf8("grüße"));
    }

    void refreshOnlyWhenOpenAndFlagged() {
        writer().AddReceived("K1ABC", "N0CALL-9", "one", "1", "t");
        openMessages();
        RefreshMessageTables();
        QCOMPARE(window()->receivedTable->rowCount(), 2);

        // The host added a record but has not raised the flag yet: nothing changes.
        writer().AddReceived("K1ABC", "N0CALL-9", "two", "2", "t");
        // Set by hand after the record was added, whatever the writer did to the flag, to get the
        // state to be tested: a longer list with no change announced.
        header()->messagesChanged = 0;
        RefreshMessageTables();
        QCOMPARE(window()->receivedTable->rowCount(), 2);

        // Closed: the flag stays as the host set it and the tables are left alone.
        window()->close();
        header()->messagesChanged = 1;
        RefreshMessageTables();
        QCOMPARE(int(header()->messagesChanged), 1);
        QCOMPARE(window()->receivedTable->rowCount(), 2);

        openMessages();
        RefreshMessageTables();
        // The new window shows both messages and the empty row, including the record that was
        // added while the flag was down.
        QCOMPARE(window()->receivedTable->rowCount(), 3);
        QCOMPARE(Cell(window()->receivedTable, 1, 4), QString("two"));
    }

    void filtersApplyToReceivedOnly() {
        ownCall = "N0CALL-9";
        // With allSsids at 1 from init(), "mine" matches the own call, "base" matches it without
        // its SSID, and "from me" counts because the own call is the sender. The bulletin drops
        // out, and so does "n0call-9", since the comparison respects case.
        g_options.onlyMine = 1;
        writer().AddReceived("K1ABC", "N0CALL-9", "mine", "1", "t");
        writer().AddReceived("K1ABC", "N0CALL", "base", "2", "t");
        writer().AddReceived("N0CALL-9", "K1ABC", "from me", "", "t");
        writer().AddReceived("K1ABC", "BLN1", "bulletin", "", "t");
        writer().AddReceived("K1ABC", "n0call-9", "lower", "3", "t");
        writer().AddSent("N0CALL-9", "W2XYZ", "not filtered", "");
        openMessages();
        RefreshMessageTables();
        QTableWidget *r = window()->receivedTable;
        QStringList shown;
        // i + 1 leaves out the empty last row.
        for (int i = 0; i + 1 < r->rowCount(); ++i)
            shown << Cell(r, i, 4);
        QCOMPARE(shown, QStringList({"mine", "base", "from me"}));
        // One message and the empty row: the filter set above does not touch the sent table.
        QCOMPARE(window()->sentTable->rowCount(), 2);
        QCOMPARE(Cell(window()->sentTable, 0, 3), QString("not filtered"));
    }

    void zeroByteAddresseeNeverShown() {
        // All three filters are opened up, so that nothing but the zero byte can keep the middle
        // record out of the table.
        g_options.onlyMine = 0;
        g_options.onlySeq = 0;
        g_options.showBulls = 1;
        writer().AddReceived("K1ABC", "W2XYZ", "before", "", "t");
        MessageRecord *m = writer().AddReceived("N0CALL-9", "N0CALL-9", "hidden", "1", "t");
        // Zeroes the first byte only. Read as a string the addressee is then empty, although the
        // rest of the call still stands in the field and the sender is the own call.
        m->to[0] = 0;
        writer().AddReceived("K1ABC", "W2XYZ", "after", "", "t");
        openMessages();
        RefreshMessageTables();
        QTableWidget *r = window()->receivedTable;
        QCOMPARE(r->rowCount(), 3);
        QCOMPARE(Cell(r, 0, 4), QString("before"));
        QCOMPARE(Cell(r, 1, 4), QString("after"));
    }

    // The host appends: of more than 500 messages the newest 500 are shown, in list order,
    // and records a filter hides do not count.
    void moreThan500ShowsTheNewest500_data() {
        QTest::addColumn<bool>("received");
        QTest::newRow("received") << true;
        QTest::newRow("sent") << false;
    }
    void moreThan500ShowsTheNewest500() {
        QFETCH(bool, received);
        // With 520 messages and room for 500, the first row must show 520 - 500 = 20 and the last
        // one 519.
        const int total = 520;
        for (int i = 0; i < total; ++i) {
            const QByteArray text = QByteArray::number(i);
            if (received) {
                QVERIFY(writer().AddReceived("K1ABC", "N0CALL-9", text.constData(), "1", "t"));
                // True for 9, 19 and so on up to 519, which mixes 52 hidden records in with the
                // 520. If they counted towards the limit, fewer than 500 rows would be filled.
                if (i % 10 == 9)  // hidden by "Only Sequenced": between others, no number
                    QVERIFY(writer().AddReceived("K1ABC", "K2XYZ", "hidden", "", "t"));
            } else {
                QVERIFY(writer().AddSent("N0CALL-9", "K1ABC", text.constData(), "1"));
            }
        }
        openMessages();
        RefreshMessageTables();
        QTableWidget *t = received ? window()->receivedTable : window()->sentTable;
        const int textColumn = received ? 4 : 3;
        // The 500 messages and the empty row at the end.
        QCOMPARE(t->rowCount(), 501);
        for (int row = 0; row < 500; ++row)
            QCOMPARE(Cell(t, row, textColumn), QString::number(total - 500 + row));
        QVERIFY(RowEmpty(t, 500));

        // A newer message moves the rows up by one.
        if (received)
            writer().AddReceived("K1ABC", "N0CALL-9", "newest", "1", "t");
        else
            writer().AddSent("N0CALL-9", "K1ABC", "newest", "1");
        hostChangedAndRefresh();
        QCOMPARE(t->rowCount(), 501);
        // The list now has 521 messages to show, so number 20 drops out, row 0 shows 520 - 499 =
        // 21, and the newest stands in row 499. The pointer t stays good because the refresh
        // refills the same table.
        QCOMPARE(Cell(t, 0, textColumn), QString::number(total - 499));
        QCOMPARE(Cell(t, 499, textColumn), QString("newest"));
    }

    void emptyListsGiveOneEmptyRow() {
        openMessages();
        RefreshMessageTables();
        // The table opened with 100 rows, so the refresh has to take rows away here and not merely
        // leave them blank.
        QCOMPARE(window()->receivedTable->rowCount(), 1);
        QVERIFY(RowEmpty(window()->receivedTable, 0));
        QCOMPARE(window()->sentTable->rowCount(), 1);
        QVERIFY(RowEmpty(window()->sentTable, 0));
    }

    void shorterListLeavesNoOldRows() {
        writer().AddReceived("K1ABC", "N0CALL-9", "a", "1", "t");
        writer().AddReceived("K1ABC", "N0CALL-9", "b", "2", "t");
        writer().AddReceived("K1ABC", "N0CALL-9", "c", "3", "t");
        MessageRecord *s = writer().AddSent("N0CALL-9", "K1ABC", "x", "1");
        writer().AddSent("N0CALL-9", "K1ABC", "y", "2");
        openMessages();
        RefreshMessageTables();
        QCOMPARE(window()->receivedTable->rowCount(), 4);
        // Both lists get shorter in different ways: the sent one loses its first record, the
        // received one is emptied and gets a single new record. The received table must go from 4
        // rows to 2 and the sent one from 3 to 2, with nothing of the old rows left.
        writer().RemoveMessage(&header()->sentHead, s);
        writer().ClearReceived();
        writer().AddReceived("W2XYZ", "N0CALL-9", "d", "4", "t");
        RefreshMessageTables();
        QTableWidget *r = window()->receivedTable;
        QCOMPARE(r->rowCount(), 2);
        QCOMPARE(Row(r, 0), QStringList({"W2XYZ", "N0CALL-9 ", "4", "t", "d"}));
        QVERIFY(RowEmpty(r, 1));
        QCOMPARE(window()->sentTable->rowCount(), 2);
        QCOMPARE(Cell(window()->sentTable, 0, 3), QString("y"));
        QVERIFY(RowEmpty(window()->sentTable, 1));
    }

    void stateFollowsTheHost() {
        MessageRecord *m = writer().AddSent("N0CALL-9", "K1ABC", "hi", "12");
        m->retries = 4;
        openMessages();
        RefreshMessageTables();
        QCOMPARE(Cell(window()->sentTable, 0, 2), QString("4"));
        // The field is changed in the shared record itself, as the host would do it, and shows
        // only after the flag was raised and a refresh has run.
        m->retries = 3;
        hostChangedAndRefresh();
        QCOMPARE(Cell(window()->sentTable, 0, 2), QString("3"));
        // retries is still 3 at this point, so the "A" also shows that an acknowledgement goes
        // before the count.
        m->acked = 1;
        hostChangedAndRefresh();
        QCOMPARE(Cell(window()->sentTable, 0, 2), QString("A"));
    }

    void filterToggleRebuildsOnNextRefresh() {
        writer().AddReceived("K1ABC", "W2XYZ", "between others", "", "t");
        g_options.onlySeq = 1;
        openMessages();
        RefreshMessageTables();
        QCOMPARE(window()->receivedTable->rowCount(), 1);
        // The click turns the flag around and raises messagesChanged, but the rows change only
        // with the refresh that follows.
        window()->onlySequenced->click();
        QCOMPARE(g_options.onlySeq, 0);
        RefreshMessageTables();
        QCOMPARE(window()->receivedTable->rowCount(), 2);
        QCOMPARE(Cell(window()->receivedTable, 0, 4), QString("between others"));
        // Hides the message again, as neither its sender nor its addressee is the own call.
        window()->showOnlyMine->click();
        RefreshMessageTables();
        QCOMPARE(window()->receivedTable->rowCount(), 1);
    }

    void doubleClickOffersSender_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("offered");
        QTest::newRow("From") << 0 << true;
        QTest::newRow("To") << 1 << false;
        QTest::newRow("Seq") << 2 << false;
        QTest::newRow("Time") << 3 << false;
        QTest::newRow("Received") << 4 << false;
    }
    void doubleClickOffersSender() {
        QFETCH(int, column);
        QFETCH(bool, offered);
        writer().AddReceived("K1ABC-7", "N0CALL-9", "hello", "1", "t");
        addresseeList << "W2XYZ";
        openMessages();
        RefreshMessageTables();
        window()->toBox->setEditText("typed");
        // Done twice on purpose: the sender must be entered once, not once for each double-click.
        doubleClick(0, column);
        doubleClick(0, column);
        const QStringList expected =
            offered ? QStringList({"W2XYZ", "K1ABC-7"}) : QStringList({"W2XYZ"});
        QCOMPARE(addresseeList, expected);
        QCOMPARE(Items(window()->toBox), expected);
        // Offering an addressee adds an item to the box but leaves the text being edited alone,
        // and it sends nothing.
        QCOMPARE(window()->toBox->currentText(), QString("typed"));
        QVERIFY(g_sentToHost.isEmpty());
    }

    // An empty "To" box takes its first item as its current one: an offer then must not
    // replace what the user typed there.
    void offerKeepsTheTextTypedIntoAnEmptyBox_data() {
        QTest::addColumn<bool>("fromDetails");  // the details popup's offer, else a double-click
        QTest::newRow("double-click on a sender") << false;
        QTest::newRow("offered from the details popup") << true;
    }
    void offerKeepsTheTextTypedIntoAnEmptyBox() {
        QFETCH(bool, fromDetails);
        writer().AddReceived("K1ABC-7", "N0CALL-9", "hello", "1", "t");
        openMessages();
        RefreshMessageTables();
        // The case exists only while the box has no items. With one already there, an added item
        // would not become the current one and the test would show nothing.
        QCOMPARE(window()->toBox->count(), 0);
        QTest::keyClicks(window()->toBox->lineEdit(), "w2xyz");
        if (fromDetails) {
            OfferAddressee("K1ABC-7");
        } else {
            doubleClick(0, 0);
            doubleClick(0, 0);
        }
        QCOMPARE(Items(window()->toBox), QStringList({"K1ABC-7"}));
        QCOMPARE(window()->toBox->currentText(), QString("w2xyz"));
        // And what is sent is what was typed.
        window()->textLine->setText("hi");
        QTest::keyClick(window()->textLine, Qt::Key_Return);
        QCOMPARE(g_sentToHost.size(), 1);
        // Both halves matter: the call typed went out and not the one offered, and it was put into
        // upper case on the way.
        QCOMPARE(g_sentToHost[0].second, QByteArray("W2XYZ"));
    }

    void doubleClickOnTheEmptyRowDoesNothing() {
        writer().AddReceived("K1ABC", "N0CALL-9", "hello", "1", "t");
        openMessages();
        RefreshMessageTables();
        // Row 1 is the empty row below the only message. It has no item to take a sender from, so
        // the handler has to cope with a cell that holds nothing.
        doubleClick(1, 0);
        QVERIFY(addresseeList.isEmpty());
        QCOMPARE(window()->toBox->count(), 0);
    }

    void offerAddressee() {
        // No window is open at this point, so the offer goes into the list, and the box gets it
        // when the window is built.
        OfferAddressee("K1ABC");
        QCOMPARE(addresseeList, QStringList({"K1ABC"}));
        openMessages();
        QCOMPARE(Items(window()->toBox), QStringList({"K1ABC"}));
        OfferAddressee("K1ABC");
        OfferAddressee("k1abc");
        OfferAddressee("W2XYZ");
        // The comparison respects case: "k1abc" is entered beside "K1ABC", while the second
        // "K1ABC" adds nothing.
        QCOMPARE(addresseeList, QStringList({"K1ABC", "k1abc", "W2XYZ"}));
        QCOMPARE(Items(window()->toBox), addresseeList);
    }

    void offerAddresseeAddsToBoxOnce() {
        openMessages();
        // Puts the call into the box but not into addresseeList. The offer must therefore look at
        // the two separately: the list gains an entry, the box does not get a second one.
        window()->toBox->addItem("K1ABC");  // typed into the box and taken by Enter there
        OfferAddressee("K1ABC");
        QCOMPARE(addresseeList, QStringList({"K1ABC"}));
        QCOMPARE(Items(window()->toBox), QStringList({"K1ABC"}));
    }

    void clearButtonsOnlyRequest_data() {
        QTest::addColumn<bool>("received");
        QTest::newRow("Clear RX") << true;
        QTest::newRow("Clear TX") << false;
    }
    void clearButtonsOnlyRequest() {
        QFETCH(bool, received);
        writer().AddReceived("K1ABC", "N0CALL-9", "rx", "1", "t");
        writer().AddSent("N0CALL-9", "K1ABC", "tx", "1");
        openMessages();
        RefreshMessageTables();
        QTableWidget *table = received ? window()->receivedTable : window()->sentTable;
        (received ? window()->clearRxButton : window()->clearTxButton)->click();
        // Each button raises its own byte only; the other request must stay at 0.
        QCOMPARE(int(header()->clearReceived), received ? 1 : 0);
        QCOMPARE(int(header()->clearSent), received ? 0 : 1);

        // Until the host acts, the table keeps its rows, even through a rebuild.
        hostChangedAndRefresh();
        // The message and the empty row. A rebuild reads the host's list, which still holds the
        // record, so asking for a clear takes nothing off the screen by itself.
        QCOMPARE(table->rowCount(), 2);

        if (received)
            writer().ClearReceived();
        else
            writer().ClearSent();
        RefreshMessageTables();
        QCOMPARE(table->rowCount(), 1);
        QVERIFY(RowEmpty(table, 0));
        // The request byte is the host's to reset; the client never lowers it.
        QCOMPARE(int(received ? header()->clearReceived : header()->clearSent), 1);
    }

    void clearRequestNeedsTheButtonDown() {
        QPushButton idle("Clear RX");
        // This button is not pressed and the next call passes none at all; neither may raise a
        // request.
        RequestClear(&idle, ClearRequest::kReceived);
        RequestClear(nullptr, ClearRequest::kSent);
        QCOMPARE(int(header()->clearReceived), 0);
        QCOMPARE(int(header()->clearSent), 0);
        // Gives the button the state it has during a press without emitting pressed() or
        // clicked(), so the request below comes from the direct call alone.
        idle.setDown(true);
        RequestClear(&idle, ClearRequest::kReceived);
        QCOMPARE(int(header()->clearReceived), 1);
        QCOMPARE(int(header()->clearSent), 0);
    }

    void sending_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sentTo");  // null: nothing sent
        QTest::addColumn<QString>("box");        // empty: no message box
        QTest::addColumn<QString>("refusal");    // empty: no error box, else a part of its text
        QTest::addColumn<QStringList>("addressees");

        QTest::newRow("lower-case addressee is upper-cased")
            << "n0call-9"
            << "hello" << QByteArray("N0CALL-9") << ""
            << "" << QStringList({"N0CALL-9"});
        // The addressee is trimmed before it is used, while the box goes on showing it with its
        // spaces.
        QTest::newRow("space around the addressee is no part of it")
            << " k1abc "
            << "hi" << QByteArray("K1ABC") << ""
            << "" << QStringList({"K1ABC"});
        // Trimming leaves nothing, so this has to end like an empty box and not as a refusal of
        // the space character.
        QTest::newRow("spaces-only addressee is missing")
            << "   "
            << "hi" << QByteArray() << "To Call Missing"
            << "" << QStringList();
        QTest::newRow("text neither trimmed nor upper-cased")
            << "K1ABC"
            << " Mixed Case " << QByteArray("K1ABC") << ""
            << "" << QStringList({"K1ABC"});
        // The addressee is checked before the text and the first finding ends the attempt, so
        // there is one box and not two.
        QTest::newRow("empty To and empty Text report only the call")
            << ""
            << "" << QByteArray() << "To Call Missing"
            << "" << QStringList();
        QTest::newRow("empty To") << ""
                                  << "hi" << QByteArray() << "To Call Missing"
                                  << "" << QStringList();
        QTest::newRow("empty Text") << "K1ABC"
                                    << "" << QByteArray() << "Message Text Missing"
                                    << "" << QStringList();
        // Exactly nine characters, the longest addressee accepted.
        QTest::newRow("9-character addressee is sent") << "vz1abc-15"
                                                       << "hi" << QByteArray("VZ1ABC-15") << ""
                                                       << "" << QStringList({"VZ1ABC-15"});
        // The refusal quotes the call in upper case, although it was typed in lower case.
        QTest::newRow("12-character addressee is refused")
            << "vz1abcdefghi"
            << "hi" << QByteArray() << ""
            << "The addressee VZ1ABCDEFGHI has 12 characters; APRS carries at most 9."
            << QStringList();
        QTest::newRow("space inside the addressee is refused") << "k1 abc"
                                                               << "hi" << QByteArray() << ""
                                                               << "holds \" \"" << QStringList();
        QTest::newRow("colon in the addressee is refused") << "k1abc:"
                                                           << "hi" << QByteArray() << ""
                                                           << "holds \":\"" << QStringList();
        // Typed as a lower-case letter (C3 A9) but named in the refusal as the upper-case one (C3
        // 89), so the characters are checked after the call was put into upper case.
        QTest::newRow("non-ASCII addressee is refused")
            << QString::fromUtf8("k\xc3\xa9") << "hi" << QByteArray() << ""
            << QString::fromUtf8("holds \"\xc3\x89\"") << QStringList();
        // Together with the next row this marks the limit: 67 characters go out, 68 are refused as
        // a whole and not cut.
        QTest::newRow("67-character text is sent")
            << "K1ABC" << QString(67, 'x') << QByteArray("K1ABC") << ""
            << "" << QStringList({"K1ABC"});
        QTest::newRow("68-character text is refused")
            << "K1ABC" << QString(68, 'x') << QByteArray() << ""
            << "The message text has 68 characters; APRS carries at most 67." << QStringList();
        QTest::newRow("103-character text is refused")
            << "K1ABC" << QString(103, 'x') << QByteArray() << ""
            << "has 103 characters" << QStringList();
        QTest::newRow("| in the text is refused") << "K1ABC"
                                                  << "a|b" << QByteArray() << ""
                                                  << "holds \"|\"" << QStringList();
        QTest::newRow("~ in the text is refused") << "K1ABC"
                                                  << "a~b" << QByteArray() << ""
                                                  << "holds \"~\"" << QStringList();
        // In an APRS message "{" begins the message number, so "a{1" would reach the other station
        // as the text "a" with the number 1.
        QTest::newRow("{ in the text is refused") << "K1ABC"
                                                  << "a{1" << QByteArray() << ""
                                                  << "holds \"{\"" << QStringList();
    }
    void sending() {
        QFETCH(QString, to);
        QFETCH(QString, text);
        QFETCH(QByteArray, sentTo);
        QFETCH(QString, box);
        QFETCH(QString, refusal);
        QFETCH(QStringList, addressees);
        openMessages();
        compose(to, text);
        if (box.isEmpty())
            QVERIFY(g_boxes.isEmpty());
        else
            QCOMPARE(g_boxes, QStringList({box}));
        const QStringList errors = ErrorBoxes();
        if (refusal.isEmpty()) {
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors[0].contains(refusal), qPrintable(errors[0]));
        }
        // Asks for null and not for empty: the rows that expect no sending hold a default-built
        // QByteArray.
        if (sentTo.isNull()) {
            QVERIFY(g_sentToHost.isEmpty());
            QCOMPARE(window()->textLine->text(), text);  // kept, to be corrected
        } else {
            QCOMPARE(g_sentToHost.size(), 1);
            QCOMPARE(g_sentToHost[0].first, text.toLocal8Bit());
            QCOMPARE(g_sentToHost[0].second, sentTo);
            QCOMPARE(window()->textLine->text(), QString());
        }
        // What was typed stays in the box as typed; upper case and trimming apply only to the call
        // sent and to the one kept in addresseeList.
        QCOMPARE(window()->toBox->currentText(), to);
        QCOMPARE(addresseeList, addressees);
        // The box offers new addressees from the next build of the window on.
        QCOMPARE(window()->toBox->count(), 0);
    }

    void sendingTwiceAddsTheAddresseeOnce() {
        openMessages();
        compose("k1abc", "one");
        // Only the text is typed again. The addressee is still in the box from the first message,
        // so the second goes to the same station.
        QTest::keyClicks(window()->textLine, "two");
        QTest::keyClick(window()->textLine, Qt::Key_Return);
        QCOMPARE(g_sentToHost.size(), 2);
        QCOMPARE(g_sentToHost[1], qMakePair(QByteArray("two"), QByteArray("K1ABC")));
        QCOMPARE(addresseeList, QStringList({"K1ABC"}));
        QCOMPARE(window()->toBox->currentText(), QString("k1abc"));
        CloseMessagesWindow();
        openMessages();
        QCOMPARE(Items(window()->toBox), QStringList({"K1ABC"}));
    }

    // The new-message notice that alerts is made ahead, hidden, in a turn of the event loop of
    // its own; shown, it is what a notice made at the alert shows (size and pixels), its count
    // goes on while it is open, and once it is closed the next alert opens one counting anew.
    // The notice's new text sized without asking where the pointer is: the same size, text
    // wrapping and pixels as QMessageBox::setText gives, text after text (each box keeps what
    // the texts before left: sizes growing and shrinking, wrapped and back). Its label lays a
    // text of left-to-right unwrapped lines out only for its size hints, not again at its
    // paint after the resize; wrapped and right-to-left texts are laid out as the box does.
    void noticeSizedAsTheBoxSizesItself() {
        struct Case {
            QString text;
            bool rightToLeft;  // holds a right-to-left line
        };
        const QVector<Case> cases = {
            {"Message from G0AHD:\nshort", false},
            {"12 new messages, the last from VZ7IDA-12:\nBench message 123456", false},
            {"13 new messages, the last from VZ7IDA-12:\nBench message 123457", false},
            {"14 new messages, the last from G0A:\nok", false},
            {"Hi", false},
            {"15 new messages, the last from VZ1NAA:\n" + QString(90, 'W'), false},
            {"16 new messages, the last from VZ1NAA:\nthe words of a message long enough to be "
             "wrapped by the box when it is wider than half the screen",
             false},
            {"17 new messages, the last from VZ1NAA:\nback to short", false},
            {"18 new messages, the last from VZ0MAA:\n<b>looks like markup</b>", false},
            {"Message from <b>G0AHD</b>:\nmarkup on its first line", false},
            {"19 new messages, the last from VZ0MAA:\nthree\nlines", false},
            {QString::fromUtf8("20 from RA3AAA:\nПривет, Zürich"), false},
            {QString::fromUtf8("21 from 4X1AB:\nשלום עולם 123"), true},
            {QString::fromUtf8("22 from A61XY:\nمرحبا ٢٠٢٦"), true},
            {"23 new messages, the last from VZ0MAA:\n", false},
            {"Message from G0AHD:\nshort", false},
            {QString::fromUtf8("Message from 4X1AB:\nשלום"), true},
            {"Message from G0AHD:\nshort, a little wider", false},
            {"Message from G0AHD:\nok", false},
        };
        // Two boxes from the same maker: byBox takes its texts through setText() and is the
        // measure, byNotice takes them through SetNoticeText(). The pointers own them, so they are
        // deleted even when a failed check leaves the function early.
        std::unique_ptr<QMessageBox> byBox(MakeNotice(nullptr)), byNotice(MakeNotice(nullptr));
        byBox->setText(cases[0].text);
        byNotice->setText(cases[0].text);
        // Both are shown before the comparison starts, because a hidden QMessageBox puts off its
        // sizing until it is shown.
        byBox->show();
        byNotice->show();
        QVERIFY(QTest::qWaitForWindowExposed(byBox.get()));
        QVERIFY(QTest::qWaitForWindowExposed(byNotice.get()));
        const auto label = [](QMessageBox *box) {
            // The name Qt gives to the label that holds the text of a message box.
            return box->findChild<QLabel *>("qt_msgbox_label");
        };
        QTextDocument *document = label(byNotice.get())->findChild<QTextDocument *>();
        QVERIFY(document);
        // Counts the update signals of the document's layout, the sign that the text was laid out.
        QSignalSpy layouts(document->documentLayout(), &QAbstractTextDocumentLayout::update);
        QSet<int> widths;
        int laidOutOnce = 0;
        for (const Case &c : cases) {
            const QSize before = byNotice->size();
            byBox->setText(c.text);
            SetNoticeText(byNotice.get(), c.text);
            QCOMPARE(byNotice->text(), c.text);
            QCOMPARE(byNotice->size(), byBox->size());
            QCOMPARE(label(byNotice.get())->wordWrap(), label(byBox.get())->wordWrap());
            QCOMPARE(label(byNotice.get())->geometry(), label(byBox.get())->geometry());
            // Cleared after the sizing is done, so that only what the painting in grab() causes is
            // counted.
            layouts.clear();
            const QImage shown = byNotice->grab().toImage();
            QCOMPARE(shown, byBox->grab().toImage());
            // With an unchanged size there was no resize between the size hints and the painting,
            // so nothing is expected of the count either way.
            if (byNotice->size() != before) {
                const bool once = !label(byNotice.get())->wordWrap() && !c.rightToLeft;
                // Checked in both directions: an unwrapped left-to-right text must bring no signal
                // during the painting, and a wrapped or right-to-left one must bring at least one.
                QCOMPARE(layouts.isEmpty(), once);
                laidOutOnce += once;
            }
            widths << byBox->width();
        }
        // Guards the loop itself: had the texts all given nearly the same size, or had the case
        // with a single layout hardly come up, the comparisons above would pass without having
        // tested much.
        QVERIFY(widths.size() >= 5);  // the texts did size the box anew
        QVERIFY(laidOutOnce >= 4);
    }

    // The notice shows what the sender typed as typed: markup in the callsign and the text is
    // not read as rich text (which would also load an image from a file the text names).
    void noticeShowsTheTextAsTyped() {
        // Saved under the relative name that the message uses, in the temporary directory
        // initTestCase made current. Read as rich text, the message would find the file and draw a
        // red square of 40 by 40 pixels.
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save("red.png"));
        // Polled once with the list still empty, so that the second poll finds exactly one message
        // that was not there before.
        PollMessageAlerts(main_);
        writer().AddReceived("<b>R</b>", "N0CALL-9", "<img src=red.png>", "", "0900");
        PollMessageAlerts(main_);
        QMessageBox *notice = nullptr;
        // Visibility is part of the search because a notice made ahead has the same object name
        // but is hidden.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w))
                if (b->objectName() == "messageAlert" && b->isVisible())
                    notice = b;
        QVERIFY(notice);
        QCOMPARE(notice->text(), QString("Message from <b>R</b>:\n<img src=red.png>"));
        // Brought to a fixed format, so that each pixel can be compared with the exact value of
        // pure red.
        const QImage shot = notice->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int reds = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                reds += shot.pixel(x, y) == qRgb(255, 0, 0);
        QCOMPARE(reds, 0);
        // Wider than the tag written out in the notice's font: the tag takes up room as text.
        QVERIFY(notice->width() > QFontMetrics(notice->font()).horizontalAdvance("<img src=red.png>"));
        notice->close();
        // close() leaves the deletion to a deferred event; sending it here keeps this notice out
        // of the next test's search.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void alertNoticeMadeAheadIsTheSame() {
        // Tells the two kinds apart by visibility alone: hidden is a notice made ahead, visible is
        // one that has alerted.
        const auto notices = [](bool visible) {
            QList<QMessageBox *> boxes;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w))
                    if (b->objectName() == "messageAlert" && b->isVisible() == visible)
                        boxes << b;
            return boxes;
        };
        const auto shown = [&] { return notices(true); };
        int minute = 0;
        // Adds a message and polls directly, without a turn of the event loop, so no notice can be
        // made ahead between the two. The times count up as 1001, 1002 and so on.
        const auto alert = [&](const char *from, const char *text) {
            // Another time each, so that the same text is a message of its own.
            writer().AddReceived(from, "N0CALL-9", text, "",
                                 QByteArray::number(1000 + ++minute).constData());
            PollMessageAlerts(main_);
        };
        const auto closed = [&](QMessageBox *box) {
            box->close();
            // Deleted, and nothing else of the event loop run: no notice is made ahead meanwhile.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        PollMessageAlerts(main_);
        QCoreApplication::processEvents();  // the notice made ahead
        QVERIFY(shown().isEmpty());
        QCOMPARE(notices(false).size(), 1);
        QMessageBox *ahead = notices(false)[0];
        alert("G0AHD", "same text");
        QCOMPARE(shown(), QList<QMessageBox *>{ahead});
        QCOMPARE(ahead->text(), QString("Message from G0AHD:\nsame text"));
        QCOMPARE(ahead->windowTitle(), QString("New APRS Message"));
        // Size and pixels are copied out now, because closing the notice deletes it before the one
        // to compare with exists.
        const QSize aheadSize = ahead->size();
        const QImage aheadPixels = ahead->grab().toImage();
        closed(ahead);
        QVERIFY(shown().isEmpty());
        alert("G0AHD", "same text");  // none made ahead: one made now
        QCOMPARE(shown().size(), 1);
        QMessageBox *now = shown()[0];
        QVERIFY(now != ahead);
        QCOMPARE(now->text(), QString("Message from G0AHD:\nsame text"));
        QCOMPARE(now->size(), aheadSize);
        QCOMPARE(now->grab().toImage(), aheadPixels);
        // The notice is still open, so this message must go into the same box and raise its count
        // to 2 instead of opening another.
        alert("G0TWO", "more");
        QCOMPARE(shown(), QList<QMessageBox *>{now});
        QCOMPARE(now->text(), QString("2 new messages, the last from G0TWO:\nmore"));
        closed(now);
        QCoreApplication::processEvents();  // the next made ahead
        QVERIFY(shown().isEmpty());
        alert("G0TRI", "again");
        QCOMPARE(shown().size(), 1);
        // Back to the wording for a single message: the count of the closed notice was not carried
        // over.
        QCOMPARE(shown()[0]->text(), QString("Message from G0TRI:\nagain"));
        // Its Open Messages button opens the messages window.
        QPushButton *open = nullptr;
        for (QAbstractButton *b : shown()[0]->buttons())
            if (b->text() == "Open Messages")
                open = qobject_cast<QPushButton *>(b);
        QVERIFY(open);
        QCOMPARE(shown()[0]->defaultButton(), open);
        open->click();
        // Polled rather than checked at once, which allows the window to open and the notice to go
        // in later turns of the event loop.
        QTRY_VERIFY(window() && window()->isVisible());
        QTRY_VERIFY(shown().isEmpty());
    }

    void sendingUsesTheLocal8BitEncoding() {
        // The codec counts for the whole process. It is kept here and put back before the first
        // check, because a failed check leaves the function at once and the tests after it would
        // run with the wrong encoding.
        QTextCodec *saved = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
        openMessages();
        window()->toBox->setEditText("k1abc");
        window()->textLine->setText(QString::fromUtf8("caf\xc3\xa9"));
        QTest::keyClick(window()->textLine, Qt::Key_Return);
        // The length that counts is the one on air: 67 bytes in this encoding.
        window()->textLine->setText(QString::fromUtf8("\xc3\xa9").repeated(67));
        QTest::keyClick(window()->textLine, Qt::Key_Return);
        QTextCodec::setCodecForLocale(saved);
        QCOMPARE(g_sentToHost.size(), 2);
        QCOMPARE(g_sentToHost[0].first, QByteArray("caf\xe9"));
        QCOMPARE(g_sentToHost[0].second, QByteArray("K1ABC"));
        // In ISO-8859-1 the letter is the single byte E9, so 67 of them just fit. In UTF-8 they
        // would take 134 bytes and go over the limit.
        QCOMPARE(g_sentToHost[1].first, QByteArray(67, '\xe9'));
        QCOMPARE(ErrorBoxes(), QStringList());
    }
};

QTEST_MAIN(TestMessagesWindow)
#include "test_messages_window.moc"
