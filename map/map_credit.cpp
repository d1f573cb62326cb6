/*
 * Turns what the tile servers say in their headers into the status bar's rich text: a header is
 * first cut down to plain text, and escaped only when the label is put together.
 */
#include "map_credit.h"

#include <QStringList>

const char kOnlineMapCredit[] =
    "Map data &copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> "
    "contributors, tiles &copy; <a href=\"https://openmaptiles.org/\">OpenMapTiles</a>";

QString CreditFromHeader(const QByteArray &header) {
    QString text;
    // At up to four bytes a character, 1000 bytes still decode to 250 or more, enough for the 200
    // kept below.
    for (const QChar c : QString::fromUtf8(header.left(1000)))
        if (!c.isNull() && c.category() != QChar::Other_Control) text += c;
    return text.trimmed().left(200);
}

QString CreditLabelText(const QString credits[2], const bool delivered[2]) {
    QStringList parts;
    for (int i = 0; i < 2; ++i) {
        if (!delivered[i]) continue;
        // A server's own words are shown as text, never as markup of the label.
        const QString part = credits[i].isEmpty() ? QString(kOnlineMapCredit)
                                                  : credits[i].toHtmlEscaped();
        // Two servers without a credit both yield the default, which is then shown once.
        if (!parts.contains(part)) parts << part;
    }
    return parts.isEmpty() ? QString(kOnlineMapCredit) : parts.join(QStringLiteral(" &middot; "));
}
