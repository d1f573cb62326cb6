// The map credit in the status bar: whose data the tiles on screen show.
#pragma once

#include <QByteArray>
#include <QString>

// The credit of an online map built on OpenStreetMap data, rich text with its links: the credit
// of every server that does not name its own.
extern const char kOnlineMapCredit[];

// The credit a tile server names in its "X-Map-Credit" header, as plain text: UTF-8, control
// characters dropped, trimmed, at most 200 characters. Empty when it names none.
QString CreditFromHeader(const QByteArray &header);

// The status bar's rich text for the servers that delivered tiles in this run (delivered[i]),
// each with the credit it named (credits[i], plain text; empty: kOnlineMapCredit), the same
// credit once. kOnlineMapCredit while no server delivered a tile.
QString CreditLabelText(const QString credits[2], const bool delivered[2]);

// A tile from server (0 or 1) arrived with this header: brings the status bar's credit up to
// date.
void NoteTileCredit(int server, const QByteArray &header);
