// Prints how far the decoder agrees with the shared corpus, as the Markdown tables of
// kvn32/README.md: per packet kind, the share of cases whose position, symbol, text and
// weather values are exactly what is expected, first on the cases of the two parsers' test
// suites (expected/), then against the reference decode of every distinct packet
// (decoded/fap-decoded.jsonl). With --differences it lists every case that differs.
//
//   aprs_agreement [--differences] [DATADIR]   (default: $VZ_SHARED_DATA/aprs)
#include <QCoreApplication>
#include <QMap>
#include <cstdio>

#include "aprs_reference.h"
#include "aprs_test_data.h"

namespace {

// Tally of one aspect over many cases. Explained and Differs both count as given but not exact, so
// a difference kept on purpose still lowers the share.
struct Count {
    int exact = 0;
    int given = 0;
    void Add(Agreement a) {
        given += a != Agreement::NotGiven ? 1 : 0;
        exact += a == Agreement::Exact ? 1 : 0;
    }
    // An aspect that no case gave shows a dash, which also keeps the division below from a zero
    // divisor. The percentage loses its decimal only when all cases agree: 199 of 200 prints 99.5
    // %, 200 of 200 prints 100 %, and 9999 of 10000 prints 100.0 %, still distinct from a full
    // match.
    QString Cell() const {
        if (given == 0) {
            return QStringLiteral("–");
        }
        return QStringLiteral("%1 of %2 (%3 %)")
            .arg(exact)
            .arg(given)
            .arg(100.0 * exact / given, 0, 'f', exact == given ? 0 : 1);
    }
};

struct Row {
    int cases = 0;
    int explained = 0;  // cases with an aspect that differs on purpose
    int added = 0;      // cases with values the other side lacks
    Count position, symbol, text, weather;
};

struct Table {
    QMap<QString, Row> rows;
    Row all;
    QMap<QString, int> reasons;  // cases per reason of a difference kept on purpose
    QMap<QString, int> added;    // cases per kind of added value

    // Each reason stands at most once in a case's lists, so these counters count cases and not
    // fields.
    void Add(const QString &kind, const CaseAgreement &a) {
        for (const QString &why : a.explained) {
            ++reasons[why];
        }
        for (const QString &what : a.added) {
            ++added[what];
        }
        // The row of the kind and the total row go through the same steps, so they cannot drift
        // apart. The pointer into the map stays valid because nothing is inserted while the loop
        // runs.
        for (Row *r : {&rows[kind], &all}) {
            ++r->cases;
            r->explained += a.explained.isEmpty() ? 0 : 1;
            r->added += a.added.isEmpty() ? 0 : 1;
            r->position.Add(a.position);
            r->symbol.Add(a.symbol);
            r->text.Add(a.text);
            r->weather.Add(a.weather);
        }
    }

    // Rows follow FigureKinds() and not the map's keys, so a kind without cases still gets a row
    // of zeros and dashes. A kind missing from that list would count under "all" without a row of
    // its own.
    void Print(bool withAdded) const {
        std::printf(
            "| kind | cases | position | symbol | text | weather values | "
            "differ on purpose |%s\n",
            withAdded ? " added values |" : "");
        std::printf("|---|---|---|---|---|---|---|%s\n", withAdded ? "---|" : "");
        auto print = [withAdded](const QString &name, const Row &r) {
            std::printf("| %s | %d | %s | %s | %s | %s | %d |", qPrintable(name), r.cases,
                        qPrintable(r.position.Cell()), qPrintable(r.symbol.Cell()),
                        qPrintable(r.text.Cell()), qPrintable(r.weather.Cell()), r.explained);
            if (withAdded) {
                std::printf(" %d |", r.added);
            }
            std::printf("\n");
        };
        for (const QString &kind : FigureKinds()) {
            print(kind, rows.value(kind));
        }
        print("all", all);
        std::printf("\nDiffering on purpose (cases):\n\n");
        for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
            std::printf("- %d: %s\n", it.value(), qPrintable(it.key()));
        }
        // CompareWithExpected leaves the added list empty, so this prints nothing for the table of
        // expected values.
        for (auto it = added.cbegin(); it != added.cend(); ++it) {
            std::printf("- added in %d: %s\n", it.value(), qPrintable(it.key()));
        }
    }
};

// Cases that agree in full print nothing. The others give the kind and the input on one line, then
// one indented line per entry.
void PrintDifferences(const QString &kind, const QByteArray &input, const CaseAgreement &a) {
    const QStringList lines = a.differences + a.explained + a.added;
    if (!lines.isEmpty()) {
        std::printf("%s\t%s\n\t%s\n", qPrintable(kind), input.constData(),
                    qPrintable(lines.join("\n\t")));
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // removeAll returns how many it removed, so the option may stand before or after the
    // directory, and what is left first is the directory.
    const bool differences = args.removeAll("--differences") > 0;
    const QString dir = args.isEmpty() ? AprsDataDir() : args.first();
    const QList<ExpectedCase> expected = ReadExpectedCases(dir);
    const QList<ReferenceCase> reference = ReadReferenceCases(dir);
    // Both sources are needed. With one of them empty the tool stops with status 1 instead of
    // printing a table of dashes that could pass for a result.
    if (expected.isEmpty() || reference.isEmpty()) {
        std::fprintf(stderr, "aprs_agreement: no assertion files or reference decode under %s\n",
                     qPrintable(dir));
        return 1;
    }

    Table asserted;
    int rejected = 0, rejectedAsAsserted = 0, otherKinds = 0;
    for (const ExpectedCase &c : expected) {
        if (!c.parseOk) {
            const AprsPacket p = DecodeExpectedInput(c);
            ++rejected;
            // A packet that the suite rejects with a result code must decode as Invalid. Without a
            // code, Other is accepted too, since the suite then only says that it found no APRS in
            // it.
            rejectedAsAsserted +=
                p.type == AprsType::Invalid || (!c.resultCoded && p.type == AprsType::Other) ? 1
                                                                                             : 0;
            continue;
        }
        const QString kind = ExpectedKind(c);
        // These are counted apart, so they do not weaken the figures of the tables.
        if (kind.isEmpty()) {
            ++otherKinds;
            continue;
        }
        const CaseAgreement a = CompareWithExpected(c);
        asserted.Add(kind, a);
        if (differences) {
            PrintDifferences(kind, c.text, a);
        }
    }

    Table decoded;
    for (const ReferenceCase &c : reference) {
        const QString kind = ReferenceKind(c.cls);
        if (kind.isEmpty()) {
            continue;
        }
        // The reference is exchanged first, so that a third-party packet is compared with the
        // decode of the packet it carries where the corpus has one. Its kind stays third-party.
        const CaseAgreement a = CompareWithReference(WithCarriedReference(c, reference));
        decoded.Add(kind, a);
        if (differences) {
            PrintDifferences(kind, c.packet, a);
        }
    }

    std::printf("Cases with expected values (expected/):\n\n");
    asserted.Print(false);
    std::printf(
        "\nRejected as asserted: %d of %d. Cases of other kinds (telemetry, "
        "locators): %d.\n",
        rejectedAsAsserted, rejected, otherKinds);
    std::printf("\nReference decode (decoded/fap-decoded.jsonl):\n\n");
    decoded.Print(true);
    return 0;
}
