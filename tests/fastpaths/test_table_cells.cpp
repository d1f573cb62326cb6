// The tables' cell painter against QStyledItemDelegate: every cell, painted by both over the
// same noisy background with the options a real table view gives it, comes out pixel for
// pixel the same; the cells of one line of plain text are painted by the painter itself (the
// fast path), the others by the style. Then whole tables, with a selection, the current cell,
// the pointer over a cell and the window active or not, repainted with either painter.
#include <QHeaderView>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTextLayout>
#include <QtTest>

#include "stations/table_cells.h"

Q_DECLARE_METATYPE(QStyle::State)

namespace {

// A table view whose cell options can be read, as its paint event makes them.
class View : public QTableView {
public:
    QStyleOptionViewItem Options() const { return viewOptions(); }
};

// An image of noise, so that a fill or a missed fill of any pixel shows.
QImage Noise(QSize size, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// Where the first differing pixel is, or an empty text when the images are the same.
QString FirstDifference(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return QStringLiteral("pixel %1,%2: %3 against %4")
                    .arg(x)
                    .arg(y)
                    .arg(a.pixel(x, y), 8, 16)
                    .arg(b.pixel(x, y), 8, 16);
    return QString();
}

// Two marks of the state column that are not the style's: the window inactive, the cell
// disabled; taken off the state before painting.
constexpr QStyle::StateFlag kInactive = QStyle::StateFlag(0x10000000),
                            kDisabled = QStyle::StateFlag(0x20000000);

const QString kLong = QStringLiteral("A message text far longer than any column could show whole");

}  // namespace

class TestTableCells : public QObject {
    Q_OBJECT
    TableCellDelegate *kept_ = nullptr;  // paints every case, keeping what it laid out

private slots:
    void initTestCase() {
        QFont font = qApp->font();
        font.setPixelSize(11);  // as the program sets it
        qApp->setFont(font);
        kept_ = new TableCellDelegate;
    }
    void cleanupTestCase() { delete kept_; }

    // One cell in a table: its text and roles, its width (-1: the text's width and the
    // margins exactly; -2: one pixel less), the state added to the view's, and whether the
    // painter draws it itself.
    void cellsAsTheStyleDrawsThem_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("alignment");  // 0: the model gives none
        QTest::addColumn<QStyle::State>("state");
        QTest::addColumn<QString>("role");  // an extra role of the cell, by name
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("itself");
        const QStyle::State none = QStyle::State_None;
        const QStyle::State selected = QStyle::State_Selected;
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        QTest::newRow("callsign") << "VZ1ABC-9" << 80 << 0 << none << "" << true << true;
        QTest::newRow("callsign, no wrapping") << "VZ1ABC-9" << 80 << 0 << none << "" << false << true;
        QTest::newRow("empty") << "" << 80 << 0 << none << "" << true << true;
        QTest::newRow("empty, selected") << "" << 80 << 0 << selected << "" << true << true;
        QTest::newRow("spaces only") << "     " << 60 << 0 << none << "" << true << true;
        QTest::newRow("padded number") << "   12.50" << 60 << 0 << none << "" << true << true;
        QTest::newRow("trailing spaces") << "N0CALL   " << 60 << 0 << none << "" << true << true;
        QTest::newRow("selected") << "51.4778N" << 80 << 0 << selected << "" << true << true;
        QTest::newRow("selected, inactive window")
            << "51.4778N" << 80 << 0 << QStyle::State(QStyle::State_Selected | kInactive)
            << "" << true << true;
        QTest::newRow("inactive window") << "51.4778N" << 80 << 0
                                         << QStyle::State(kInactive) << "" << true << true;
        QTest::newRow("disabled cell") << "51.4778N" << 80 << 0 << QStyle::State(kDisabled)
                                       << "" << true << true;
        QTest::newRow("disabled cell, selected")
            << "51.4778N" << 80 << 0 << QStyle::State(QStyle::State_Selected | kDisabled)
            << "" << true << true;
        QTest::newRow("pointer over it") << "51.4778N" << 80 << 0 << QStyle::State(QStyle::State_MouseOver)
                                         << "" << true << true;
        QTest::newRow("current, focus")
            << "51.4778N" << 80 << 0 << QStyle::State(QStyle::State_HasFocus) << "" << true << false;
        QTest::newRow("current, focus by keys")
            << "51.4778N" << 80 << 0
            << QStyle::State(QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange) << ""
            << true << false;
        QTest::newRow("current, selected, focus")
            << "51.4778N" << 80 << 0
            << QStyle::State(QStyle::State_HasFocus | QStyle::State_Selected) << "" << true << false;
        const int alignments[] = {Qt::AlignLeft,    Qt::AlignRight,   Qt::AlignHCenter,
                                  Qt::AlignJustify};
        const int verticals[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
        for (int h : alignments)
            for (int v : verticals)
                QTest::addRow("aligned %x", h | v)
                    << "Bench message 7" << 120 << (h | v) << none << "" << true << true;
        QTest::newRow("aligned right, selected")
            << "  3.2" << 60 << int(Qt::AlignRight | Qt::AlignVCenter) << selected << "" << true
            << true;
        QTest::newRow("fits to the pixel") << "Last Message" << -1 << 0 << none << "" << true << true;
        QTest::newRow("fits to the pixel, right")
            << "Last Message" << -1 << int(Qt::AlignRight | Qt::AlignVCenter) << none << ""
            << true << true;
        QTest::newRow("one pixel short, no wrapping: elided")
            << "LastMessage" << -2 << 0 << none << "" << false << false;
        QTest::newRow("one pixel short: wraps") << "Last Message" << -2 << 0 << none << "" << true << false;
        QTest::newRow("one word, one pixel short") << "LastMessage" << -2 << 0 << none << "" << true << false;
        QTest::newRow("long, elided") << kLong << 150 << 0 << none << "" << false << false;
        QTest::newRow("long, wrapped") << kLong << 150 << 0 << none << "" << true << false;
        QTest::newRow("long, selected") << kLong << 150 << 0 << selected << "" << false << false;
        QTest::newRow("long in a wide cell") << kLong << 600 << 0 << selected << "" << true << true;
        QTest::newRow("two lines") << "first\nsecond" << 200 << 0 << none << "" << true << false;
        QTest::newRow("tab") << "a\tb" << 200 << 0 << none << "" << true << true;
        QTest::newRow("Cyrillic") << QString::fromUtf8("Привет, мир") << 120 << 0 << none << ""
                                  << true << true;
        QTest::newRow("Greek, selected") << QString::fromUtf8("Καλημέρα") << 120 << 0 << selected
                                         << "" << true << true;
        QTest::newRow("Japanese") << QString::fromUtf8("日本語のテキスト") << 200 << 0 << none
                                  << "" << true << true;
        QTest::newRow("Arabic") << QString::fromUtf8("مرحبا بالعالم") << 150 << 0 << none << ""
                                << true << true;
        QTest::newRow("Arabic, right") << QString::fromUtf8("مرحبا 42 بالعالم") << 150
                                       << int(Qt::AlignRight | Qt::AlignVCenter) << none << ""
                                       << true << true;
        QTest::newRow("Hebrew and Latin") << QString::fromUtf8("VZ1ABC שלום 7") << 150 << 0
                                          << none << "" << true << true;
        QTest::newRow("combining marks") << QString::fromUtf8("e\u0301a\u0308o\u0302 Zu\u0308rich")
                                         << 120 << 0 << none << "" << true << true;
        QTest::newRow("emoji") << QString::fromUtf8("73 \U0001F4E1 de VZ1") << 120 << 0 << none
                               << "" << true << true;
        QTest::newRow("Latin-1") << QString::fromUtf8("Ünïcödé ça ß") << 120 << left << none
                                 << "" << true << true;
        QTest::newRow("coloured text") << "VZ1ABC" << 80 << 0 << none << "foreground" << true << true;
        QTest::newRow("coloured text, selected")
            << "VZ1ABC" << 80 << 0 << selected << "foreground" << true << true;
        QTest::newRow("bold font") << "VZ1ABC" << 80 << 0 << none << "font" << true << true;
        QTest::newRow("large font") << QString::fromUtf8("Ågjy|") << 120 << 0 << none << "large font" << true << true;
        QTest::newRow("background") << "VZ1ABC" << 80 << 0 << none << "background" << true << false;
        QTest::newRow("background, selected")
            << "VZ1ABC" << 80 << 0 << selected << "background" << true << false;
        QTest::newRow("icon") << "VZ1ABC" << 80 << 0 << none << "icon" << true << false;
        QTest::newRow("icon, selected") << "VZ1ABC" << 80 << 0 << selected << "icon" << true << false;
        QTest::newRow("check box") << "VZ1ABC" << 80 << 0 << none << "check" << true << false;
        QTest::newRow("right to left") << "VZ1ABC" << 80 << 0 << none << "rtl" << true << false;
    }

    void cellsAsTheStyleDrawsThem() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, alignment);
        QFETCH(QStyle::State, state);
        QFETCH(QString, role);
        QFETCH(bool, wrap);
        QFETCH(bool, itself);

        QStandardItemModel model(1, 1);
        QStandardItem *item = new QStandardItem(text);
        if (alignment)
            item->setTextAlignment(Qt::Alignment(alignment));
        if (role == "foreground")
            item->setForeground(QColor(200, 30, 30));
        if (role == "background")
            item->setBackground(QColor(30, 200, 30));
        if (role == "font" || role == "large font") {
            QFont font = qApp->font();
            font.setBold(role == "font");
            if (role == "large font")
                font.setPixelSize(30);  // taller than the row: clipped
            item->setFont(font);
        }
        if (role == "icon") {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::blue);
            item->setIcon(QIcon(pixmap));
        }
        if (role == "check") {
            item->setCheckable(true);
            item->setCheckState(Qt::Checked);
        }
        model.setItem(0, 0, item);
        View view;
        view.setModel(&model);
        // A colour of its own for each group and role the cell may be drawn with.
        QPalette palette = view.palette();
        const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive,
                                               QPalette::Disabled};
        const QPalette::ColorRole roles[] = {QPalette::Text, QPalette::HighlightedText,
                                             QPalette::Highlight};
        for (int g = 0; g < 3; ++g)
            for (int r = 0; r < 3; ++r)
                palette.setColor(groups[g], roles[r], QColor::fromHsv(g * 100 + r * 33, 200, 60 + r * 90));
        view.setPalette(palette);
        view.setWordWrap(wrap);
        if (role == "rtl")
            view.setLayoutDirection(Qt::RightToLeft);
        QStyleOptionViewItem option = view.Options();
        const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
        if (width < 0) {
            QTextLayout layout(text, option.font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            width = int(std::ceil(layout.lineAt(0).naturalTextWidth())) + 2 * margin + width + 1;
        }
        // Off the image's origin, so that a cell drawn in the wrong place shows too.
        option.rect = QRect(7, 5, width, 20);
        option.state |= state & ~QStyle::State(kInactive | kDisabled);
        if (state & kInactive)
            option.state &= ~QStyle::State_Active;
        else
            option.state |= QStyle::State_Active;
        if (state & kDisabled)
            option.state &= ~QStyle::State_Enabled;
        const QModelIndex index = model.index(0, 0);

        const QImage background = Noise(QSize(width + 14, 40), 7);
        QImage byStyle = background, byPainter = background;
        QStyledItemDelegate plain;
        TableCellDelegate cells;
        {
            QPainter p(&byStyle);
            plain.paint(&p, option, index);
        }
        {
            QPainter p(&byPainter);
            cells.paint(&p, option, index);
        }
        QCOMPARE(FirstDifference(byPainter, byStyle), QString());
        QVERIFY2(byStyle != background || text.trimmed().isEmpty(), "the cell drew nothing");
        QCOMPARE(cells.paintedItself(), itself ? 1LL : 0LL);

        // Painted by a painter that has kept the layouts of every case before (the same texts
        // in other widths, alignments, fonts and wrappings among them), then once more, the
        // text from the layout it kept for it.
        for (int time = 0; time < 2; ++time) {
            const long long reused = kept_->layoutsReused();
            QImage byKept = background;
            {
                QPainter p(&byKept);
                kept_->paint(&p, option, index);
            }
            QCOMPARE(FirstDifference(byKept, byStyle), QString());
            if (time == 1 && itself && !text.isEmpty())
                QCOMPARE(kept_->layoutsReused(), reused + 1);
        }
    }

    // Whole tables as the station list and the messages tables are: repainted with either
    // painter, the viewport's pixels are the same.
    void tablesAsTheStyleDrawsThem_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("focus");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("active, focus") << true << true << true;
        QTest::newRow("active, no focus") << true << false << true;
        QTest::newRow("inactive") << false << false << true;
        QTest::newRow("no wrapping") << true << true << false;
    }

    void tablesAsTheStyleDrawsThem() {
        QFETCH(bool, active);
        QFETCH(bool, focus);
        QFETCH(bool, wrap);
        QTableWidget table(40, 5);
        table.resize(640, 300);
        table.verticalHeader()->hide();
        table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table.verticalHeader()->setMinimumSectionSize(20);
        table.verticalHeader()->setDefaultSectionSize(20);
        table.horizontalHeader()->setStretchLastSection(true);
        table.setColumnWidth(0, 80);
        table.setColumnWidth(1, 45);
        table.setWordWrap(wrap);
        table.setSelectionMode(QAbstractItemView::ExtendedSelection);
        QRandomGenerator random(11);
        const QStringList words = {"VZ1ABC-9", "BLN3", "12:04:51", "Bench message 314",
                                   QString::fromUtf8("Привет"), "", "   2.75", kLong,
                                   QString::fromUtf8("Zürich"), "ack12"};
        for (int r = 0; r < table.rowCount(); ++r)
            for (int c = 0; c < table.columnCount(); ++c)
                table.setItem(r, c, new QTableWidgetItem(words[int(random.bounded(words.size()))]));
        table.setRangeSelected(QTableWidgetSelectionRange(2, 1, 5, 3), true);
        table.setRangeSelected(QTableWidgetSelectionRange(8, 0, 8, 4), true);
        table.setCurrentCell(4, 2, QItemSelectionModel::NoUpdate);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        if (active) {
            table.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&table));
        }
        if (focus)
            table.setFocus();
        QTest::mouseMove(table.viewport(), table.visualRect(table.model()->index(6, 1)).center());

        const QImage byStyle = table.viewport()->grab().toImage();
        TableCellDelegate *cells = new TableCellDelegate(&table);
        table.setItemDelegate(cells);
        const QImage byPainter = table.viewport()->grab().toImage();
        QCOMPARE(FirstDifference(byPainter, byStyle), QString());
        // Again, every text from the layout kept for it.
        const long long reused = cells->layoutsReused();
        QCOMPARE(FirstDifference(table.viewport()->grab().toImage(), byStyle), QString());
        QVERIFY(cells->layoutsReused() - reused >= cells->paintedItself() / 2);
        // Both ways were taken: cells of one line that fits, and the long texts, the narrow
        // column's wider ones and the current cell.
        QVERIFY2(cells->paintedItself() > 0 && cells->paintedByStyle() > 0,
                 qPrintable(QStringLiteral("%1 cells painted itself, %2 by the style")
                                .arg(cells->paintedItself())
                                .arg(cells->paintedByStyle())));
    }
};

QTEST_MAIN(TestTableCells)
#include "test_table_cells.moc"
