// The status bar's map credit, kept up to date as tiles arrive.
#include <QLabel>

#include "app/window_parts.h"
#include "map_credit.h"
#include "tile_fetcher.h"

// Remembers the last credit of each of two server slots and rewrites the log and label when one
// changes. The delivered flag lets a slot's first credit through even when it is empty.
void NoteTileCredit(int server, const QByteArray &header) {
    static QString credits[2];
    static bool delivered[2] = {false, false};
    server &= 1;
    const QString credit = CreditFromHeader(header);
    if (delivered[server] && credits[server] == credit) return;
    credits[server] = credit;
    delivered[server] = true;
    const QString text = CreditLabelText(credits, delivered);
    DebugPrintf("Map credit: %s", text.toUtf8().constData());
    if (g_parts.attributionLabel) g_parts.attributionLabel->setText(text);
}
