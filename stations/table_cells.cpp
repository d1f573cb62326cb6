#include "table_cells.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTableView>
#include <QHash>
#include <QTextLayout>
#include <algorithm>
#include <cstring>
#include <memory>

long long TableCellDelegate::all_ = 0, TableCellDelegate::allByStyle_ = 0,
          TableCellDelegate::allReused_ = 0;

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

// A text laid out in a cell's width as the style lays it out last, left to right: whether it
// gives one line that fits, and the size of its bounds.
struct CellLayout {
    CellLayout(const QString &text, const QFont &font) : layout(text, font) {}
    QTextLayout layout;
    QSize size;
    bool fits = false;
};

namespace {

struct CellLayoutKey {
    QString text;
    QFont font;
    int width;
    bool wrap;
    Qt::Alignment alignment;
    bool operator==(const CellLayoutKey &o) const {
        return width == o.width && wrap == o.wrap && alignment == o.alignment &&
               text == o.text && font == o.font;
    }
};

uint qHash(const CellLayoutKey &key, uint seed = 0) {
    return ::qHash(key.text, seed) ^ uint(key.width * 2 + key.wrap) ^ (uint(key.alignment) << 16);
}

}  // namespace

// The texts a table painted lately keep their layouts and glyphs, so a text that comes again
// (a callsign, the own call, a time) is drawn without being shaped again. Emptied when full.
struct TableCellDelegate::Layouts {
    static constexpr int kKept = 256;
    QHash<CellLayoutKey, std::shared_ptr<const CellLayout>> kept;
};

TableCellDelegate::TableCellDelegate(QObject *parent)
    : QStyledItemDelegate(parent), layouts_(new Layouts) {}

TableCellDelegate::~TableCellDelegate() = default;

const CellLayout *TableCellDelegate::LaidOut(const QString &text, const QFont &font, int width,
                                             bool wrap, Qt::Alignment alignment) const {
    CellLayoutKey key{text, font, width, wrap, alignment};
    auto kept = layouts_->kept.constFind(key);
    if (kept != layouts_->kept.constEnd()) {
        ++reused_;
        ++allReused_;
        return kept->get();
    }
    auto made = std::make_shared<CellLayout>(text, font);
    QTextLayout &layout = made->layout;
    // Keeps the glyphs for the draw: without it the layout lets them go at its end and the
    // draw shapes the text once more.
    layout.setCacheEnabled(true);
    QTextOption textOption;
    textOption.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    textOption.setTextDirection(Qt::LeftToRight);
    textOption.setAlignment(alignment);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    made->fits = !more && line.naturalTextWidth() <= width;
    made->size = layout.boundingRect().size().toSize();
    if (layouts_->kept.size() >= Layouts::kKept)
        layouts_->kept.clear();
    return layouts_->kept.insert(std::move(key), std::move(made))->get();
}

// What the Fusion style draws for a cell of text alone: the selection's fill over the whole
// cell, then the text in the cell less the focus frame's margin each side, laid out with the
// view's wrapping, placed by the cell's alignment, in the palette's text colour for the
// cell's state, clipped to the cell. The style lays the text out once to size the cell's
// parts (three times), once to see whether it must be elided, once more to draw it; a text
// that fits on one line is drawn from the one layout here, kept for the next time it comes.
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

    const CellLayout *layout = nullptr;
    if (!opt.text.isEmpty()) {
        layout = LaidOut(opt.text, opt.font, textRect.width(), opt.features & Item::WrapText,
                         QStyle::visualAlignment(opt.direction, opt.displayAlignment));
        if (!layout->fits)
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
        const QRect placed = QStyle::alignedRect(Qt::LayoutDirectionAuto, opt.displayAlignment,
                                                 layout->size, textRect);
        layout->layout.draw(painter, QPointF(textRect.x(), placed.top()));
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
