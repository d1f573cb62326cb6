// The cell painter of the station list and the messages tables.
#pragma once

#include <QStyledItemDelegate>
#include <memory>

class QTableView;
struct CellLayout;

// Paints a cell as QStyledItemDelegate does, pixel for pixel. A cell of one line of text that
// fits its width (no icon, check box or background of its own, no focus frame), under the
// style whose drawing of such a cell is known (Fusion), it lays out and draws itself with one
// text layout, where the style lays the same text out four or five times; every other cell
// it leaves to the style.
class TableCellDelegate : public QStyledItemDelegate {
public:
    explicit TableCellDelegate(QObject *parent = nullptr);
    ~TableCellDelegate() override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Cells painted by the delegate itself and by the style since it was made.
    long long paintedItself() const { return itself_; }
    long long paintedByStyle() const { return byStyle_; }
    // Cells painted by every such painter since the program began, of them by the style, and
    // from a kept layout (for the tick log).
    static long long paintedInAll() { return all_; }
    static long long paintedByStyleInAll() { return allByStyle_; }
    static long long reusedInAll() { return allReused_; }
    // Cells whose text was drawn from the layout of an earlier cell.
    long long layoutsReused() const { return reused_; }

private:
    bool PaintItself(QPainter *painter, const QStyleOptionViewItem &opt,
                     const QStyle *style) const;
    const CellLayout *LaidOut(const QString &text, const QFont &font, int width, bool wrap,
                              Qt::Alignment alignment) const;
    struct Layouts;
    std::unique_ptr<Layouts> layouts_;
    mutable long long itself_ = 0, byStyle_ = 0, reused_ = 0;
    static long long all_, allByStyle_, allReused_;
};

// Notes whether the pointer was over a view's viewport: a style may draw the cell under it
// otherwise, so its pixels cannot move along with the rows. A child of the view.
class PointerWatch : public QObject {
public:
    explicit PointerWatch(QAbstractItemView *view);
    // Whether the pointer is over the viewport or was since the last call.
    bool Touched();

protected:
    bool eventFilter(QObject *, QEvent *event) override;

private:
    QWidget *viewport_;
    bool touched_ = true;
};

// Moves the pixels of a table's viewport by d rows (up when d > 0: row r then shows the pixels
// of row r + d) when every row from first + d to last + d is as high as row first, rows do not
// alternate colours and the pointer was not over the viewport (touched); rows is the table's
// row count. Returns whether the pixels moved.
bool MoveRowPixels(QTableView *table, int d, int first, int last, int rows, bool touched);
