// The user's options and the values kept in the settings file, beside the main window.
#pragma once

#include <QString>

struct Options {
    // Kept in the settings file.
    int windowX = 100, windowY = 100, windowWidth = 788, windowHeight = 788;
    int stnWinWidth = 786, stnWinHeight = 614, stnWinX = 100, stnWinY = 100;
    // The station list's sort: its column (0 to 6) and whether ascending; the toolkit's own
    // start, first column descending, by default.
    int stnSortColumn = 0, stnSortAscending = 0;
    int msgWinWidth = 841, msgWinHeight = 611, msgWinX = 100, msgWinY = 100;
    int split = 100;
    int onlyMine = 0, onlySeq = 1, showBulls = 0;
    int localTime = 0, km = 0, addViewToFilter = 0, createJPEG = 1, JPEGInterval = 300;
    char JPEGFileName[249] = {};  // UTF-8, at most 248 bytes
    char ISFilter[1000] = {};     // UTF-8, at most 999 bytes

    // Held in memory only; built-in values at every start.
    int trackExpireTime = 1440;  // minutes
    int retryCount = 4;
    int retryInterval = 45;
    int suppressNoPosn = 0;
    int noTracks = 0;

    // Read from the settings file when present, never written.
    QString tileServer[2] = {"localhost:7381", "localhost:7381"};
    QString helpUrl;  // empty: the help page shipped with the program
};

extern Options g_options;

// Copies UTF-8 text into a fixed buffer of size bytes, cut at a character boundary so that
// it and its NUL fit.
void CopyUtf8(char *buffer, size_t size, const QByteArray &utf8);
template <size_t N>
void CopyUtf8(char (&buffer)[N], const QByteArray &utf8) {
    CopyUtf8(buffer, N, utf8);
}
