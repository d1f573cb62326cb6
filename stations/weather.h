// The values of a station's weather report, as the details popup shows them.
#pragma once

#include <cstddef>
#include <optional>

// Raw report units, no conversion: wind in MPH, temperature in degrees F, pressure in
// tenths of hPa, humidity in percent, rain in inches. A value the report does not carry, or
// carries as unknown (dots, dashes or spaces), is empty.
struct WeatherValues {
    std::optional<int> windDirection;
    std::optional<int> windSpeed;
    std::optional<int> gust;
    std::optional<int> temperature;
    std::optional<int> pressureTenths;
    std::optional<int> humidity;
    std::optional<double> rainLastHour;
    std::optional<double> rainLast24Hours;
    std::optional<double> rainSinceMidnight;
};

// Parses the weather text of `width` bytes at `text` (up to its first NUL or its width,
// whichever comes first; nothing beyond is read). From the first "_": wind direction and
// speed as "DDD/SSS" when the text has them there, then letter and value pairs in any order
// ("c" direction, "s" speed, "g" gust, "t" temperature, "r" "p" "P" rain, "h" humidity with
// h00 meaning 100, "b" pressure). A value is an optionally signed run of digits, or a run of
// dots, dashes or spaces for a value not known, which is skipped. A letter this does not
// know with digits after it is skipped too. Anything else where a letter is due (a space,
// "/", a letter without a value) or the end of the text ends the parse. A text without "_"
// gives nothing. When end is given it receives the offset at which the parse stopped.
WeatherValues ParseWeather(const char *text, size_t width, size_t *end = nullptr);
