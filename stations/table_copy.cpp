/*
 * Gives a view a copy shortcut whose handler gathers the selected cells, sorts them by row and
 * column and puts their joined display texts on the clipboard.
 */
#include "table_copy.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QShortcut>
#include <algorithm>

static QString SelectedCellsText(const QAbstractItemView *view) {
    QModelIndexList cells = view->selectionModel() ? view->selectionModel()->selectedIndexes()
                                                   : QModelIndexList();
    if (cells.isEmpty() && view->currentIndex().isValid()) cells.append(view->currentIndex());
    // The selection model promises no order, and the joining below needs the cells of a row side
    // by side.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString text;
    int row = -1;
    for (const QModelIndex &cell : cells) {
        // Row -1 means no cell yet, so no separator leads. Unselected cells leave no gap: columns
        // 0 and 2 of a row are joined by one tab.
        if (row >= 0) text += cell.row() == row ? QLatin1Char('\t') : QLatin1Char('\n');
        row = cell.row();
        text += cell.data(Qt::DisplayRole).toString();
    }
    return text;
}

void EnableCopyOfCells(QAbstractItemView *view) {
    QShortcut *copy = new QShortcut(QKeySequence::Copy, view);
    copy->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(copy, &QShortcut::activated, view, [view] {
        const QString text = SelectedCellsText(view);
        // With nothing to copy, the clipboard keeps what it held.
        if (text.isEmpty()) return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(text);
        if (clipboard->supportsSelection()) clipboard->setText(text, QClipboard::Selection);
    });
}
