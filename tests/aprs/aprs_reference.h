// Agreement of the decoder with the reference decode of the shared corpus
// (decoded/fap-decoded.jsonl): for each distinct packet, whether its position, symbol, text
// and weather values are what the reference gives, exactly. Used by the corpus test and by the
// aprs_agreement tool that prints the figures of the README.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "kvn32/aprs/aprs_decoder.h"

struct ReferenceCase {
    QString cls;        // class of the corpus index, e.g. "position-mice"
    QByteArray packet;  // TNC2 line, raw bytes
    bool parseOk = false;
    QJsonObject fields;  // what the reference decoded
};

// The cases of decoded/fap-decoded.jsonl under dataDir; empty when the file is not there.
QList<ReferenceCase> ReadReferenceCases(const QString &dataDir);

// The packet kinds the figures are given for; empty for classes outside them (invalid
// packets, telemetry, capabilities, locators, plain beacons).
QString ReferenceKind(const QString &cls);
// The kinds in the order of the figures' table.
QStringList ReferenceKinds();

// One aspect of one case: not given by the reference, agreeing, differing where this decoder
// reads the packet otherwise on purpose (the reason is in CaseAgreement::explained), or not.
enum class Agreement { NotGiven, Exact, Explained, Differs };

struct CaseAgreement {
    Agreement position = Agreement::NotGiven;
    Agreement symbol = Agreement::NotGiven;
    Agreement text = Agreement::NotGiven;  // comment, status text or message text
    Agreement weather = Agreement::NotGiven;
    QStringList differences;  // what differs, for a failure message
    QStringList explained;    // why the Explained aspects differ
};

// Compares the decode of the case's packet with the reference. The text is the comment of
// positions, objects, items and weather reports (absent in the reference: empty), the status
// text of status reports and the message text of messages. Weather values are those a station
// record's weather text carries, compared in the reference's units to the digits it gives.
CaseAgreement CompareWithReference(const ReferenceCase &c);
