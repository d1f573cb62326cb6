// Prints how far the decoder agrees with the reference decode of the shared corpus: per packet
// kind, the share of cases whose position, symbol, text and weather values are exactly the
// reference's, as the Markdown table of kvn32/README.md. With --differences it lists every
// case that differs.
//
//   aprs_agreement [--differences] [DATADIR]   (default: $VZ_SHARED_DATA/aprs)
#include <QCoreApplication>
#include <QMap>
#include <cstdio>

#include "aprs_reference.h"
#include "aprs_test_data.h"

namespace {

struct Count {
    int exact = 0;
    int given = 0;
    void Add(Agreement a) {
        given += a != Agreement::NotGiven ? 1 : 0;
        exact += a == Agreement::Exact ? 1 : 0;
    }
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
    Count position, symbol, text, weather;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool differences = args.removeAll("--differences") > 0;
    const QString dir = args.isEmpty() ? AprsDataDir() : args.first();
    const QList<ReferenceCase> cases = ReadReferenceCases(dir);
    if (cases.isEmpty()) {
        std::fprintf(stderr, "aprs_agreement: no reference decode under %s\n", qPrintable(dir));
        return 1;
    }
    QMap<QString, Row> rows;
    QMap<QString, int> reasons;
    Row all;
    for (const ReferenceCase &c : cases) {
        const QString kind = ReferenceKind(c.cls);
        if (kind.isEmpty()) {
            continue;
        }
        const CaseAgreement a = CompareWithReference(c);
        for (const QString &why : a.explained) {
            ++reasons[why];
        }
        for (Row *r : {&rows[kind], &all}) {
            ++r->cases;
            r->explained += a.explained.isEmpty() ? 0 : 1;
            r->position.Add(a.position);
            r->symbol.Add(a.symbol);
            r->text.Add(a.text);
            r->weather.Add(a.weather);
        }
        if (differences && !(a.differences + a.explained).isEmpty()) {
            std::printf("%s\t%s\n\t%s\n", qPrintable(kind), c.packet.constData(),
                        qPrintable((a.differences + a.explained).join("\n\t")));
        }
    }
    std::printf(
        "| kind | cases | position | symbol | text | weather values | differ on purpose |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    auto print = [](const QString &name, const Row &r) {
        std::printf("| %s | %d | %s | %s | %s | %s | %d |\n", qPrintable(name), r.cases,
                    qPrintable(r.position.Cell()), qPrintable(r.symbol.Cell()),
                    qPrintable(r.text.Cell()), qPrintable(r.weather.Cell()), r.explained);
    };
    for (const QString &kind : ReferenceKinds()) {
        print(kind, rows.value(kind));
    }
    print("all", all);
    std::printf("\nDiffering on purpose:\n\n");
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
        std::printf("- %d: %s\n", it.value(), qPrintable(it.key()));
    }
    return 0;
}
