/*
 * Qt layer over the plain attach core: converts its std::string callsign to QByteArray and stores
 * it in ownCall only after success.
 */
#include "attach.h"

QByteArray ownCall;

QByteArray OwnCallFromArea(const StationArea &area, char spacePadded[10]) {
    return QByteArray::fromStdString(OwnCallText(area, spacePadded));
}

bool AttachRegion(AttachReporter report, int waitMs) {
    AttachOptions options;
    options.waitMs = waitMs;
    std::string own;
    if (!AttachRegionWith(report, options, &own))
        return false;
    ownCall = QByteArray::fromStdString(own);
    return true;
}
