// The values of a station's weather report, as the details popup shows them.
#pragma once

#include <cstddef>

// Raw report units, no conversion: wind in MPH, temperature in degrees F, pressure in
// tenths of hPa, humidity in percent, rain in inches.
struct WeatherValues {
    int windDirection = 0;
    int windSpeed = 0;
    int gust = 0;
    int temperature = 0;
    int pressureTenths = 0;
    int humidity = 0;
    double rainLastHour = 0;
    double rainLast24Hours = 0;
    double rainSinceMidnight = 0;
};

// Parses the weather text of `width` bytes at `text` (up to its first NUL or its width,
// whichever comes first; nothing beyond is read). Starting at the first "_": direction
// at +1, speed at +5, then letter and value pairs from +8 ("c" "s" "g" "t" "b" "h" "r"
// "p" "P"); a run of dots skips a value; another letter, a space after a value or the end
// of the text ends the parse. A text without "_" gives all zeros. When end is given it
// receives the offset at which the parse stopped.
WeatherValues ParseWeather(const char *text, size_t width, size_t *end = nullptr);
