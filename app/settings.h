// The settings file VoZEDIDAZ.ini in the working directory.
#pragma once

#include <QString>

struct MapView;
struct Options;

// The settings file's name: VoZEDIDAZ.ini, relative to the working directory.
QString SettingsFileName();

// Reads every key into its variable; a missing key takes its default, a number that is not a
// number reads as 0. A stored zoom that would overflow the tile arithmetic is brought into
// 0..29 (any zoom outside 2..16 still behaves as stored until the user zooms). A window
// position or size beyond +-32767, more than any screen's coordinates reach, takes its default.
void LoadSettings(Options &o, MapView &v);

// Writes every key from its variable, in the file's order.
void SaveSettings(const Options &o, const MapView &v);
