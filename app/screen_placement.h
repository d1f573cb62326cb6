// Keeps the windows the settings file places where the user can see them.
#pragma once

#include <QRect>
#include <QVector>

// A window's rectangle as it is when at least 64 x 32 pixels of it (all of it, when smaller)
// lie on one of the screens; otherwise moved, at its size, onto the screen nearest to it and
// as far inside it as that size allows. Without screens, as it is.
QRect PlaceOnScreens(const QRect &window, const QVector<QRect> &screens);

// PlaceOnScreens with the available areas of this desktop's screens.
QRect OnAScreen(const QRect &window);
