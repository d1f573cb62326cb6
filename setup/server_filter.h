// The APRS-IS server filter sent through the host, optionally with the area in view.
#pragma once

#include <QByteArray>

struct MapView;

// Ticks left before the area filter is sent; 0 idle.
extern int filterCountdown;

// Re-arms the delayed area filter (after a move or a zoom).
inline void ArmFilterCountdown() { filterCountdown = 30; }

struct ViewArea {
    double north, west, south, east;  // degrees, north and east positive
};

// The area of the view's rectangle: its top-left corner and viewWidth x viewHeight pixels.
ViewArea ViewBounds(const MapView &v);

// The filter term with the area, "%s a/%.3f/%.3f/%.3f/%.3f", always with a point as decimal
// separator and at most 255 bytes: a filter text too long for that is cut at a character
// boundary so the area term stays whole.
QByteArray FilterTermWithArea(const QByteArray &filterText, const ViewArea &a);

// The command text "filter " + term, at most 1999 bytes (cut at a character boundary).
QByteArray FilterCommand(const QByteArray &term);

// Sends "filter " + term to "SERVER" through the host library.
void SendServerFilter(const char *term);

// The tick's delayed filter step: counts down, and when it runs out with "AddViewToFilter"
// on, sends the filter with the area of the view at that moment.
void FilterStep();
