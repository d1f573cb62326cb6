#include <QtTest>

#include "kvn32/aprs/aprs_decoder.h"

class TestAprsCases : public QObject {
    Q_OBJECT
private slots:
    void placeholder() { QVERIFY(DecodeTnc2("A>B:>x").type == AprsType::Status); }
};

QTEST_GUILESS_MAIN(TestAprsCases)
#include "test_aprs_cases.moc"
