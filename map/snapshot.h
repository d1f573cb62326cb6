// The periodic snapshot of the visible part of the map, written to an image file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>
#include <memory>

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

// A JPEG encoded a band of rows at a time, so that the work can be spread over turns of the
// event loop; the bytes are those EncodeSnapshot gives for the same pixels.
class JpegSlices {
public:
    JpegSlices();
    ~JpegSlices();
    JpegSlices(const JpegSlices &) = delete;
    JpegSlices &operator=(const JpegSlices &) = delete;

    // Drops any encode under way and starts on image, which must stay as it is until the encode
    // ends (the encoder keeps a reference to it). False, nothing started, for an image it does
    // not take: other than opaque 32-bit, or carrying texts or a colour space.
    bool Start(const QImage &image);
    // The same on a copy of image's pixels, made into memory the encoder keeps from one
    // encode to the next.
    bool StartCopy(const QImage &image);
    // Start on part, a view of owner's pixels (a QImage made on owner's bits); the encoder
    // keeps owner, a shallow copy of the pixels' image, so that they stay as they are should
    // anything paint the image they belong to (which then makes a copy of its own).
    bool StartOn(const QImage &part, const QImage &owner);
    // Before painting the image an encode started by StartOn reads: the rows still to be
    // encoded are copied (as StartCopy would) and owner let go, so that painting makes no
    // copy of the whole image. Nothing otherwise.
    void LetGoOfOwner();
    // Encodes up to rows more rows (all that are left for 0 or less). True when the encode has
    // ended, done or failed (also when none runs).
    bool Step(int rows);
    bool running() const { return s_ != nullptr; }
    // The JPEG of the encode that ended last, once; empty when it failed.
    QByteArray Take();

private:
    struct State;
    void Drop();
    void Fail();
    std::unique_ptr<State> s_;
    QByteArray bytes_;
    QImage copy_;  // StartCopy's
};

// Whether fileName's extension names JPEG (".jpg", ".jpeg", any case).
bool IsJpegName(const QString &fileName);

// Starts jpeg on the part of the map as it is now: on the map's own pixels, kept as they are
// until the encode ends or jpeg->LetGoOfOwner() (which the program calls before painting the
// map), else on a copy. False when the encoder does not take the map's pixels or the part is
// empty (EncodeSnapshot then).
bool StartSnapshotSlices(const QPixmap &map, const QRect &rect, JpegSlices *jpeg);
