#include "pointer.h"

#include <QAbstractEventDispatcher>
#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

namespace {

// On X11, QCursor::pos() asks the X server and waits for its answer: a round trip, from a
// fraction of a millisecond to 30 ms when the server is busy, in every zoom step and every
// scroll change. Each pointer event the server sends a window of ours says where the pointer
// was, and the server sends one for every move over our windows (and, while a button is held,
// anywhere), so between an entry and the matching exit the last event's position is the
// pointer's. Elsewhere asking costs nothing and the window system is asked as before.
// Hiding the window under the pointer (a station popup closed by a zoom step) does not move the
// pointer: its last position holds until the event loop next waits for the window system, which
// then says what the pointer is over now.
class PointerWatch : public QObject {
public:
    PointerWatch() {
        if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance())
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { held_ = false; });
    }
    bool eventFilter(QObject *receiver, QEvent *event) override {
        if (!receiver->isWindowType())
            return false;
        QWindow *window = static_cast<QWindow *>(receiver);
        if (event->type() == QEvent::Hide && window == over_) {
            held_ = true;
            return false;
        }
        // The events the window system delivers to a window, before any widget, gesture or
        // popup sees (or swallows) them; a test's widget-level events are not pointer moves.
        if (!event->spontaneous())
            return false;
        switch (event->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                Seen(window, static_cast<QMouseEvent *>(event)->globalPos());
                break;
            case QEvent::Enter:
                Seen(window, static_cast<QEnterEvent *>(event)->globalPos());
                break;
            case QEvent::Wheel:
                Seen(window, static_cast<QWheelEvent *>(event)->globalPosition().toPoint());
                break;
            case QEvent::Leave:
                if (window == over_) {
                    over_ = nullptr;
                    held_ = false;
                }
                break;
            default:
                break;
        }
        return false;
    }
    bool Known(QPoint *at) const {
        if (!held_ && (!over_ || !over_->isVisible()))
            return false;
        *at = at_;
        return true;
    }

private:
    void Seen(QWindow *window, const QPoint &at) {
        over_ = window;
        at_ = at;
        held_ = false;
    }

    QPointer<QWindow> over_;  // the window the pointer is over, or null
    QPoint at_;
    bool held_ = false;  // over_ was hidden under the pointer in this turn of the event loop
};

PointerWatch *g_watch = nullptr;

}  // namespace

void WatchPointer() {
    if (g_watch || !qApp || QGuiApplication::platformName() != "xcb")
        return;
    g_watch = new PointerWatch;  // lives as long as the program
    qApp->installEventFilter(g_watch);
}

long long pointerAsks = 0;

QPoint PointerPosition() {
    QPoint at;
    if (g_watch && g_watch->Known(&at))
        return at;
    ++pointerAsks;
    return QCursor::pos();
}
