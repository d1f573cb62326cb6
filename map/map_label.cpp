#include "map_label.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

MapLabel::MapLabel(QWidget *parent) : QWidget(parent) {
    // Every pixel is the map's: nothing underneath need be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapLabel::ShowMap(const QPixmap *map) {
    map_ = map;
    update();
}

void MapLabel::MapChanged(const QRegion &part) {
    if (map_)
        update(part);
}

void MapLabel::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const QRect rect = event->rect();
    if (!map_ || map_->isNull()) {
        painter.fillRect(rect, palette().window());
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(rect, *map_, rect);
    // Beyond the map, if the widget is larger.
    const QRegion rest = QRegion(rect) - QRegion(map_->rect());
    for (const QRect &r : rest)
        painter.fillRect(r, palette().window());
}
