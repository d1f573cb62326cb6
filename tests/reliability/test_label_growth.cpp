// The client's label table against a host that empties the records' label slots, as one does
// when it reuses a station's slot for a new station, or as a hostile one may on every tick:
// the table must stay bounded, counted in labels and bytes held, and labels stay right.
#include <QGuiApplication>
#include <QPixmap>
#include <QtTest>
#include <string>
#include <vector>

#include "kvn32/region_writer.h"
#include "map/geometry.h"
#include "map/label_image.h"
#include "map/label_overlay.h"

class TestLabelGrowth : public QObject {
    Q_OBJECT

private slots:
    void emptiedSlotsKeepTheTableBounded() {
        constexpr int kStations = 300;
        std::vector<uint8_t> image(RegionWriter::SizeFor(kStations, 0));
        RegionWriter w(image.data(), image.size(), kStations, 0);
        for (int i = 0; i < kStations; ++i) {
            StationRecord *s = w.AddStation(("G" + std::to_string(i) + "LBL").c_str());
            s->latitude = 51.3 + (i % 20) * 0.02;
            s->longitude = -0.5 + (i / 20) * 0.05;
        }
        MapView view;
        view.zoom = 10;
        SetViewOrigin(view, 51.5, -0.12);
        SymbolSheetData sheet;  // the fallback: every label is the same size
        sheet.pixels = QByteArray(343740, char(0xFF));
        OverlayInputs in;
        in.view = &view;
        in.cutoff = 0;
        in.sheet = &sheet;
        in.labels = &g_labels;
        QPixmap map(kMapImageSize, kMapImageSize);
        map.fill(Qt::white);

        const RegionView r = w.view();
        const size_t records = RegionWalkBound(r, sizeof(StationRecord));
        size_t mostLabels = 0, mostBytes = 0, bytesPerTable = 0;
        for (int pass = 0; pass < 40; ++pass) {
            WalkStations(r, [](StationRecord *s) {
                s->labelImage = 0;
                return true;
            });
            DrawStationsOn(r, map, true, in);
            mostLabels = std::max(mostLabels, g_labels.size());
            mostBytes = std::max(mostBytes, g_labels.bytes());
            if (pass == 0)
                bytesPerTable = g_labels.bytes();  // one label for each record
        }
        QVERIFY(bytesPerTable > 0);
        // A table may hold stale labels up to a few times the records the region can hold,
        // never one per pass.
        QVERIFY2(mostLabels <= 4 * records,
                 qPrintable(QString("%1 labels for %2 records").arg(mostLabels).arg(records)));
        QVERIFY2(mostBytes <= 4 * bytesPerTable * records / kStations + bytesPerTable,
                 qPrintable(QString("%1 bytes held").arg(mostBytes)));

        // Every station still shows its own label.
        WalkStations(r, [&](StationRecord *s) {
            const QImage *label = g_labels.Find(s->labelImage);
            if (!label) {
                QTest::qFail("a station without its label", __FILE__, __LINE__);
                return false;
            }
            const QImage want = BuildLabelImage(FieldBytes(s->callsign), s->symbolRow,
                                                s->symbolColumn, s->overlayChar, sheet);
            if (label->convertToFormat(QImage::Format_RGB32) != want) {
                QTest::qFail(qPrintable("wrong label for " + FieldString(s->callsign)), __FILE__,
                             __LINE__);
                return false;
            }
            return true;
        });
    }
};

QTEST_MAIN(TestLabelGrowth)
#include "test_label_growth.moc"
