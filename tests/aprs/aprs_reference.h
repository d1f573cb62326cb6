// Agreement of the decoder with the shared corpus: with the values two parsers' test suites
// assert (expected/), and with the reference decode of every distinct packet
// (decoded/fap-decoded.jsonl). For each case, whether its position, symbol, text and weather
// values are exactly what the other side gives. Used by the corpus test and by the
// aprs_agreement tool that prints the figures of kvn32/README.md.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "aprs_test_data.h"
#include "kvn32/aprs/aprs_decoder.h"

// The packet kinds the figures are given for, in the order of the figures' tables.
QStringList FigureKinds();

// One aspect of one case: not given, agreeing, differing where this decoder reads the packet
// otherwise on purpose (the reason is in CaseAgreement::explained), or differing.
enum class Agreement { NotGiven, Exact, Explained, Differs };

struct CaseAgreement {
    Agreement position = Agreement::NotGiven;
    Agreement symbol = Agreement::NotGiven;
    Agreement text = Agreement::NotGiven;  // comment, status text or message text
    Agreement weather = Agreement::NotGiven;
    QStringList differences;  // what differs, for a failure message
    QStringList explained;    // why the Explained aspects differ
    QStringList added;        // values decoded here that the other side lacks, and why
};

// Why this decoder's value of an expected field differs from it on purpose; empty when it
// should not differ.
QString ExpectedDifferenceReason(const AprsPacket &p, const FieldExpectation &e);

// A case of the assertion files: an input and the values a suite asserts for it.
struct ExpectedCase {
    QString file;    // "fap-test-assertions", "aprslib-test-assertions", "messages-expected"
    QString source;  // the test it comes from
    enum Input { Packet, WeatherFragment, MessageFragment } input = Packet;
    QByteArray text;           // TNC2 line or payload fragment, raw bytes
    bool parseOk = true;       // the suite decodes it; false: the suite rejects it
    bool resultCoded = false;  // rejected with a reason code (not just "no APRS in it")
    QList<FieldExpectation> expectations;
};

// The cases of the first and second parser's assertion files, then the packets of the message
// table that neither holds; empty when the files are not there.
QList<ExpectedCase> ReadExpectedCases(const QString &dataDir);

// The case's input decoded the way its suite decodes it.
AprsPacket DecodeExpectedInput(const ExpectedCase &c);

// The kind of the figures the case belongs to, from the input's own form; empty for others
// (telemetry, locators, packets a suite rejects).
QString ExpectedKind(const ExpectedCase &c);

// Compares the decode of the case's input with the expected position, symbol, text (comment,
// status text, message text, the remainder of a weather fragment) and weather values.
CaseAgreement CompareWithExpected(const ExpectedCase &c);

struct ReferenceCase {
    QString cls;        // class of the corpus index, e.g. "position-mice"
    QByteArray packet;  // TNC2 line, raw bytes
    bool parseOk = false;
    QJsonObject fields;  // what the reference decoded
};

// The cases of decoded/fap-decoded.jsonl under dataDir; empty when the file is not there.
QList<ReferenceCase> ReadReferenceCases(const QString &dataDir);

// The figure kind of a corpus class; empty for classes outside them (invalid packets,
// telemetry, capabilities, locators, plain beacons).
QString ReferenceKind(const QString &cls);

// The reference does not open third-party packets. For one whose carried packet the corpus
// also holds on its own (same source and payload), the case with that packet's reference
// decode; otherwise the case as it is.
ReferenceCase WithCarriedReference(const ReferenceCase &c, const QList<ReferenceCase> &all);

// Compares the decode of the case's packet with the reference. The text is the comment of
// positions, objects, items and weather reports (absent in the reference: empty), the status
// text of status reports and the message text of messages. Weather values are those the
// decoder reads, compared in the reference's units to the digits it gives.
CaseAgreement CompareWithReference(const ReferenceCase &c);
