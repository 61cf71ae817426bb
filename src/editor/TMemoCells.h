#pragma once

#include <QStringView>

// Whole characters (grapheme clusters) and the character cells they take on the editor's grid, by
// the usual terminal rules: wide East Asian characters and emoji take two cells, combining marks
// none (they sit on the cell of the character they belong to), everything else one. Positions are
// UTF-16 indexes into a line; a position past the line's end stands for that many blank cells.
namespace MemoCells {

// Cells of one code point: 0, 1 or 2.
int CodePointWidth(char32_t ucs);
// Cells of the characters in [from, to) of `text`, taken as one whole character (at least 1).
int ClusterWidth(QStringView text, int from, int to);

// The start of the next whole character after `index` (index + 1 past the end).
int NextCluster(QStringView text, int index);
// The start of the whole character before `index` (index - 1 past the end, 0 at the start).
int PrevCluster(QStringView text, int index);
// `index` moved back to the start of the whole character that holds it (unchanged past the end).
int ClusterStart(QStringView text, int index);
// True when `index` is between two whole characters (or at or past an end).
bool AtClusterBoundary(QStringView text, int index);

// The grid column of `index`: the cells taken by everything before it.
int ColumnOf(QStringView text, int index);
// The position shown at grid column `column`: the start of the character that covers it; past
// the text's cells, the end plus the blank cells. `startColumn` (if given) is that position's
// column.
int IndexAtColumn(QStringView text, int column, int* startColumn = nullptr);
// The position whose column is nearest to `column` (a caret placed by column, as Up and Down do).
int NearestIndexAtColumn(QStringView text, int column);

// True when every character of `text` takes exactly one cell and is a whole character by itself,
// so that columns and positions are the same.
bool IsPlainGrid(QStringView text);
// The index of the first character that is not plain (the size when all are). Before the one
// ahead of it, positions and columns are the same.
int PlainPrefix(QStringView text);

} // namespace MemoCells
