#include "snapshot.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <climits>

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

bool WriteSnapshot(const QPixmap &map, const QRect &rect, const QString &fileName) {
    if (rect.isEmpty() || fileName.isEmpty())
        return false;
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (!writer.write(map.copy(rect).toImage())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
