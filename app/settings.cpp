#include "settings.h"

#include <QSettings>
#include <climits>
#include <cmath>

#include "map/map_view.h"
#include "options.h"

Options g_options;

void CopyUtf8(char *buffer, size_t size, const QByteArray &utf8) {
    size_t n = size_t(utf8.size());
    if (n > size - 1) {
        n = size - 1;
        // Step back over continuation bytes so no character is cut in half.
        while (n > 0 && (uchar(utf8[int(n)]) & 0xC0) == 0x80) --n;
    }
    memcpy(buffer, utf8.constData(), n);
    buffer[n] = 0;
}

QString SettingsFileName() { return QStringLiteral("VoZEDIDAZ.ini"); }

// A stored number, or def when the key is missing, the text is not a whole number in int's
// range, or the number lies outside [low, high]: a damaged value must not be taken for a
// setting (a zoom of 0 or an infinite longitude gave a view that then saved nonsense back).
static int Int(QSettings &s, const char *key, int def, int low = INT_MIN, int high = INT_MAX) {
    if (!s.contains(key)) return def;
    bool ok = false;
    const int n = s.value(key).toString().trimmed().toInt(&ok);
    return ok && n >= low && n <= high ? n : def;
}

static int Flag(QSettings &s, const char *key, int def) { return Int(s, key, def, 0, 1); }

// A window position or size. One beyond what any screen's coordinates reach reads as its
// default: a window that large would need a backing store of about a petabyte, and
// position plus size would overflow.
static int Geometry(QSettings &s, const char *key, int def) {
    constexpr int kLimit = 32767;
    return Int(s, key, def, -kLimit, kLimit);
}

// A finite number in [low, high], else def (NaN and infinities read as numbers otherwise).
static double Double(QSettings &s, const char *key, double def, double low, double high) {
    if (!s.contains(key)) return def;
    bool ok = false;
    const double d = s.value(key).toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) && d >= low && d <= high ? d : def;
}

void LoadSettings(Options &o, MapView &v) {
    QSettings s(SettingsFileName(), QSettings::IniFormat);
    v.zoom = Int(s, "Zoom", 2, kMinZoomStep, v.maxZoom);
    // The poles themselves lie on an infinite tile row: no view can be placed there.
    v.centreLat = Double(s, "Lat", 0.0, std::nextafter(-90.0, 0.0), std::nextafter(90.0, 0.0));
    v.centreLon = Double(s, "Lon", 0.0, -180.0, 180.0);
    o.windowX = Geometry(s, "WindowX", 100);
    o.windowY = Geometry(s, "WindowY", 100);
    o.windowWidth = Geometry(s, "WindowWidth", 788);
    o.windowHeight = Geometry(s, "WindowHeight", 788);
    o.stnWinWidth = Geometry(s, "stnWinWidth", 786);
    o.stnWinHeight = Geometry(s, "stnWinHeight", 614);
    o.stnWinX = Geometry(s, "stnWinX", 100);
    o.stnWinY = Geometry(s, "stnWinY", 100);
    o.stnSortColumn = Int(s, "stnSortColumn", 0);
    o.stnSortAscending = Int(s, "stnSortAscending", 0);
    if (o.stnSortColumn < 0 || o.stnSortColumn > 6) o.stnSortColumn = 0;
    if (o.stnSortAscending != 0 && o.stnSortAscending != 1) o.stnSortAscending = 0;
    o.msgWinWidth = Geometry(s, "msgWinWidth", 841);
    o.msgWinHeight = Geometry(s, "msgWinHeight", 611);
    o.msgWinX = Geometry(s, "msgWinX", 100);
    o.msgWinY = Geometry(s, "msgWinY", 100);
    o.split = Int(s, "Split", 100);
    o.onlyMine = Flag(s, "OnlyMine", 0);
    o.onlySeq = Flag(s, "OnlySeq", 1);
    o.showBulls = Flag(s, "ShowBulls", 0);
    o.localTime = Flag(s, "LocalTime", 0);
    o.km = Flag(s, "KM", 0);
    o.addViewToFilter = Flag(s, "AddViewToFilter", 0);
    o.createJPEG = Flag(s, "CreateJPEG", 1);
    o.JPEGInterval = Int(s, "JPEGInterval", 300);
    CopyUtf8(o.JPEGFileName, s.value("JPEGFileName", QString()).toString().toUtf8());
    CopyUtf8(o.ISFilter, s.value("ISFilter", QString()).toString().toUtf8());
    for (int i = 0; i < 2; ++i) {
        const QString key = QStringLiteral("TileServer%1").arg(i);
        if (s.contains(key)) o.tileServer[i] = s.value(key).toString();
    }
    if (s.contains("HelpUrl")) o.helpUrl = s.value("HelpUrl").toString();
}

void SaveSettings(const Options &o, const MapView &v) {
    QSettings s(SettingsFileName(), QSettings::IniFormat);
    s.setValue("Zoom", v.zoom);
    s.setValue("Lat", v.centreLat);
    s.setValue("Lon", v.centreLon);
    s.setValue("WindowX", o.windowX);
    s.setValue("WindowY", o.windowY);
    s.setValue("WindowWidth", o.windowWidth);
    s.setValue("WindowHeight", o.windowHeight);
    s.setValue("stnWinWidth", o.stnWinWidth);
    s.setValue("stnWinHeight", o.stnWinHeight);
    s.setValue("stnWinX", o.stnWinX);
    s.setValue("stnWinY", o.stnWinY);
    s.setValue("stnSortColumn", o.stnSortColumn);
    s.setValue("stnSortAscending", o.stnSortAscending);
    s.setValue("msgWinWidth", o.msgWinWidth);
    s.setValue("msgWinHeight", o.msgWinHeight);
    s.setValue("msgWinX", o.msgWinX);
    s.setValue("msgWinY", o.msgWinY);
    s.setValue("Split", o.split);
    s.setValue("OnlyMine", o.onlyMine);
    s.setValue("OnlySeq", o.onlySeq);
    s.setValue("ShowBulls", o.showBulls);
    s.setValue("LocalTime", o.localTime);
    s.setValue("KM", o.km);
    s.setValue("AddViewToFilter", o.addViewToFilter);
    s.setValue("CreateJPEG", o.createJPEG);
    s.setValue("JPEGInterval", o.JPEGInterval);
    s.setValue("JPEGFileName", QString::fromUtf8(o.JPEGFileName));
    s.setValue("ISFilter", QString::fromUtf8(o.ISFilter));
}
