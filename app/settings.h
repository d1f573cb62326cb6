// The settings file VoZEDIDAZ.ini in the working directory.
#pragma once

#include <QString>

struct MapView;
struct Options;

// The settings file's name: VoZEDIDAZ.ini, relative to the working directory.
QString SettingsFileName();

// Reads every key into its variable. A key that is missing, or whose value is not a finite
// number in its range, takes its default: zoom 2 to 16 (the levels the map zooms between),
// latitude between the poles (not on them), longitude -180 to 180, flags 0 or 1, window
// positions and sizes within +-32767 (more than any screen's coordinates reach); other
// numbers any int.
void LoadSettings(Options &o, MapView &v);

// Writes every key from its variable, in the file's order.
void SaveSettings(const Options &o, const MapView &v);
