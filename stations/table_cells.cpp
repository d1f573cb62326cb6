#include "table_cells.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTableView>
#include <QTextLayout>
#include <algorithm>
#include <cstring>

long long TableCellDelegate::all_ = 0, TableCellDelegate::allByStyle_ = 0;

void TableCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
    ++all_;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    if (PaintItself(painter, opt, style)) {
        ++itself_;
        return;
    }
    ++byStyle_;
    ++allByStyle_;
    QStyledItemDelegate::paint(painter, option, index);
}

// What the Fusion style draws for a cell of text alone: the selection's fill over the whole
// cell, then the text in the cell less the focus frame's margin each side, laid out with the
// view's wrapping, placed by the cell's alignment, in the palette's text colour for the
// cell's state, clipped to the cell. The style lays the text out once to size the cell's
// parts (three times), once to see whether it must be elided, once more to draw it; a text
// that fits on one line is drawn from the one layout here.
bool TableCellDelegate::PaintItself(QPainter *painter, const QStyleOptionViewItem &opt,
                                    const QStyle *style) const {
    using Item = QStyleOptionViewItem;
    if (strcmp(style->metaObject()->className(), "QFusionStyle") != 0)
        return false;
    if (opt.features & ~Item::ViewItemFeatures(Item::HasDisplay | Item::WrapText))
        return false;  // an icon, a check box, alternating rows
    if (opt.state & (QStyle::State_HasFocus | QStyle::State_Editing))
        return false;
    if (opt.direction != Qt::LeftToRight || !opt.showDecorationSelected ||
        opt.backgroundBrush.style() != Qt::NoBrush)
        return false;
    const QWidget *widget = opt.widget;
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);

    QTextLayout layout(opt.text, opt.font);
    // Keeps the glyphs of the layout for the draw: without it the layout lets them go at its
    // end and the draw shapes the text once more (a third of the draw's time).
    layout.setCacheEnabled(true);
    if (!opt.text.isEmpty()) {
        QTextOption textOption;
        textOption.setWrapMode(opt.features & Item::WrapText ? QTextOption::WordWrap
                                                             : QTextOption::ManualWrap);
        textOption.setTextDirection(opt.direction);
        textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
        layout.setTextOption(textOption);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(textRect.width());
        line.setPosition(QPointF(0, 0));
        const bool more = layout.createLine().isValid();
        layout.endLayout();
        if (more || line.naturalTextWidth() > textRect.width())
            return false;  // wrapped onto more lines, or elided
    }

    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setClipRect(opt.rect);
    if (selected) {
        // The fill's colour group follows the widget's own enabled state where there is one.
        QPalette::ColorGroup fill = group;
        if (widget)
            fill = !widget->isEnabled() ? QPalette::Disabled
                   : opt.state & QStyle::State_Active ? QPalette::Normal
                                                      : QPalette::Inactive;
        painter->fillRect(opt.rect, opt.palette.brush(fill, QPalette::Highlight));
    }
    if (!opt.text.isEmpty()) {
        painter->setPen(
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QSize size = layout.boundingRect().size().toSize();
        const QRect placed =
            QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment, size, textRect);
        layout.draw(painter, QPointF(textRect.x(), placed.top()));
    }
    painter->restore();
    return true;
}

PointerWatch::PointerWatch(QAbstractItemView *view) : QObject(view), viewport_(view->viewport()) {
    viewport_->installEventFilter(this);
}

bool PointerWatch::Touched() {
    const bool touched = touched_ || viewport_->underMouse();
    touched_ = false;
    return touched;
}

bool PointerWatch::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::HoverLeave:
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
            touched_ = true;
            break;
        default:
            break;
    }
    return false;
}

bool MoveRowPixels(QTableView *table, int d, int first, int last, int rows, bool touched) {
    if (d == 0 || touched || table->alternatingRowColors())
        return false;
    const int height = table->rowHeight(first);
    const int lo = std::max(0, std::min(first, first + d));
    const int hi = std::min(rows - 1, std::max(last, last + d));
    if (height <= 0)
        return false;
    for (int r = lo; r <= hi; ++r)
        if (table->rowHeight(r) != height)
            return false;
    table->viewport()->scroll(0, -d * height);
    return true;
}
