/*
 * Each call of ObserveHostPulse combines the region's fingerprint with signs of station or message
 * activity and passes them to one HostPulse kept between calls. The change it reports picks the
 * status bar text, which is also logged. Static variables carry the pulse, the last drawn count
 * and the return time from call to call.
 */
#include "host_state.h"

#include <QDateTime>
#include <QLabel>
#include <cstdlib>

#include "host/host_pulse.h"
#include "map/overlay.h"
#include "map/tile_fetcher.h"
#include "messages/messages.h"
#include "window_parts.h"

// How long "host back" stays in the status bar.
constexpr qint64 kBackShownMs = 60000;

static HostPulse MakePulse() {
    HostPulse pulse;
    // For tests: the silence after which the host counts as silent, in seconds.
    if (const char *s = getenv("VZ_HOST_SILENT_S")) {
        const int seconds = atoi(s);
        // Text that is no number reads as 0 and leaves the default; "5" gives 5000 ms, multiplied
        // in 64 bits.
        if (seconds > 0) pulse.silentAfterMs = seconds * 1000LL;
    }
    return pulse;
}

static QString ClockText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString("HH:mm");
}

void ObserveHostPulse() {
    static HostPulse pulse = MakePulse();
    static long long drawnBefore = 0;
    static qint64 backAtMs = 0;
    const bool activity = changedStationsDrawn != drawnBefore || ReceivedListChanged();
    drawnBefore = changedStationsDrawn;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QLabel *label = g_parts.hostStateLabel;
    switch (pulse.Observe(HostFingerprint(g_region), activity, now)) {
        case HostPulse::Change::kWentSilent: {
            const QString text = "host silent since " + ClockText(pulse.lastChangeMs());
            DebugPrintf("Host state: %s", qPrintable(text));
            if (label) {
                label->setText(text);
                label->setStyleSheet("color: #b00000; font-weight: bold");
            }
            // Zero means no "host back" text is showing, so the timeout below can't wipe this
            // silence notice.
            backAtMs = 0;
            break;
        }
        case HostPulse::Change::kCameBack: {
            const QString text = "host back at " + ClockText(now);
            DebugPrintf("Host state: %s", qPrintable(text));
            if (label) {
                label->setText(text);
                label->setStyleSheet(QString());
            }
            backAtMs = now;
            break;
        }
        case HostPulse::Change::kNone:
            // Back at 14:02:10, the text goes at the first call from 14:03:10 on.
            if (backAtMs && now - backAtMs >= kBackShownMs) {
                if (label) label->clear();
                backAtMs = 0;
            }
            break;
    }
}
