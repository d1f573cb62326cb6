// The new-message alert: a small notice naming the sender and the text, or a beep.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "host/attach.h"
#include "map/tile_fetcher.h"
#include "message_alert.h"
#include "messages.h"
#include "messages_window.h"

namespace {

MessageAlertWatch g_watch;
QPointer<QMessageBox> g_notice;  // the one notice, while it is open
int g_unread = 0;                // messages it tells of

QString NoticeText(int count, const FreshMessage &last) {
    const QString from = QString::fromUtf8(last.from);
    const QString text = QString::fromUtf8(last.text);
    if (count == 1) return QString("Message from %1:\n%2").arg(from, text);
    return QString("%1 new messages, the last from %2:\n%3").arg(count).arg(from, text);
}

void ShowNotice(int fresh, const FreshMessage &last, QObject *receiver) {
    if (!g_notice) {
        QMessageBox *box = new QMessageBox(QMessageBox::Information, "New APRS Message", QString(),
                                           QMessageBox::Close);
        box->setObjectName("messageAlert");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QPushButton *open = box->addButton("Open Messages", QMessageBox::AcceptRole);
        box->setDefaultButton(open);
        QObject::connect(open, &QPushButton::clicked, receiver ? receiver : box, [receiver] {
            if (receiver) QMetaObject::invokeMethod(receiver, "Messages");
        });
        g_notice = box;
        g_unread = 0;
    }
    g_unread += fresh;
    g_notice->setText(NoticeText(g_unread, last));
    g_notice->show();
}

}  // namespace

bool ReceivedListChanged() { return g_watch.changed(); }

void PollMessageAlerts(QObject *receiver) {
    SharedRegionHeader *h = RegionHeader(g_region);
    if (!h) return;
    const std::vector<FreshMessage> fresh =
        g_watch.Poll(g_region, h->receivedHead, ownCall, g_messages.allSsids != 0);
    if (fresh.empty()) return;
    const int count = int(fresh.size());
    const QByteArray &from = fresh.back().from;
    if (g_messages.beepInsteadOfPopup) {
        QApplication::beep();
        DebugPrintf("Message alert: %d new, the last from %s, beep", count, from.constData());
        return;
    }
    ShowNotice(count, fresh.back(), receiver);
    DebugPrintf("Message alert: %d new (%d in the notice), the last from %s", count, g_unread,
                from.constData());
}
