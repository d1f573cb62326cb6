#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

// The offline map, loaded once and projected to Web-Mercator world units (see mercator.h).

struct WorldPolygon {
    std::vector<std::vector<QPointF>> rings;  // outer ring, then holes; filled even-odd
    QRectF bbox;
};

struct WorldLine {
    std::vector<QPointF> points;
    QRectF bbox;
    double minZoom = 0;  // first zoom the line is drawn at
    double weight = 1;   // relative stroke width
};

struct CountryLabel {
    QString name;
    QPointF anchor;       // centre of the widest horizontal run through the main landmass
    double runWidth = 0;  // width of that run, world units
    double height = 0;    // height of the main landmass's box, world units
    double area = 0;      // area of the main landmass, world units squared
};

struct CityLabel {
    QString name;
    QPointF anchor;
    qint64 population = 0;
    bool capital = false;  // national capital
    int minZoom = 0;       // first zoom the name is offered for placement
    double rank = 0;       // placement priority, higher first
};

// One level of detail of the base layers.
struct MapDetail {
    std::vector<WorldPolygon> land;
    std::vector<WorldLine> borders;  // land borders between countries
};

struct MapData {
    MapDetail coarse;  // Natural Earth 1:50m
    MapDetail fine;    // Natural Earth 1:10m
    std::vector<WorldPolygon> lakes;
    std::vector<WorldLine> rivers;
    std::vector<CountryLabel> countries;  // by area, largest first
    std::vector<CityLabel> cities;        // by rank, highest first

    // The base layers drawn at a zoom: the coarse set below zoom 5, the fine set above.
    const MapDetail &DetailFor(int zoom) const { return zoom < 5 ? coarse : fine; }
};

// Zoom from which a city's name is offered, from its population and capital status.
int CityMinZoom(qint64 population, bool capital);

// Loads the files that tools/fetch-map-data puts into dir. Returns false with a reason when a
// file is missing or malformed.
bool LoadMapData(const QString &dir, MapData *out, QString *error);
