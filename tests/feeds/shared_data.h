// Where the tests of the feeds find the shared APRS data: $VZ_SHARED_DATA, by default
// $VZ_SOURCE_DIR/../shared/data.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// The path of a file below the shared data folder, e.g. "aprs/raw/x.tnc2"; empty when absent.
inline QString SharedDataFile(const QString &relative) {
    QString base = qEnvironmentVariable("VZ_SHARED_DATA");
    if (base.isEmpty())
        base = qEnvironmentVariable("VZ_SOURCE_DIR") + "/../shared/data";
    const QString path = QDir(base).absoluteFilePath(relative);
    return QFileInfo(path).isFile() ? path : QString();
}

constexpr char kOnAirLog[] = "aprs/raw/rf-wa8lmf-track2.tnc2";
constexpr char kOnAirTracks[] = "aprs/tracks/rf-wa8lmf-tracks.tsv";
