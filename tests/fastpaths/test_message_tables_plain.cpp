// The message tables as the refresh keeps them, by what changed, against the tables of a
// second window filled whole after every change (the way the refresh was written before): after
// random sequences of host changes (appends past 500 with the oldest dropped, rewrites in place,
// removals, clears), filter and own-call changes, and a user's selections and scrolling, both show
// the same rows, texts, selection, current cell and scroll position, and what the refreshed tables
// show on the screen is what a full repaint of them shows.
#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <array>

#include "app/options.h"
#include "app/vozedidaz.h"
#include "host/attach.h"
#include "host/region.h"
#include "messages/message_filter.h"
#include "messages/messages.h"
#include "messages/messages_window.h"
#include "tests/support/region_fixture.h"

namespace {

// Everything of a table a refresh may change and a user may see or rely on.
struct TableState {
    int rows = 0;
    QStringList texts;  // by row and column; "<none>" where there is no item
    QList<QPair<int, int>> selected;
    QPair<int, int> current;
    int scroll = 0, hscroll = 0;
    bool operator==(const TableState &o) const {
        return rows == o.rows && texts == o.texts && selected == o.selected &&
               current == o.current && scroll == o.scroll && hscroll == o.hscroll;
    }
};

TableState StateOf(const QTableWidget *t) {
    TableState s;
    s.rows = t->rowCount();
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem *item = t->item(r, c);
            s.texts << (item ? item->text() : QStringLiteral("<none>"));
        }
    for (const QModelIndex &i : t->selectionModel()->selectedIndexes())
        s.selected << qMakePair(i.row(), i.column());
    std::sort(s.selected.begin(), s.selected.end());
    const QModelIndex current = t->selectionModel()->currentIndex();
    s.current = qMakePair(current.row(), current.column());
    s.scroll = t->verticalScrollBar()->value();
    s.hscroll = t->horizontalScrollBar()->value();
    return s;
}

// The first difference of two states, for the failure message.
QString Difference(const TableState &a, const TableState &b) {
    if (a.rows != b.rows)
        return QString("rows %1 against %2").arg(a.rows).arg(b.rows);
    for (int i = 0; i < a.texts.size() && i < b.texts.size(); ++i)
        if (a.texts[i] != b.texts[i])
            return QString("cell %1 \"%2\" against \"%3\"").arg(i).arg(a.texts[i], b.texts[i]);
    if (a.selected != b.selected) {
        QString text = "selection";
        for (const auto &cell : a.selected)
            text += QString(" %1,%2").arg(cell.first).arg(cell.second);
        text += " against";
        for (const auto &cell : b.selected)
            text += QString(" %1,%2").arg(cell.first).arg(cell.second);
        return text + QString(" (%1 rows)").arg(a.rows);
    }
    if (a.current != b.current)
        return QString("current row %1 column %2 against %3 %4")
            .arg(a.current.first)
            .arg(a.current.second)
            .arg(b.current.first)
            .arg(b.current.second);
    return QString("scroll %1/%2 against %3/%4")
        .arg(a.scroll)
        .arg(a.hscroll)
        .arg(b.scroll)
        .arg(b.hscroll);
}

// What the screen shows of the table's viewport (the window's backing store).
QImage OnScreen(QTableWidget *t) {
    QWidget *v = t->viewport();
    const QPoint at = v->mapTo(v->window(), QPoint(0, 0));
    return v->window()
        ->windowHandle()
        ->screen()
        ->grabWindow(v->window()->winId(), at.x(), at.y(), v->width(), v->height())
        .toImage();
}

// The whole fill, as the refresh was written before it kept its rows: the row count set to
// 500, every cell of the newest 500 rows set (reusing the items there), the items after them
// deleted, the view told once, the row count cut to the rows plus one.
void FillPlain(QTableWidget *t, const QVector<QStringList> &rows) {
    t->setRowCount(500);
    const int first = rows.size() > 500 ? rows.size() - 500 : 0;
    const int n = rows.size() - first;
    QAbstractItemModel *model = t->model();
    {
        const QSignalBlocker quiet(model);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < t->columnCount(); ++c) {
                const QString &text = rows[first + r][c];
                if (QTableWidgetItem *item = t->item(r, c))
                    item->setText(text);
                else
                    t->setItem(r, c, new QTableWidgetItem(text));
            }
    }
    if (n > 0)
        emit model->dataChanged(model->index(0, 0), model->index(n - 1, t->columnCount() - 1));
    for (int r = n; r < t->rowCount() && t->item(r, 0); ++r)
        for (int c = 0; c < t->columnCount(); ++c)
            delete t->takeItem(r, c);
    t->setRowCount(n + 1);
}

// Lets the views lay out and repaint what they were asked to.
void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
}

}  // namespace

class TestMessageTablesPlain : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *main_ = nullptr;
    messageDialog *plain_ = nullptr;
    QRandomGenerator random_;
    int serial_ = 0;

    RegionWriter &writer() { return region_->writer(); }
    SharedRegionHeader *header() { return writer().header(); }
    int Pick(int n) { return int(random_.bounded(quint32(n))); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::vector<MessageRecord *> List(uint32_t head) {
        std::vector<MessageRecord *> list;
        WalkMessages(writer().view(), head, [&](MessageRecord *m) {
            list.push_back(m);
            return true;
        });
        return list;
    }

    QByteArray Call() {
        static const char *const calls[] = {"N0CALL-9", "N0CALL", "N0CALL-15", "VZ1AB",   "VZ2CD-7",
                                            "VZ3EF",    "BLN1",   "BLN2X",     "n0call-9"};
        return calls[Pick(int(std::size(calls)))];
    }

    void AddReceived() {
        const QByteArray n = QByteArray::number(++serial_);
        const QByteArray to = Chance(3) ? QByteArray() : Call();
        const QByteArray text = "message " + n + (Chance(20) ? " \xc3\xbc" : "");
        MessageRecord *m = writer().AddReceived(
            Call().constData(), to.constData(), text.constData(),
            Chance(50) ? n.right(5).constData() : "", Chance(70) ? "12:00:00" : "12:00:01");
        if (m && to.isEmpty())
            m->to[0] = 0;
    }
    void AddSent() {
        const QByteArray n = QByteArray::number(++serial_);
        MessageRecord *m =
            writer().AddSent("N0CALL-9", Call().constData(), QByteArray("sent " + n).constData(),
                             n.right(5).constData());
        if (m)
            m->retries = Pick(3) + 1;
    }
    void DropOldest(RegionLink *head, int keep) {
        std::vector<MessageRecord *> list = List(*head);
        for (size_t i = 0; i + keep < list.size(); ++i)
            writer().RemoveMessage(head, list[i]);
    }

    std::array<QCheckBox *, 4> Filters() {
        return {g_messages.window->showOnlyMine, g_messages.window->allSsidsBox,
                g_messages.window->onlySequenced, g_messages.window->showBulls};
    }
    // The filters as the user sets them to see every message, clicked where they differ.
    void ShowAll() {
        for (QCheckBox *box : {g_messages.window->showOnlyMine, g_messages.window->onlySequenced})
            if (box->isChecked())
                box->click();
    }

    // One change the host makes to its lists, or the user to the filters or the own call.
    QString Change() {
        SharedRegionHeader *h = header();
        const std::vector<MessageRecord *> received = List(h->receivedHead),
                                           sent = List(h->sentHead);
        const int kind = Pick(100);
        if (kind < 40) {
            // A short list (after a clear, say) filled up past 500 first.
            const int k = 1 + Pick(8) + std::max(0, 510 - int(received.size()));
            for (int i = 0; i < k; ++i)
                AddReceived();
            // Mostly past 500, where the rows shift and their count stays.
            DropOldest(&h->receivedHead, Chance(75) ? 500 + Pick(120) : 480 + Pick(20));
            return QString("%1 received appended").arg(k);
        }
        if (kind < 52) {
            const int k = 1 + Pick(3);
            for (int i = 0; i < k; ++i)
                AddSent();
            DropOldest(&h->sentHead, 495 + Pick(20));
            return QString("%1 sent appended").arg(k);
        }
        if (kind < 64 && !sent.empty()) {
            MessageRecord *m = sent[size_t(Pick(int(sent.size())))];
            const int what = Pick(3);
            if (what == 0)
                m->acked = 1;
            else if (what == 1)
                m->retries += 1;
            else
                m->retries = 0;
            h->messagesChanged = 1;
            return "a sent message's state rewritten in place";
        }
        if (kind < 72 && !received.empty()) {
            MessageRecord *m = received[size_t(Pick(int(received.size())))];
            RegionWriter::SetText(
                m->text, QByteArray("rewritten " + QByteArray::number(++serial_)).constData());
            if (Chance(50))
                RegionWriter::SetText(m->timeText, "13:00:00");
            h->messagesChanged = 1;
            return "a received message rewritten in place";
        }
        if (kind < 78 && received.size() > 2) {
            writer().RemoveMessage(&h->receivedHead, received[size_t(Pick(int(received.size())))]);
            h->messagesChanged = 1;
            return "a received message removed";
        }
        if (kind < 81) {
            if (Chance(60))
                writer().ClearReceived();
            else
                writer().ClearSent();
            return "a list cleared";
        }
        if (kind < 84) {
            // Many at once, as after a long pause: more than a table shows.
            for (int i = 0; i < 520; ++i)
                AddReceived();
            DropOldest(&h->receivedHead, 600);
            return "520 received appended";
        }
        if (kind < 89) {
            QCheckBox *box = Filters()[Pick(4)];
            box->click();
            return "filter " + box->text() + (box->isChecked() ? " on" : " off");
        }
        if (kind < 93) {
            ShowAll();
            return "filters showing all";
        }
        static const char *const own[] = {"N0CALL-9", "N0CALL", "VZ1AB"};
        ownCall = own[Pick(3)];
        RaiseMessagesChanged();
        return "own call " + QString::fromUtf8(ownCall);
    }

    // What a user does between refreshes, to both windows alike.
    QString UserAction() {
        QTableWidget *tables[2][2] = {
            {g_messages.window->receivedTable, g_messages.window->sentTable},
            {plain_->receivedTable, plain_->sentTable}};
        const int k = Pick(2);
        const int rows = tables[0][k]->rowCount(), columns = tables[0][k]->columnCount();
        const int kind = Pick(100);
        const int row = Chance(15) ? rows - 1 : Pick(rows);
        const int column = Pick(columns);
        const int lastRow = std::min(rows - 1, row + Pick(4));
        const int lastColumn = std::min(columns - 1, column + Pick(2));
        const int scroll = Chance(30) ? tables[0][k]->verticalScrollBar()->maximum()
                                      : Pick(tables[0][k]->verticalScrollBar()->maximum() + 1);
        for (auto &window : tables) {
            QTableWidget *t = window[k];
            QItemSelectionModel *s = t->selectionModel();
            if (kind < 30) {
                const QModelIndex a = t->model()->index(row, column);
                const QModelIndex b = t->model()->index(lastRow, lastColumn);
                s->select(QItemSelection(a, b), kind < 15 ? QItemSelectionModel::ClearAndSelect
                                                          : QItemSelectionModel::Select);
            } else if (kind < 50) {
                s->setCurrentIndex(t->model()->index(row, column), QItemSelectionModel::NoUpdate);
            } else if (kind < 60) {
                s->clearSelection();
            } else {
                t->verticalScrollBar()->setValue(scroll);
            }
        }
        return QString("user: table %1 action %2 row %3").arg(k).arg(kind).arg(row);
    }

    // The texts of the rows a whole fill shows, from the region: the received messages the
    // filters show and every sent one, in list order.
    void Expected(QVector<QStringList> *received, QVector<QStringList> *sent) {
        const ReceivedFilter filter = CurrentReceivedFilter();
        for (const MessageRecord *m : List(header()->receivedHead))
            if (ShowReceivedRecord(*m, ownCall, filter))
                received->append({FieldString(m->from), FieldString(m->to), FieldString(m->number),
                                  FieldString(m->timeText), FieldString(m->text)});
        for (const MessageRecord *m : List(header()->sentHead))
            sent->append({FieldString(m->to), FieldString(m->number),
                          SentStateText(m->acked, m->retries), FieldString(m->text)});
    }

    // Refreshes the window, fills the plain one whole, and compares them.
    void RefreshAndCompare(const QString &what) {
        RefreshMessageTables();
        QVector<QStringList> received, sent;
        Expected(&received, &sent);
        FillPlain(plain_->receivedTable, received);
        FillPlain(plain_->sentTable, sent);
        Settle();
        QTableWidget *fast[] = {g_messages.window->receivedTable, g_messages.window->sentTable};
        QTableWidget *whole[] = {plain_->receivedTable, plain_->sentTable};
        for (int k = 0; k < 2; ++k) {
            const TableState a = StateOf(fast[k]), b = StateOf(whole[k]);
            QVERIFY2(
                a == b,
                qPrintable(QString("table %1 after %2: %3").arg(k).arg(what, Difference(a, b))));
            const QImage shown = OnScreen(fast[k]);
            fast[k]->viewport()->repaint();
            if (shown != OnScreen(fast[k]) && qEnvironmentVariableIsSet("VZ_DUMP")) {
                shown.save(qEnvironmentVariable("VZ_DUMP") + "/shown.png");
                OnScreen(fast[k]).save(qEnvironmentVariable("VZ_DUMP") + "/full.png");
                qWarning("DUMP first %d scroll %d", fast[k]->rowAt(0),
                         fast[k]->verticalScrollBar()->value());
            }
            QVERIFY2(shown == OnScreen(fast[k]),
                     qPrintable(QString("table %1 after %2: the screen is not a full repaint")
                                    .arg(k)
                                    .arg(what)));
        }
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture(8, 1800);
        main_ = new VoZEDIDAZ;
        for (QAction *a : main_->menuBar()->actions())
            if (a->text() == "&Messages")
                a->trigger();
        QVERIFY(g_messages.window);
        plain_ = new messageDialog;
        plain_->setGeometry(g_messages.window->geometry().translated(0, 0));
        plain_->show();
        QVERIFY(QTest::qWaitForWindowExposed(g_messages.window));
        QVERIFY(QTest::qWaitForWindowExposed(plain_));
        QCOMPARE(plain_->receivedTable->viewport()->size(),
                 g_messages.window->receivedTable->viewport()->size());
    }
    void cleanupTestCase() {
        CloseMessagesWindow();
        delete plain_;
        delete main_;
        delete region_;
    }

    void sameAsWholeFills_data() {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
    }
    void sameAsWholeFills() {
        QFETCH(quint32, seed);
        random_.seed(seed);
        ShowAll();
        writer().ClearReceived();
        writer().ClearSent();
        for (int i = 0; i < 510; ++i)
            AddReceived();
        for (int i = 0; i < 20; ++i)
            AddSent();
        RefreshAndCompare("the first fill");
        for (int step = 0; step < 100; ++step) {
            QString what;
            // Mostly one change a refresh, as a tick finds them; sometimes several.
            const int changes = Chance(80) ? 1 : 2 + Pick(4);
            for (int i = 0; i < changes; ++i)
                what += Change() + "; ";
            if (Chance(40))
                what += UserAction();
            RefreshAndCompare(QString("step %1: %2").arg(step).arg(what));
            if (QTest::currentTestFailed())
                return;
        }
    }

    void steadyFlowMovesRowsOnScreen() {
        // The bench's flow: a few messages appended and as many of the oldest dropped, with the
        // table scrolled to the middle, a cell selected and another current.
        random_.seed(7);
        ShowAll();
        writer().ClearReceived();
        for (int i = 0; i < 500; ++i)
            AddReceived();
        RefreshAndCompare("500 received");
        for (QTableWidget *t : {g_messages.window->receivedTable, plain_->receivedTable}) {
            t->verticalScrollBar()->setValue(200);
            t->selectionModel()->select(t->model()->index(205, 1),
                                        QItemSelectionModel::ClearAndSelect);
            t->selectionModel()->setCurrentIndex(t->model()->index(203, 4),
                                                 QItemSelectionModel::NoUpdate);
        }
        for (int tick = 0; tick < 20; ++tick) {
            const int k = 1 + tick % 6;
            for (int i = 0; i < k; ++i)
                AddReceived();
            DropOldest(&header()->receivedHead, 500);
            RefreshAndCompare(QString("tick %1, %2 appended").arg(tick).arg(k));
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_MAIN(TestMessageTablesPlain)
#include "test_message_tables_plain.moc"
