// The status bar's map credit from what the tile servers say of their data.
#include <QtTest>

#include "map/map_credit.h"

// Checks the two steps from a server's header to the text in the status bar. CreditFromHeader
// turns the raw bytes into a short plain string, and CreditLabelText joins the credits of the two
// servers into markup for the label. Both are tested as plain functions from input to result,
// without a label or a network.
class MapCreditTest : public QObject {
    Q_OBJECT

private slots:
    void fromHeader_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("credit");
        QTest::newRow("none") << QByteArray() << QString();
        // A \x escape takes in every hex digit that follows, so the character after it must not be
        // one; here it is a space.
        QTest::newRow("UTF-8 kept") << QByteArray("Natural Earth \xc2\xb7 Places \xc2\xa9 x")
                                    << QString::fromUtf8("Natural Earth \xc2\xb7 Places \xc2\xa9 x");
        // Only the escape byte itself goes; the printable "[31m" after it stays.
        QTest::newRow("control bytes dropped, trimmed")
            << QByteArray("  Map\x01 data\x1b[31m \t") << QString("Map data[31m");
        // The text is plain ASCII, so bytes and characters count the same here.
        QTest::newRow("cut at 200") << QByteArray(300, 'a') << QString(200, 'a');
    }
    void fromHeader() {
        QFETCH(QByteArray, header);
        QFETCH(QString, credit);
        QCOMPARE(CreditFromHeader(header), credit);
    }

    void labelText_data() {
        QTest::addColumn<QString>("credit0");
        QTest::addColumn<bool>("delivered0");
        QTest::addColumn<QString>("credit1");
        QTest::addColumn<bool>("delivered1");
        QTest::addColumn<QString>("label");
        const QString osm = kOnlineMapCredit;
        // A credit counts only once its server has delivered a tile; until then the online credit
        // stands.
        QTest::newRow("no tile yet") << "Natural Earth" << false << "" << false << osm;
        QTest::newRow("an online server names nothing") << "" << true << "" << false << osm;
        QTest::newRow("offline server") << "Natural Earth" << true << "" << false << "Natural Earth";
        QTest::newRow("both servers the same map") << "Natural Earth" << true << "Natural Earth"
                                                   << true << "Natural Earth";
        // An empty credit from a delivering server stands for the online map. That credit goes in
        // as it is, while server texts are escaped.
        QTest::newRow("one of each") << "Natural Earth" << true << "" << true
                                     << "Natural Earth &middot; " + osm;
        QTest::newRow("a server's markup stays text")
            << "<img src=\"/etc/x.png\"><a href=\"http://evil\">x</a>" << true << "" << false
            << "&lt;img src=&quot;/etc/x.png&quot;&gt;&lt;a href=&quot;http://evil&quot;&gt;x&lt;/a&gt;";
    }
    void labelText() {
        QFETCH(QString, credit0);
        QFETCH(bool, delivered0);
        QFETCH(QString, credit1);
        QFETCH(bool, delivered1);
        QFETCH(QString, label);
        // Both arrays are indexed by server, so entry i of one belongs to entry i of the other.
        const QString credits[2] = {credit0, credit1};
        const bool delivered[2] = {delivered0, delivered1};
        QCOMPARE(CreditLabelText(credits, delivered), label);
    }
};

QTEST_GUILESS_MAIN(MapCreditTest)
#include "map_credit_test.moc"
