// The new-message alert: a small notice naming the sender and the text, or a beep.
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

#include "host/attach.h"
#include "map/tile_fetcher.h"
#include "message_alert.h"
#include "messages.h"
#include "messages_window.h"

namespace {

MessageAlertWatch g_watch;
QPointer<QMessageBox> g_notice;  // the one notice, while it is open
QPointer<QMessageBox> g_spare;   // the next notice, made and never shown
QObject *g_spareFor = nullptr;   // the receiver its button calls
int g_unread = 0;                // messages it tells of

QString NoticeText(int count, const FreshMessage &last) {
    const QString from = QString::fromUtf8(last.from);
    const QString text = QString::fromUtf8(last.text);
    if (count == 1) return QString("Message from %1:\n%2").arg(from, text);
    return QString("%1 new messages, the last from %2:\n%3").arg(count).arg(from, text);
}

}  // namespace

QMessageBox *MakeNotice(QObject *receiver) {
    QMessageBox *box = new QMessageBox(QMessageBox::Information, "New APRS Message", QString(),
                                       QMessageBox::Close);
    box->setObjectName("messageAlert");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The callsign and the text come from the air: shown as sent, never read as markup (which
    // would format them, or load an image from a file the text names).
    box->setTextFormat(Qt::PlainText);
    QPushButton *open = box->addButton("Open Messages", QMessageBox::AcceptRole);
    box->setDefaultButton(open);
    QObject::connect(open, &QPushButton::clicked, receiver ? receiver : box, [receiver] {
        if (receiver) QMetaObject::invokeMethod(receiver, "Messages");
    });
    return box;
}

namespace {

// A notice costs 8 to 30 ms to make and show the first time (its widgets, style and window),
// which the tick that alerts would carry: the next one is made, with its window but hidden,
// in a turn of the event loop of its own after the first tick and again after each notice is
// taken. It is shown the first time when it alerts, as a notice made then would be.
void MakeSpareSoon(QObject *receiver) {
    if (g_spare || !receiver || !QApplication::instance()) return;
    QTimer::singleShot(0, receiver, [receiver] {
        if (g_spare) return;
        QMessageBox *box = MakeNotice(receiver);
        box->ensurePolished();
        box->winId();  // its window made, not shown
        g_spare = box;
        g_spareFor = receiver;
    });
}

void ShowNotice(int fresh, const FreshMessage &last, QObject *receiver) {
    if (!g_notice) {
        QMessageBox *box = g_spare;
        g_spare = nullptr;
        if (box && g_spareFor != receiver) {
            delete box;
            box = nullptr;
        }
        g_notice = box ? box : MakeNotice(receiver);
        g_unread = 0;
        MakeSpareSoon(receiver);
    }
    g_unread += fresh;
    SetNoticeText(g_notice, NoticeText(g_unread, last));
    g_notice->show();
}

}  // namespace

bool ReceivedListChanged() { return g_watch.changed(); }

namespace {

// Whether the label shows the lines of a plain text at the same places in any width: lines
// laid out left to right, left-aligned, unwrapped (a right-to-left line stands against the
// right edge, so it moves with the width).
bool PlacedAlikeInAnyWidth(const QLabel *label, const QString &text) {
    if (label->wordWrap() || label->layoutDirection() != Qt::LeftToRight ||
        label->alignment() & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify))
        return false;
    for (const QChar c : text) {
        switch (c.direction()) {
            case QChar::DirR:
            case QChar::DirAL:
            case QChar::DirRLE:
            case QChar::DirRLO:
            case QChar::DirRLI:
                return false;
            default:
                break;
        }
    }
    return true;
}

// A selectable label lays its text out anew at its first paint after any resize: three
// layouts of its document (its options, its frame, its width), on top of the ten its size
// hints just made for the new text. Left-aligned unwrapped left-to-right lines stand where
// they stood in any width, so while the notice is sized for such a text the label's resizes
// are kept from it and the paint draws the layout its hints left (checked pixel for pixel
// against a box sized by QMessageBox::setText).
class LabelLayoutKept : public QObject {
public:
    LabelLayoutKept(QLabel *label, const QString &text)
        : label_(PlacedAlikeInAnyWidth(label, text) ? label : nullptr) {
        if (label_) label_->installEventFilter(this);
    }
    ~LabelLayoutKept() override { Release(); }
    void Release() {
        if (label_) label_->removeEventFilter(this);
        label_ = nullptr;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        return event->type() == QEvent::Resize;
    }

private:
    QLabel *label_;
};

}  // namespace

// QMessageBox::setText sizes an open box anew for its text: its layout's least width for the
// text on unbroken lines, wrapped when wider than half the screen (500 pixels at most), at
// least the title's width and 50; the height for that width. It first asks the window system
// where the pointer is, for the screen to measure: on X11 a round trip to the server on every
// alert. With one screen the answer is always that screen; an open box of plain text that
// needs no wrapping is sized here the same way without asking. Otherwise (hidden, several
// screens, rich text, wrapped, another text beside it) the box sizes itself.
void SetNoticeText(QMessageBox *box, const QString &text) {
    QLabel *label = box->findChild<QLabel *>("qt_msgbox_label");
    const QList<QScreen *> screens = QGuiApplication::screens();
    QLayout *layout = box->layout();
    const Qt::TextFormat format = label ? label->textFormat() : Qt::RichText;
    const bool plain = format == Qt::PlainText ||
                       (format == Qt::AutoText && !Qt::mightBeRichText(text));
    if (!plain || !layout || !box->isVisible() || screens.size() != 1 ||
        !box->informativeText().isEmpty() || !box->detailedText().isEmpty()) {
        box->setText(text);
        return;
    }
    label->setText(text);
    label->setWordWrap(false);
    const int screenWidth = screens[0]->availableGeometry().width();
    const int softLimit = qMin(screenWidth / 2, 500);
    const int hardLimit = screenWidth <= 1024 ? screenWidth : qMin(screenWidth - 480, 1000);
    LabelLayoutKept kept(label, text);
    layout->activate();
    int width = layout->totalMinimumSize().width();
    if (width > softLimit) {
        kept.Release();
        box->setText(text);  // wraps
        return;
    }
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    width = qMax(width, qMin(title.horizontalAdvance(box->windowTitle()) + 50, hardLimit));
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalMinimumSize().height();
    box->setFixedSize(width, height);
    QCoreApplication::removePostedEvents(box, QEvent::LayoutRequest);
}

void PollMessageAlerts(QObject *receiver) {
    SharedRegionHeader *h = RegionHeader(g_region);
    if (!h) return;
    // Not at the first look, at start, which the program's first map is waiting for.
    static bool looked = false;
    if (looked && !g_messages.beepInsteadOfPopup) MakeSpareSoon(receiver);
    looked = true;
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
