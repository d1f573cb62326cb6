// The message tables as the refresh fills them, cell texts and pixels, against tables filled
// the plain way: every cell a new item, every change told to the view on its own.
#include <QAction>
#include <QHeaderView>
#include <QMenuBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/options.h"
#include "app/vozedidaz.h"
#include "host/attach.h"
#include "host/region.h"
#include "messages/message_filter.h"
#include "messages/messages.h"
#include "messages/messages_window.h"
#include "tests/support/region_fixture.h"

namespace {

QStringList Texts(const QTableWidget *t) {
    QStringList texts;
    texts << QString::number(t->rowCount());
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem *item = t->item(r, c);
            texts << (item ? item->text() : QStringLiteral("<none>"));
        }
    return texts;
}

// A table of the same form filled with new items from the newest 500 of the rows (texts of
// cells, oldest first), then one empty row.
void FillPlain(QTableWidget *t, const QVector<QStringList> &rows) {
    t->clearContents();
    t->setRowCount(500);
    const int first = rows.size() > 500 ? rows.size() - 500 : 0;
    for (int r = first; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            t->setItem(r - first, c, new QTableWidgetItem(rows[r][c]));
    t->setRowCount(rows.size() - first + 1);
}

// The table as it shows once the layout that a change of row count asks for is done.
QImage Shot(QTableWidget *t) {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return t->grab().toImage();
}

}  // namespace

class TestMessageTablesPlain : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    RegionFixture *region_ = nullptr;
    VoZEDIDAZ *main_ = nullptr;

    RegionWriter &writer() { return region_->writer(); }

    // The rows a plain refresh shows, from the region.
    void Expected(QVector<QStringList> *received, QVector<QStringList> *sent) {
        SharedRegionHeader *h = writer().header();
        const ReceivedFilter filter = CurrentReceivedFilter();
        WalkMessages(g_region, h->receivedHead, [&](const MessageRecord *m) {
            if (!ShowReceivedRecord(*m, ownCall, filter)) return true;
            received->append({FieldString(m->from), FieldString(m->to), FieldString(m->number),
                              FieldString(m->timeText), FieldString(m->text)});
            return true;
        });
        WalkMessages(g_region, h->sentHead, [&](const MessageRecord *m) {
            sent->append({FieldString(m->to), FieldString(m->number),
                          SentStateText(m->acked, m->retries), FieldString(m->text)});
            return true;
        });
    }

    // Rows of the table whose cells the refresh changed without telling the view (it then
    // would not repaint them).
    static QList<int> Untold(QTableWidget *t, const QStringList &before, const QVector<bool> &told) {
        QList<int> rows;
        const QStringList after = Texts(t);
        const int columns = t->columnCount();
        for (int r = 0; r < t->rowCount(); ++r) {
            bool changed = false;
            for (int c = 0; c < columns; ++c) {
                const int i = 1 + r * columns + c;
                changed |= i >= before.size() || before[i] != after[i];
            }
            if (changed && !(r < told.size() && told[r])) rows << r;
        }
        return rows;
    }

    void Compare() {
        messageDialog *window = g_messages.window;
        QTableWidget *tables[] = {window->receivedTable, window->sentTable};
        QStringList before[2];
        QVector<bool> told[2];
        QList<QMetaObject::Connection> connections;
        for (int k = 0; k < 2; ++k) {
            QTableWidget *t = tables[k];
            before[k] = Texts(t);
            told[k] = QVector<bool>(t->rowCount() + 600, false);
            QVector<bool> *marks = &told[k];
            const auto mark = [marks](int first, int last) {
                for (int r = first; r <= last && r < marks->size(); ++r) (*marks)[r] = true;
            };
            QAbstractItemModel *m = t->model();
            connections << connect(m, &QAbstractItemModel::dataChanged,
                                   [mark](const QModelIndex &a, const QModelIndex &b) {
                                       mark(a.row(), b.row());
                                   });
            connections << connect(m, &QAbstractItemModel::rowsInserted,
                                   [mark](const QModelIndex &, int a, int b) { mark(a, b); });
        }
        writer().header()->messagesChanged = 1;
        RefreshMessageTables();
        for (const auto &c : connections) disconnect(c);
        for (int k = 0; k < 2; ++k) QCOMPARE(Untold(tables[k], before[k], told[k]), QList<int>());
        QVector<QStringList> received, sent;
        Expected(&received, &sent);
        messageDialog *w = g_messages.window;
        QVERIFY(w);
        const QImage receivedShot = Shot(w->receivedTable), sentShot = Shot(w->sentTable);
        const QStringList receivedTexts = Texts(w->receivedTable);
        const QStringList sentTexts = Texts(w->sentTable);
        FillPlain(w->receivedTable, received);
        FillPlain(w->sentTable, sent);
        QCOMPARE(receivedTexts, Texts(w->receivedTable));
        QCOMPARE(sentTexts, Texts(w->sentTable));
        QCOMPARE(receivedShot, Shot(w->receivedTable));
        QCOMPARE(sentShot, Shot(w->sentTable));
    }

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
        QVERIFY(QDir::setCurrent(dir_.path()));
        region_ = new RegionFixture(8, 1400);
        main_ = new VoZEDIDAZ;
        for (QAction *a : main_->menuBar()->actions())
            if (a->text() == "&Messages") a->trigger();
        QVERIFY(g_messages.window);
        g_messages.window->show();
    }
    void cleanupTestCase() {
        CloseMessagesWindow();
        delete main_;
        delete region_;
    }

    void tablesAsPlainFills() {
        // A first fill, then the list shifting by one message at a time as the host keeps it
        // at 600, then fewer messages than rows shown, then none.
        for (int i = 0; i < 600; ++i)
            writer().AddReceived(QByteArray("VZ") + QByteArray::number(i % 37),
                                 i % 3 ? "N0CALL-9 " : "BLN1     ",
                                 QByteArray("message ") + QByteArray::number(i),
                                 i % 2 ? QByteArray::number(i).constData() : "", "12:00:00");
        for (int i = 0; i < 30; ++i)
            writer().AddSent("N0CALL-9", QByteArray("VZ") + QByteArray::number(i),
                             QByteArray("sent ") + QByteArray::number(i),
                             QByteArray::number(i + 1));
        Compare();
        SharedRegionHeader *h = writer().header();
        for (int k = 0; k < 3; ++k) {
            writer().RemoveMessage(&h->receivedHead,
                                   RegionRecord<MessageRecord>(writer().view(), h->receivedHead));
            writer().AddReceived("VZ9NEW", "N0CALL-9 ", QByteArray("new ") + QByteArray::number(k),
                                 "7", "12:00:01");
            Compare();
        }
        for (int i = 0; i < 550; ++i)
            writer().RemoveMessage(&h->receivedHead,
                                   RegionRecord<MessageRecord>(writer().view(), h->receivedHead));
        Compare();
        writer().ClearReceived();
        writer().ClearSent();
        Compare();
    }
};

QTEST_MAIN(TestMessageTablesPlain)
#include "test_message_tables_plain.moc"
