// The cell painter of the station list and the messages tables.
#pragma once

#include <QStyledItemDelegate>

// Paints a cell as QStyledItemDelegate does, pixel for pixel. A cell of one line of text that
// fits its width (no icon, check box or background of its own, no focus frame), under the
// style whose drawing of such a cell is known (Fusion), it lays out and draws itself with one
// text layout, where the style lays the same text out four or five times; every other cell
// it leaves to the style.
class TableCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Cells painted by the delegate itself and by the style since it was made.
    long long paintedItself() const { return itself_; }
    long long paintedByStyle() const { return byStyle_; }

private:
    bool PaintItself(QPainter *painter, const QStyleOptionViewItem &opt,
                     const QStyle *style) const;
    mutable long long itself_ = 0, byStyle_ = 0;
};
