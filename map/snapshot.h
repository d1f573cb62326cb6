// The periodic snapshot of the visible part of the map, written to an image file.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

class QPixmap;

// Ticks counted since the last snapshot.
extern int snapshotTicks;

// One tick of the snapshot count: true when an image is due now (enabled, a file name set,
// and the count past interval), in which case the count restarts at 0. An image is so due
// every interval + 1 ticks.
bool SnapshotDue(int *ticks, bool enabled, bool haveFileName, int interval);

// The part of the map that the view shows: (x, y, width x height) clipped to the map image;
// empty when nothing of it lies inside.
QRect SnapshotRect(int x, int y, int width, int height, const QPixmap &map);

// Writes that part of map to fileName, in the format its extension names (JPEG for ".jpg"),
// default quality. The image goes to a new file beside it that is renamed into place, so a
// reader never sees half an image, and keeps the old file's permissions; the tick does not
// wait for the disk to have it (ReplaceFileWith). Returns false, leaving any old file as it was,
// when the rectangle is empty or the file cannot be written (missing directory, no permission, no
// writer for the extension); no directory is created.
bool WriteSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName);

// WriteSnapshot in two halves: the image encoded in the file name's format (empty when it
// cannot be), and encoded bytes written to the file.
QByteArray EncodeSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName);
bool WriteSnapshotBytes(const QByteArray &bytes, const QString &fileName);
