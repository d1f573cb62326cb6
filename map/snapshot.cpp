#include "snapshot.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <climits>

#include "platform/replace_file.h"

int snapshotTicks = 0;

bool SnapshotDue(int *ticks, bool enabled, bool haveFileName, int interval) {
    if (*ticks < INT_MAX)
        ++*ticks;
    if (!enabled || !haveFileName)
        return false;
    if (*ticks <= interval)
        return false;
    *ticks = 0;
    return true;
}

QRect SnapshotRect(int x, int y, int width, int height, const QPixmap &map) {
    if (width <= 0 || height <= 0)
        return QRect();
    const long long right = qMin<long long>((long long)x + width, map.width());
    const long long bottom = qMin<long long>((long long)y + height, map.height());
    const int left = qMax(x, 0), top = qMax(y, 0);
    if (right <= left || bottom <= top)
        return QRect();
    return QRect(left, top, int(right - left), int(bottom - top));
}

// The part of the map as map.copy(rect).toImage() gives it. For the 32-bit map of the program
// the part is a view of the map's own pixels, not a copy: the writer only reads them, and
// nothing paints the map meanwhile.
static QImage PartOf(const QPixmap &map, const QRect &rect) {
    const QImage whole = map.toImage();
    if (whole.format() != QImage::Format_RGB32 || !whole.rect().contains(rect))
        return map.copy(rect).toImage();
    QImage part(whole.constBits() + qsizetype(rect.y()) * whole.bytesPerLine() + rect.x() * 4,
                rect.width(), rect.height(), whole.bytesPerLine(), whole.format());
    // What a copy carries besides the pixels; each setter copies the pixels of a view, so it
    // runs only where the view differs (never, for the program's map).
    if (part.dotsPerMeterX() != whole.dotsPerMeterX())
        part.setDotsPerMeterX(whole.dotsPerMeterX());
    if (part.dotsPerMeterY() != whole.dotsPerMeterY())
        part.setDotsPerMeterY(whole.dotsPerMeterY());
    part.setDevicePixelRatio(whole.devicePixelRatio());  // no copy when equal
    for (const QString &key : whole.textKeys())
        part.setText(key, whole.text(key));
    return part;
}

QByteArray EncodeSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName) {
    if (rect.isEmpty() || fileName.isEmpty())
        return QByteArray();
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(PartOf(map, rect)))
        return QByteArray();
    return bytes;
}

bool WriteSnapshotBytes(const QByteArray &bytes, const QString &fileName) {
    if (bytes.isEmpty() || fileName.isEmpty())
        return false;
    return ReplaceFileWith(QFile::encodeName(fileName).toStdString(), bytes.constData(),
                           size_t(bytes.size())) == Replaced::kDone;
}

bool WriteSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName) {
    // Encoded in memory first, so that a file is made only for an image that encoded.
    return WriteSnapshotBytes(EncodeSnapshot(map, rect, fileName), fileName);
}
