#include "pointer.h"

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
class PointerWatch : public QObject {
public:
    bool eventFilter(QObject *receiver, QEvent *event) override {
        // The events the window system delivers to a window, before any widget, gesture or
        // popup sees (or swallows) them; a test's widget-level events are not pointer moves.
        if (!receiver->isWindowType() || !event->spontaneous())
            return false;
        QWindow *window = static_cast<QWindow *>(receiver);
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
                if (window == over_)
                    over_ = nullptr;
                break;
            default:
                break;
        }
        return false;
    }
    bool Known(QPoint *at) const {
        if (!over_ || !over_->isVisible())
            return false;
        *at = at_;
        return true;
    }

private:
    void Seen(QWindow *window, const QPoint &at) {
        over_ = window;
        at_ = at;
    }

    QPointer<QWindow> over_;  // the window the pointer is over, or null
    QPoint at_;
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
