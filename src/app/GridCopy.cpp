/*
 * Turns a selection of grid cells into tab-separated text in two passes. The first pass over the
 * selected indexes finds the bounding rows and columns and records which cells are selected. The
 * second pass walks every cell of that block row by row, writing the display text of selected
 * cells and leaving the others empty.
 */
#include "app/GridCopy.h"

#include <QAbstractItemModel>
#include <QSet>
#include <algorithm>

namespace {

// Text without a tab, CR, LF or quote is returned unchanged; otherwise quotes are doubled and the
// whole is wrapped, so a"b becomes "a""b".
QString cellText(const QString& text) {
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString SelectionAsTabSeparated(const QAbstractItemModel& model, const QModelIndexList& selected) {
    if (selected.isEmpty())
        return QString();
    // The bounds start past any real index, so the first selected index sets all four; the
    // selection is known to be non-empty here.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    QSet<std::pair<int, int>> cells;
    for (const QModelIndex& index : selected) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
        cells.insert({index.row(), index.column()});
    }
    QString out;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            if (column > left)
                out += QLatin1Char('\t');
            // A cell inside the block but not selected adds only its separator: selecting (0,0)
            // holding x and (1,2) holding y gives "x\t\t\n\t\ty\n".
            if (cells.contains({row, column}))
                out += cellText(model.index(row, column).data(Qt::DisplayRole).toString());
        }
        // Every row, the last one included, ends with a line feed.
        out += QLatin1Char('\n');
    }
    return out;
}
