#pragma once

#include <QModelIndexList>
#include <QString>

class QAbstractItemModel;

// The selected cells of a grid as tab-separated text, the form spreadsheets paste: the block from the
// top-left to the bottom-right selected cell, one line per row, unselected cells inside it empty. A
// cell holding a tab, a line break or a quote is quoted as spreadsheets quote it.
QString SelectionAsTabSeparated(const QAbstractItemModel& model, const QModelIndexList& selected);
