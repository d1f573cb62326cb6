// The widget that shows MapImage. It paints straight from the map, keeping no copy of its own,
// so that painting the map in place never duplicates its 16 MB, and it repaints only the parts
// it is told changed.
#pragma once

#include <QWidget>

class QPixmap;
class QRegion;

class MapLabel : public QWidget {
public:
    explicit MapLabel(QWidget *parent = nullptr);

    // Shows map (nullptr: nothing), which must outlive the widget or be replaced first.
    void ShowMap(const QPixmap *map);
    // The parts of the map painted since it was last shown.
    void MapChanged(const QRegion &part);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QPixmap *map_ = nullptr;
};
