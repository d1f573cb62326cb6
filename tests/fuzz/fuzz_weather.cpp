// libFuzzer target: the weather parse over a text of exactly the input's bytes, with and
// without a terminator, and the stop offset it reports kept within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "stations/weather.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    memcpy(text.get(), data, size);
    const void *nul = memchr(text.get(), 0, size);
    const size_t n = nul ? size_t(static_cast<const char *>(nul) - text.get()) : size;
    size_t end = ~size_t(0);
    const WeatherValues w = ParseWeather(text.get(), size, &end);
    if (end > n)
        abort();
    // The same text parsed in a wider field that holds its NUL must read the same.
    std::unique_ptr<char[]> wide(new char[n + 1]);
    memcpy(wide.get(), text.get(), n);
    wide[n] = 0;
    size_t wideEnd = 0;
    const WeatherValues v = ParseWeather(wide.get(), n + 1, &wideEnd);
    if (wideEnd != end || v.windDirection != w.windDirection || v.windSpeed != w.windSpeed ||
        v.gust != w.gust || v.temperature != w.temperature ||
        v.pressureTenths != w.pressureTenths || v.humidity != w.humidity)
        abort();
    return 0;
}
