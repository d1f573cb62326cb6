// The traffic that kvn32-host feeds into its region: stations, tracks, weather, objects and
// messages, as a host on a busy frequency would hear them. Times are the scenario clock in
// milliseconds (scaled by --speed); record times are wall-clock seconds since 1970.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "region_writer.h"

struct ScenarioParams {
    std::string ownCall;
    double latitude = 0;   // own position, degrees north
    double longitude = 0;  // degrees east
    uint32_t seed = 1;
    int stations = 500;  // bench: number of stations
    double rate = 50;    // bench: packets a second of scenario time
};

class Scenario {
public:
    virtual ~Scenario() = default;
    // Fills the region with the opening state (stations already heard, a few messages).
    virtual void Start(int32_t wallTime) = 0;
    // Applies everything due by nowMs.
    virtual void Step(int64_t nowMs, int32_t wallTime) = 0;
};

// The scenario of this name ("demo", "none" or "bench") writing through writer; nullptr for
// an unknown name.
std::unique_ptr<Scenario> MakeScenario(const std::string &name, RegionWriter *writer,
                                       const ScenarioParams &params);

// A weather report as stations send it: "_" wind direction (degrees) "/" wind speed, then
// g gust (mph), t temperature (degrees F), r p P rain in hundredths of an inch (last hour,
// last 24 hours, since midnight), h humidity (percent, 100 written as 00), b pressure in
// tenths of hPa.
std::string WeatherReport(int directionDeg, int speedMph, int gustMph, int temperatureF,
                          int rainHour, int rainDay, int rainMidnight, int humidity,
                          int pressureTenths);

// The six-character Maidenhead locator of a position, and the centre of a locator's square.
std::string LocatorOf(double latitude, double longitude);
bool LocatorCentre(const std::string &locator, double *latitude, double *longitude);

// The point distanceKm from a position along an initial bearing (degrees), on a sphere.
void Destination(double latitude, double longitude, double bearingDeg, double distanceKm,
                 double *toLatitude, double *toLongitude);
// The initial bearing in degrees (0..360) from one position to another.
double BearingDeg(double latitude1, double longitude1, double latitude2, double longitude2);
