// Copying what a table shows: the messages tables and the station popups.
#pragma once

class QAbstractItemView;

// Ctrl+C (the platform's copy keys) in view puts its selected cells on the clipboard as text:
// the cells of a row joined by tabs, rows by newlines, in the order shown; the current cell
// alone when nothing is selected.
void EnableCopyOfCells(QAbstractItemView *view);
