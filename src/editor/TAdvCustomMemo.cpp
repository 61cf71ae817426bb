/*
 * A text editor control whose line store holds rows: a line cut by the word wrap is split into
 * several rows, and each row after the first is marked as a continuation. The editor either owns
 * its lines and undo list or uses those of an attached TAdvMemoSource, and every use goes through
 * Lines() and UndoList() so the right pair is reached. The line store calls back through the Store
 * hooks, which change the text and keep caret, bookmarks, selection and scroll state in step. The
 * caret setters clamp, snap and pad the position, then run caretMoved for scrolling, display and
 * events. Undo records hold positions in whole-line terms, converted by ToRecordPos and
 * FromRecordPos, and replay one UTF-16 unit a step.
 */
#include "editor/TAdvCustomMemo.h"

#include "editor/TAdvCustomMemoStyler.h"
#include "editor/TAdvMemoSource.h"
#include "editor/TMemoCells.h"
#include "editor/TMemoClipboard.h"

#include <algorithm>
#include <climits>
#include <utility>

// ---------------------------------------------------------------- markers

bool TAdvMarkerList::AnyBelow(int line) const {
    // A linear scan that is true as soon as one marker lies on a line greater than the one given.
    for (int i = 0; i < Markers.Count(); ++i)
        if (Markers.Items(i)->LineNumber > line)
            return true;
    return false;
}

void TAdvMarkerList::ShiftFrom(int line, int delta) {
    for (int i = 0; i < Markers.Count(); ++i)
        if (Markers.Items(i)->LineNumber >= line)
            Markers.Items(i)->LineNumber = std::max(0, Markers.Items(i)->LineNumber + delta);
}

void TAdvMarkerList::RemoveAt(int line) {
    // Walking backwards keeps Delete(i) from skipping the marker that moves into slot i. Every
    // marker on that line goes, including duplicates.
    for (int i = Markers.Count() - 1; i >= 0; --i)
        if (Markers.Items(i)->LineNumber == line)
            Markers.Delete(i);
}

// ---------------------------------------------------------------- life cycle

TAdvCustomMemo::TAdvCustomMemo() : lines_(this), undoList_(this, this), clipboard_(&SystemClipboard()) {
    // -1 marks an unset bookmark. StoreInsert shifts only bookmarks at or below the inserted row,
    // so -1 stays where it is.
    bookmarks_.fill(-1);
    // The editor starts with one empty row rather than none.
    lines_.RawInsert(0, QString());
}

TAdvCustomMemo::~TAdvCustomMemo() {
    // The pointer is kept because detachSource clears source_. The free notification is then
    // dropped so the source no longer calls back into this editor.
    if (source_) {
        TAdvMemoSource* source = source_;
        detachSource();
        source->RemoveFreeNotification(this);
    }
    if (styler_)
        styler_->RemoveFreeNotification(this);
    // The editor's own undo list stops pointing at the editor being destroyed.
    undoList_.SetEditor(nullptr, nullptr);
}

TAdvMemoStrings& TAdvCustomMemo::Lines() {
    // While a source is attached, the editor's own lines_ sit unused.
    return source_ ? source_->lines_ : lines_;
}
const TAdvMemoStrings& TAdvCustomMemo::Lines() const {
    return source_ ? source_->lines_ : lines_;
}
TAdvUndoList& TAdvCustomMemo::UndoList() {
    return source_ ? source_->undoList_ : undoList_;
}

void TAdvCustomMemo::SetLines(const QStringList& lines) {
    Lines().Assign(lines);
}

void TAdvCustomMemo::SetClipboard(IMemoClipboard* clipboard) {
    // A null clipboard falls back to the system one, so clipboard_ never holds null.
    clipboard_ = clipboard ? clipboard : &SystemClipboard();
}

// ---------------------------------------------------------------- line store hooks

void TAdvCustomMemo::RowsTouched(int first, int last) {
    // (A colouring state carried over a changed line may change the look of the lines below it
    // too; the view finds that as it paints.)
    InvalidateRows(first, last);
}

void TAdvCustomMemo::StorePut(int i, const QString& s) {
    TAdvMemoStrings& lines = Lines();
    // Tabs are expanded before the text is stored, and Changed() then lets the store report the
    // edit.
    lines.RawPut(i, lines.ExpandTabs(s));
    lines.Changed();
}

void TAdvCustomMemo::StoreInsert(int i, const QString& s) {
    TAdvMemoStrings& lines = Lines();
    // The selection collapses onto the caret before rows shift under it.
    ResetSelection();
    lines.RawInsert(i, lines.ExpandTabs(s));
    // Bookmarks at or below the inserted row move down one so they stay on the same text: with a
    // row inserted at 2, a bookmark on 4 goes to 5 and one on 1 stays.
    for (int& b : bookmarks_)
        if (b >= i)
            ++b;
    // A forced call with the caret's own row re-clamps the caret and reruns the caret side
    // effects, even though the row number is unchanged.
    setCaretY(caretY_, true);
    Invalidate();
    lines.Changed();
}

void TAdvCustomMemo::StoreDelete(int i) {
    TAdvMemoStrings& lines = Lines();
    // deleteGuard_ is set only around deleteLineImpl. The catch clears it on the throwing path
    // too, so it is never left set.
    lines.deleteGuard_ = true;
    const int oldX = caretX_, oldY = caretY_, oldCount = lines.Count();
    // deleteLineImpl works on the caret's row, so the caret is moved onto the row to delete first.
    caretY_ = i;
    try {
        deleteLineImpl();
    } catch (...) {
        lines.deleteGuard_ = false;
        throw;
    }
    lines.deleteGuard_ = false;
    // Rows below the deleted one move up one, so a caret below it follows them up. Example: caret
    // row 7 with row 3 deleted ends on row 6, and caret row 3 stays on 3 unless that is now past
    // the end. The column is kept unless the store had a single row, and the row is clamped to the
    // last one.
    CaretTo(oldCount == 1 ? 0 : oldX, std::min(oldY > i ? oldY - 1 : oldY, lines.Count() - 1));
}

void TAdvCustomMemo::StoreClear() {
    TAdvMemoStrings& lines = Lines();
    // Records made against the old text cannot replay against whatever comes next.
    UndoList().Clear();
    // No position in the old text means anything afterwards, so selection and caret return to the
    // origin.
    selStartX_ = selStartY_ = selEndX_ = selEndY_ = 0;
    caretX_ = caretY_ = 0;
    lastSelPos_ = QPoint(0, 0);
    lines.RawClear();
    lines.Changed();
}

// Swaps in a whole new text at once: the caret, selection, undo list and scroll origin are reset
// first, then every line is normalised in bulk and the view is rebuilt once.
void TAdvCustomMemo::StoreReplaceAll(std::vector<TAdvMemoStrings::Line>&& all, bool loading) {
    TAdvMemoStrings& lines = Lines();
    caretX_ = caretY_ = 0;
    ResetSelection();
    // Records made against the old text cannot replay against a new one.
    UndoList().Clear();
    topLine_ = leftColumn_ = 0;
    {
        Mute mute(this);
        loading_ = loading;
        for (TAdvMemoStrings::Line& line : all) {
            // Only lines that hold a tab are run through ExpandTabs.
            if (line.text.contains(QLatin1Char('\t')))
                line.text = lines.ExpandTabs(line.text);
            // Trailing spaces are trimmed only when the text is not being loaded, so loaded text
            // keeps its exact line ends.
            if (TrimTrailingSpaces && !loading)
                line.text = MemoWords::RightTrimmed(line.text);
        }
        lines.RawAssign(std::move(all));
        loading_ = false;
        caretX_ = caretY_ = 0;
        lastCursorLine_ = 0;
        // The longest row is measured once, after the whole assign.
        maxLineLength_ = lines.MaxLength();
    }
    // Notification, rewrap and scroll bar update run once for the whole text rather than per line.
    notify();
    reWrapAll();
    UpdateScrollBars();
    Invalidate();
}

void TAdvCustomMemo::linesChanged() {
    // OnChange runs first, then the longest row is measured again, since any edit can change it.
    if (OnChange)
        OnChange(this);
    maxLineLength_ = Lines().MaxLength();
    UpdateScrollBars();
    ScrollCaretIntoView();
    // The rows themselves were reported as the line store changed them.
}

// ---------------------------------------------------------------- caret

void TAdvCustomMemo::SetCaretX(int x) {
    setCaretX(x, false);
}
void TAdvCustomMemo::SetCaretY(int y) {
    setCaretY(y, false);
}

// On the same row only the column changes. Otherwise the column is stored unchecked (floored at
// 0), and the forced setCaretY checks it once against the new row through setCaretX.
void TAdvCustomMemo::CaretTo(int x, int y) {
    if (y == caretY_) {
        setCaretX(x, false);
        return;
    }
    caretX_ = std::max(0, x);
    setCaretY(y, true);
}

// Sets the column after checking it: a negative column steps to the end of the row above, a column
// inside a character snaps to that character's start, and a column past the row's end either pads
// the row with spaces (AutoExpand) or is cut back to the end.
void TAdvCustomMemo::setCaretX(int x, bool force) {
    if (x == caretX_ && !force)
        return;
    TAdvMemoStrings& lines = Lines();
    // Example: with the caret at column 0 of row 5, x = -1 moves to row 4 at its end. If row 5
    // continues row 4, the caret stops one unit, or one character, before that end.
    if (x < 0) {
        if (caretY_ > 0) {
            // Leaving a wrap continuation row: its start is the end of the row above, so step
            // over the last character there.
            const bool continuation = lines.IsContinuation(caretY_);
            caretX_ = 0;
            setCaretY(caretY_ - 1, false);
            x = static_cast<int>(lineAt(caretY_).size());
            if (continuation && x > 0)
                x = unitSteps_ ? x - 1 : MemoCells::PrevCluster(lineAt(caretY_), x);
        } else {
            x = 0;
        }
    }
    {
        Mute mute(this);
        // Runs with rows present, or with none, so that an empty store gets its first row here.
        if (caretY_ < lines.Count() || lines.Count() == 0) {
            // A column past the longest row scrolls the view so that column lies one view width to
            // the right of the left column.
            if (x > maxLineLength_ && geometry_.VisibleColumns > 0)
                leftColumn_ = std::max(0, x - geometry_.VisibleColumns);
            if (lines.Count() == 0) {
                // With AutoExpand, the new first row is x spaces long so the caret can stand at x;
                // otherwise the row is empty and the caret goes to column 0.
                if (AutoExpand) {
                    lines.RawInsert(0, QString(x, QLatin1Char(' ')));
                } else {
                    lines.RawInsert(0, QString());
                    x = 0;
                }
                caretY_ = 0;
            } else if (x > 0 && x < lines.Get(caretY_).size() && !unitSteps_) {
                // The caret never stands inside a character.
                x = MemoCells::ClusterStart(lines.Get(caretY_), x);
            } else if (x > lines.Get(caretY_).size()) {
                // Padding a row that continues on the next one would put spaces inside the text.
                if (AutoExpand && !lines.IsContinuation(caretY_ + 1))
                    padLine(caretY_, x);
                else
                    x = static_cast<int>(lines.Get(caretY_).size());
            }
            // The recorded longest row is kept at least as long as the caret column.
            maxLineLength_ = std::max(lines.MaxLength(), x);
        }
    }
    caretX_ = x;
    caretMoved();
    if (OnColumnChange)
        OnColumnChange(this, caretX_);
}

// Moves the caret to a row: an empty store gets a row first and y is clamped to the existing rows,
// so y = -3 gives 0 and a y past the end gives the last row.
void TAdvCustomMemo::setCaretY(int y, bool force) {
    if (y == caretY_ && !force)
        return;
    TAdvMemoStrings& lines = Lines();
    if (lines.Count() == 0)
        lines.RawInsert(0, QString());
    y = std::clamp(y, 0, lines.Count() - 1);
    if (ActiveLineSettings.ActiveLineAtCursor) {
        // activeFromCaret_ tells SetActiveLine that the caret is driving it, so it does not
        // scroll; the flag is cleared right after.
        activeFromCaret_ = true;
        SetActiveLine(y);
        activeFromCaret_ = false;
    }
    const int old = caretY_;
    caretY_ = y;
    if (old != y) {
        Mute mute(this);
        // Spaces the caret left behind go when it leaves the line.
        bool sameLine = true;
        // sameLine stays true only if every row after the lower one, up to the higher one, is a
        // continuation. Example: moving from row 3 to row 5 with rows 4 and 5 continuing row 3
        // keeps the spaces.
        for (int k = std::min(old, y) + 1; sameLine && k <= std::max(old, y); ++k)
            sameLine = lines.IsContinuation(k);
        // (not while it only moves between the rows of one wrapped line)
        if (old >= 0 && old < lines.Count() && !sameLine)
            stripLineEnd(old);
        HideParameterHint();
    }
    // The column is checked again against the new row, cutting it to a shorter row or padding as
    // setCaretX decides.
    setCaretX(caretX_, true);
    caretMoved();
    if (ActiveLineSettings.ActiveLineAtCursor && OnActiveLineChange)
        OnActiveLineChange(this, caretY_);
}

// Trims trailing spaces off the whole line that holds the row. It first finds the line's last row,
// then walks back trimming each row, and stops at the first row with text left or at the line's
// first row. Example: rows "abc " and "  " (a continuation) become "abc" and "".
void TAdvCustomMemo::stripLineEnd(int row) {
    TAdvMemoStrings& lines = Lines();
    int y = row;
    while (lines.IsContinuation(y + 1))
        ++y;
    const int last = y;
    bool trimmedAny = false;
    for (; y >= 0; --y) {
        const QString text = lines.Get(y);
        const QString trimmed = MemoWords::RightTrimmed(text);
        if (trimmed.size() != text.size()) {
            lines.RawPut(y, trimmed);
            trimmedAny = true;
        }
        if (!trimmed.isEmpty() || !lines.IsContinuation(y))
            break;
    }
    // The line is cut into rows anew, as any edit would: rows follow from the text alone.
    if (trimmedAny && WrapWidth() > 0)
        reWrapLines(last, last, nullptr);
}

void TAdvCustomMemo::caretMoved() {
    // Scrolling comes first, so the scroll bars and the caret display use the new view origin.
    ScrollCaretIntoView();
    UpdateScrollBars();
    if (OnStatusChange)
        OnStatusChange(this);
    UpdateCaretDisplay();
    if (hintFollowsCaret_)
        RefreshParameterHint();
    caretChangedLine();
}

void TAdvCustomMemo::caretChangedLine() {
    // OnCursorChange fires only when the caret's row differs from the last one reported.
    if (caretY_ == lastCursorLine_)
        return;
    lastCursorLine_ = caretY_;
    if (OnCursorChange)
        OnCursorChange(this);
}

void TAdvCustomMemo::SetActiveLine(int line) {
    if (line == activeLine_)
        return;
    activeLine_ = line;
    // A line set from outside is brought into view; one that follows the caret is in view with it.
    const int rows = geometry_.VisibleRows;
    // Scrolls only when the active line is shown, the change did not come from the caret, the view
    // has rows, and the line lies outside them.
    if (ActiveLineSettings.ShowActiveLine && !activeFromCaret_ && rows > 0 && line >= 0 &&
        (line < topLine_ || line >= topLine_ + rows))
        SetTopLine(line);
    if (ActiveLineSettings.ShowActiveLine || ActiveLineSettings.ShowActiveLineIndicator)
        Invalidate();
}

// An out-of-range row reads as an empty string, so callers need no bounds check.
QString TAdvCustomMemo::lineAt(int y) const {
    const TAdvMemoStrings& lines = Lines();
    return y >= 0 && y < lines.Count() ? lines.Get(y) : QString();
}

// Only lengthens a row; a length at or below the current one, or a missing row, leaves everything
// as it is.
void TAdvCustomMemo::padLine(int y, int length) {
    TAdvMemoStrings& lines = Lines();
    if (y < 0 || y >= lines.Count())
        return;
    const QString& text = lines.Get(y);
    if (text.size() < length)
        lines.RawPut(y, text + QString(length - text.size(), QLatin1Char(' ')));
}

void TAdvCustomMemo::ensureLine() {
    if (Lines().Count() == 0)
        Lines().RawInsert(0, QString());
}

// Pulls the caret back onto the last existing row after rows have gone, never below row 0.
void TAdvCustomMemo::clipCaretLine() {
    const int count = Lines().Count();
    if (caretY_ >= count)
        caretY_ = std::max(0, count - 1);
}

// ---------------------------------------------------------------- scrolling

void TAdvCustomMemo::SetGeometry(const TMemoGeometry& geometry) {
    const bool columnsChanged = geometry.VisibleColumns != geometry_.VisibleColumns;
    geometry_ = geometry;
    // Only a change in visible columns can move wrap points, and only when wrapping follows the
    // client width.
    if (columnsChanged && wordWrap_ == TWordWrapStyle::wwClientWidth)
        ReWrap();
    UpdateScrollBars();
}

// Scrolls the view just far enough for the caret to show, keeping two columns to spare sideways.
// Example: 80 visible columns, left column 0 and the caret at screen column 85 give left column 0
// + 85 - 79 + 2 = 8, so columns 8 to 87 show. In strict mode without the matching scroll bar, the
// caret is pulled back into view instead.
void TAdvCustomMemo::ScrollCaretIntoView() {
    bool changed = false;
    const int cols = geometry_.VisibleColumns;
    const int rows = geometry_.VisibleRows;
    const bool hbar = ScrollBars == TScrollStyle::ssHorizontal || ScrollBars == TScrollStyle::ssBoth;
    const bool vbar = ScrollBars == TScrollStyle::ssVertical || ScrollBars == TScrollStyle::ssBoth;
    if (cols > 0) {
        // The left column counts grid cells, as the caret's place on the screen does.
        const int column = ColumnOfPos(caretX_, caretY_);
        if (column < leftColumn_) {
            // Going left, the view stops two columns before the caret, floored at 0.
            leftColumn_ = std::max(0, column - 2);
            changed = true;
        } else if (column > leftColumn_ + cols - 1) {
            if (ScrollMode == TScrollMode::smStrict && !hbar)
                caretX_ = PosOfColumn(leftColumn_ + cols - 1, caretY_);
            else
                leftColumn_ += column - (leftColumn_ + cols - 1) + 2;
            changed = true;
        }
    }
    if (rows > 0) {
        // Vertically there is no spare margin: the caret row becomes the top or the bottom visible
        // row.
        if (caretY_ < topLine_) {
            topLine_ = caretY_;
            changed = true;
        } else if (caretY_ > topLine_ + rows - 1) {
            if (ScrollMode == TScrollMode::smStrict && !vbar)
                caretY_ = topLine_ + rows - 1;
            else
                topLine_ += caretY_ - (topLine_ + rows - 1);
            changed = true;
        }
    }
    if (changed) {
        Invalidate();
    }
}

void TAdvCustomMemo::SetTopLine(int line) {
    const int rows = geometry_.VisibleRows;
    const int count = Lines().Count();
    // When every row fits in the view, the view is not scrolled; the caret goes to the origin
    // instead. A negative line is ignored.
    if (count <= rows) {
        CaretTo(0, 0);
        return;
    }
    if (line < 0)
        return;
    const int old = topLine_;
    topLine_ = line + rows < count ? line : std::max(0, count - rows / 2);
    UpdateScrollBars();
    if (line != old && OnTopLeftChanged)
        OnTopLeftChanged(this);
    Invalidate();
}

void TAdvCustomMemo::setViewOrigin(int topLine, int leftColumn) {
    // Negative origins are floored at 0, and an unchanged origin leaves everything as it is, with
    // no event and no repaint.
    topLine = std::max(0, topLine);
    leftColumn = std::max(0, leftColumn);
    if (topLine == topLine_ && leftColumn == leftColumn_)
        return;
    topLine_ = topLine;
    leftColumn_ = leftColumn;
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
    Invalidate();
}

void TAdvCustomMemo::SetLeftColumn(int column) {
    column = std::max(0, column);
    if (column == leftColumn_)
        return;
    leftColumn_ = column;
    UpdateScrollBars();
    if (OnTopLeftChanged)
        OnTopLeftChanged(this);
    Invalidate();
}

// ---------------------------------------------------------------- selection and offsets

void TAdvCustomMemo::normalisedSelection(int& sx, int& sy, int& ex, int& ey) const {
    // The anchor may come after the moving end, and this orders the pair so that the start comes
    // first.
    sx = selStartX_, sy = selStartY_, ex = selEndX_, ey = selEndY_;
    if (sy > ey || (sy == ey && sx > ex)) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
}

void TAdvCustomMemo::SetSelection(int anchorX, int anchorY, int endX, int endY) {
    const TAdvMemoStrings& lines = Lines();
    // Columns past a row that continues would pad spaces into the middle of its line.
    auto clip = [&](int& x, int& y) {
        y = std::clamp(y, 0, std::max(0, lines.Count() - 1));
        x = std::max(0, x);
        if (lines.IsContinuation(y + 1))
            x = std::min(x, static_cast<int>(lineAt(y).size()));
    };
    clip(anchorX, anchorY);
    clip(endX, endY);
    // The old row range is taken before the fields are overwritten, so both the old and the new
    // rows are repainted.
    const int oldFirst = std::min(selStartY_, selEndY_), oldLast = std::max(selStartY_, selEndY_);
    selStartX_ = anchorX, selStartY_ = anchorY, selEndX_ = endX, selEndY_ = endY;
    invalidateSelection(oldFirst, oldLast);
    if (OnSelectionChange)
        OnSelectionChange(this);
}

void TAdvCustomMemo::invalidateSelection(int oldFirst, int oldLast) {
    const int first = std::min({oldFirst, selStartY_, selEndY_});
    const int last = std::max({oldLast, selStartY_, selEndY_});
    InvalidateRows(first, last);
}

void TAdvCustomMemo::ResetSelection() {
    // Collapses the selection onto the caret; the event and the repaint happen only if there was a
    // selection to lose.
    const bool had = SelAvail();
    const int oldFirst = std::min(selStartY_, selEndY_), oldLast = std::max(selStartY_, selEndY_);
    selStartX_ = selEndX_ = caretX_;
    selStartY_ = selEndY_ = caretY_;
    lastSelPos_ = QPoint(caretX_, caretY_);
    if (had) {
        if (OnSelectionChange)
            OnSelectionChange(this);
        invalidateSelection(oldFirst, oldLast);
    }
}

void TAdvCustomMemo::ExtendSelection() {
    // Only the rows between the old and the new moving end change their look.
    InvalidateRows(std::min(selEndY_, caretY_), std::max(selEndY_, caretY_));
    selEndX_ = caretX_;
    selEndY_ = caretY_;
    lastSelPos_ = QPoint(caretX_, caretY_);
    if (OnSelectionChange)
        OnSelectionChange(this);
}

void TAdvCustomMemo::SelectAll() {
    const TAdvMemoStrings& lines = Lines();
    selStartX_ = selStartY_ = 0;
    // The end lies at the end of the last row, or at 0,0 for an empty store.
    selEndY_ = std::max(0, lines.Count() - 1);
    selEndX_ = static_cast<int>(lineAt(selEndY_).size());
    Invalidate();
    if (OnSelectionChange)
        OnSelectionChange(this);
}

// Rows of one wrapped line are joined directly, with CR LF only where a new line starts. Example:
// rows "ab", "cd" (a continuation) and "ef", all selected, give "abcd\r\nef".
QString TAdvCustomMemo::SelText() const {
    int sx, sy, ex, ey;
    normalisedSelection(sx, sy, ex, ey);
    const TAdvMemoStrings& lines = Lines();
    // An empty selection, or one that starts past the store, gives an empty string.
    if ((sx == ex && sy == ey) || sy >= lines.Count())
        return QString();
    if (sy == ey)
        return lines.Get(sy).mid(sx, ex - sx);
    QString out = lines.Get(sy).mid(sx);
    for (int y = sy + 1; y <= ey && y < lines.Count(); ++y) {
        if (!lines.IsContinuation(y))
            out += QLatin1String("\r\n");
        out += y < ey ? lines.Get(y) : lines.Get(y).left(ex);
    }
    return out;
}

// Counts characters up to a position, with 2 for each line break and 0 for a join between the rows
// of one line. Example: with the rows above, (1, 2) gives 2 + 0 + 2 + 2 + 1 = 7. A row past the
// end is clamped and x is cut to the row's length; an empty store gives 0.
int TAdvCustomMemo::PosToOffset(int x, int y) const {
    const TAdvMemoStrings& lines = Lines();
    y = std::min(y, lines.Count() - 1);
    int offset = 0;
    for (int k = 0; k < y; ++k)
        offset += static_cast<int>(lines.Get(k).size()) + (lines.IsContinuation(k + 1) ? 0 : 2);
    if (y >= 0)
        offset += std::min(x, static_cast<int>(lines.Get(y).size()));
    return offset;
}

// The inverse of PosToOffset. On a row that continues, an offset equal to its length belongs to
// the next row's start; on a line's last row it stays at the end, and an offset landing between CR
// and LF also maps to that end. Example: with the rows above, 4 and 5 both give (2, 1). Offsets
// past the text give the end of the last row.
QPoint TAdvCustomMemo::OffsetToPos(int offset) const {
    const TAdvMemoStrings& lines = Lines();
    offset = std::max(0, offset);
    for (int k = 0; k < lines.Count(); ++k) {
        const int len = static_cast<int>(lines.Get(k).size());
        if (lines.IsContinuation(k + 1)) {
            if (offset < len)
                return QPoint(offset, k);
            offset -= len;
            continue;
        }
        if (offset <= len)
            return QPoint(offset, k);
        offset -= len + 2;
        if (offset < 0)
            return QPoint(len, k);
    }
    const int last = lines.Count() - 1;
    return last < 0 ? QPoint(0, 0) : QPoint(static_cast<int>(lines.Get(last).size()), last);
}

int TAdvCustomMemo::SelStart() const {
    int sx, sy, ex, ey;
    normalisedSelection(sx, sy, ex, ey);
    // The offset of the earlier end, whichever way the selection was made.
    return PosToOffset(sx, sy);
}

int TAdvCustomMemo::SelLength() const {
    // Line breaks count 2 each, the same as in PosToOffset.
    return static_cast<int>(SelText().size());
}

void TAdvCustomMemo::SetSelStart(int offset) {
    // The length is kept and both ends move to the new offset.
    const int length = SelLength();
    const QPoint a = OffsetToPos(offset);
    const QPoint b = OffsetToPos(offset + length);
    SetSelection(a.x(), a.y(), b.x(), b.y());
}

void TAdvCustomMemo::SetSelLength(int length) {
    int sx, sy, ex, ey;
    normalisedSelection(sx, sy, ex, ey);
    // A negative length counts as 0; the start stays and the end is found from the offset.
    const QPoint b = OffsetToPos(PosToOffset(sx, sy) + std::max(0, length));
    SetSelection(sx, sy, b.x(), b.y());
}

// ---------------------------------------------------------------- undo

void TAdvCustomMemo::addUndo(std::unique_ptr<TUndo> record) {
    UndoList().Add(std::move(record));
}

// Turns a row position into one within the whole line by adding the lengths of the rows above on
// the same line. Example: rows "ab" and "cd" (a continuation) turn (1, 1) into (3, the line of row
// 0). A row outside the store comes back unchanged.
QPoint TAdvCustomMemo::ToRecordPos(int x, int y) const {
    const TAdvMemoStrings& lines = Lines();
    if (y < 0 || y >= lines.Count())
        return QPoint(x, y);
    while (y > 0 && lines.IsContinuation(y)) {
        --y;
        x += static_cast<int>(lines.Get(y).size());
    }
    return QPoint(x, lines.LineOfRow(y));
}

QPoint TAdvCustomMemo::FromRecordPos(int x, int line) const {
    const TAdvMemoStrings& lines = Lines();
    // The inverse of ToRecordPos, starting from the line's first row. Example: (3, line) on "ab"
    // and "cd" gives (1, 1). A line with no row comes back unchanged.
    int y = lines.FirstRowOfLine(line);
    if (y < 0 || y >= lines.Count())
        return QPoint(x, y);
    // The end of a row that continues on the next one is the start of that next row.
    while (lines.IsContinuation(y + 1) && x >= lines.Get(y).size()) {
        x -= static_cast<int>(lines.Get(y).size());
        ++y;
    }
    return QPoint(x, y);
}

void TAdvCustomMemo::RecordCaretTo(int x, int line) {
    const QPoint p = FromRecordPos(x, line);
    // Forced: the caret's own line may have lost its padding since.
    if (p.y() == caretY_)
        setCaretX(p.x(), true);
    else
        CaretTo(p.x(), p.y());
}

void TAdvCustomMemo::trimCaretLine() {
    if (caretY_ < 0 || caretY_ >= Lines().Count())
        return;
    Mute mute(this);
    stripLineEnd(caretY_);
}

// Returns the character left of the caret. It gives a null char past the row's end or at the very
// start, CR (13) at the start of a line other than the first, and the last character of the row
// above at the start of a continuation row.
QChar TAdvCustomMemo::CharBeforeCaret() const {
    const TAdvMemoStrings& lines = Lines();
    if (caretY_ < 0 || caretY_ >= lines.Count())
        return QChar();
    const QString& row = lines.Get(caretY_);
    if (caretX_ > 0)
        return caretX_ <= row.size() ? row[caretX_ - 1] : QChar();
    if (caretY_ == 0)
        return QChar();
    if (!lines.IsContinuation(caretY_))
        return QChar(13);
    const QString& above = lines.Get(caretY_ - 1);
    return above.isEmpty() ? QChar() : above.back();
}

void TAdvCustomMemo::UndoChanged() {
    // Reports both states at once, so listeners can enable undo and redo together.
    if (OnUndoChange)
        OnUndoChange(this, CanUndo(), CanRedo());
}

// Records keep UTF-16 units: they replay one unit a step, not one whole character.
void TAdvCustomMemo::replayUnits(const std::function<void()>& replay) {
    // The flag turns off cluster snapping in setCaretX while records replay. Restore sets it back
    // on every exit, a throw from replay included.
    const bool old = std::exchange(unitSteps_, true);
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{unitSteps_, old};
    replay();
}

void TAdvCustomMemo::Undo() {
    // A read-only editor keeps its text, so the undo list must not move either.
    if (readOnly_)
        return;
    replayUnits([this] { UndoList().Undo(); });
}

void TAdvCustomMemo::Redo() {
    if (readOnly_)
        return;
    replayUnits([this] { UndoList().Redo(); });
    Invalidate();
}

void TAdvCustomMemo::ClearUndo() {
    UndoList().Clear();
}
bool TAdvCustomMemo::CanUndo() {
    // Undo is possible while Position is below Count, and redo while Position is above 0.
    return UndoList().Position() < UndoList().Count();
}
bool TAdvCustomMemo::CanRedo() {
    return UndoList().Position() > 0;
}
bool TAdvCustomMemo::Modified() {
    // Any undo record counts as a change. SetModified(false) therefore clears the undo list, and
    // SetModified(true) does nothing.
    return UndoList().Count() > 0;
}

void TAdvCustomMemo::SetModified(bool modified) {
    if (!modified)
        ClearUndo();
}

void TAdvCustomMemo::SetUndoLimit(int limit) {
    // Limits outside 1 to 100 are clamped: 0 becomes 1 and 500 becomes 100.
    undoLimit_ = std::clamp(limit, 1, 100);
    UndoList().SetLimit(undoLimit_);
}

// ---------------------------------------------------------------- styler

TAdvCustomMemoStyler* TAdvCustomMemo::SyntaxStyles() const {
    // An attached source's styler takes the place of the editor's own.
    return source_ ? source_->SyntaxStyler() : styler_;
}

void TAdvCustomMemo::SetSyntaxStyles(TAdvCustomMemoStyler* styler) {
    // With a source the styler goes to the source; the editor's own styler_ and its free
    // notification stay as they were, and prepareStyler is not run on this path.
    if (source_) {
        source_->SetSyntaxStyler(styler);
        useStyler_ = styler != nullptr;
        return;
    }
    if (styler_ != styler) {
        // The free notification moves to the new styler, so if that styler is freed, stylerFreed
        // clears styler_.
        if (styler_)
            styler_->RemoveFreeNotification(this);
        styler_ = styler;
        if (styler_)
            styler_->AddFreeNotification(this, [this] { stylerFreed(); });
    }
    useStyler_ = styler != nullptr;
    prepareStyler();
}

void TAdvCustomMemo::stylerFreed() {
    styler_ = nullptr;
    prepareStyler();
}

void TAdvCustomMemo::prepareStyler() {
    // Points the style collection back at this editor and prepares the keyword styles for the
    // current case sensitivity. It then drops the store's cached parse states so colouring starts
    // afresh.
    if (TAdvCustomMemoStyler* styler = SyntaxStyles()) {
        styler->AllStyles().Memo = this;
        for (int i = 0; i < styler->AllStyles().Count(); ++i) {
            TElementStyle* style = styler->AllStyles().Items(i);
            if (style->StyleType == TStyleType::stKeyword)
                style->PrepareKeyWords(caseSensitive_);
        }
    }
    Lines().DropParseStates();
    Invalidate();
}

void TAdvCustomMemo::SetUseStyler(bool on) {
    useStyler_ = on;
    // Cached parse states are dropped because they were worked out with the old setting.
    Lines().DropParseStates();
    Invalidate();
}

void TAdvCustomMemo::SetCaseSensitive(bool on) {
    caseSensitive_ = on;
    Invalidate();
}

void TAdvCustomMemo::SetUrlAware(bool on) {
    urlAware_ = on;
    Lines().DropParseStates();
    Invalidate();
}

TMemoSyntax TAdvCustomMemo::Syntax() const {
    // A snapshot of the colouring settings, passed to the line store with the current styler.
    TMemoSyntaxOptions options;
    options.UseStyler = useStyler_;
    options.CaseSensitive = caseSensitive_;
    options.UrlAware = urlAware_;
    options.FontColor = FontColor;
    options.FontStyle = FontStyle;
    options.BkColor = bkColor_;
    options.UrlStyle = UrlStyle;
    return TMemoSyntax(SyntaxStyles(), options);
}

TParseState TAdvCustomMemo::LineStartState(int line) {
    Mute mute(this);
    return Lines().LineStartState(line, Syntax());
}

TParseState TAdvCustomMemo::TopLineState() {
    // The line store's colouring cache alone knows which states are still right.
    return LineStartState(topLine_);
}

bool TAdvCustomMemo::IsDelimiter(QChar c) const {
    // Space and both quotes always separate words. With a styler in use, so do any symbol
    // character and any bracket start or end; a null char is left out so that an unset bracket
    // does not match it.
    if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\''))
        return true;
    const TAdvCustomMemoStyler* styler = SyntaxStyles();
    if (!styler || !useStyler_)
        return false;
    for (int i = 0; i < styler->AllStyles().Count(); ++i) {
        const TElementStyle* style = styler->AllStyles().Items(i);
        if (style->StyleType == TStyleType::stSymbol && style->Symbols.contains(c))
            return true;
        if (style->StyleType == TStyleType::stBracket && !c.isNull() &&
            (c == style->BracketStart || c == style->BracketEnd))
            return true;
    }
    return false;
}

bool TAdvCustomMemo::IsWordMoveDelimiter(QChar c) const {
    const TAdvCustomMemoStyler* styler = SyntaxStyles();
    // Only the first symbol style decides; without a styler in use, only space separates.
    if (styler && useStyler_)
        for (int i = 0; i < styler->AllStyles().Count(); ++i) {
            const TElementStyle* style = styler->AllStyles().Items(i);
            if (style->StyleType == TStyleType::stSymbol)
                return style->Symbols.contains(c);
        }
    return c == QLatin1Char(' ');
}

// ---------------------------------------------------------------- shared document

void TAdvCustomMemo::SetMemoSource(TAdvMemoSource* source) {
    // Setting the same source does nothing. The old source is detached and its notification
    // dropped before the new one is attached.
    if (source == source_)
        return;
    if (source_) {
        TAdvMemoSource* old = source_;
        detachSource();
        old->RemoveFreeNotification(this);
    }
    if (source)
        attachSource(source);
}

void TAdvCustomMemo::sourceFreed() {
    detachSource();
}

// Takes over a source's lines, undo list and saved view. The editor first rewraps the lines for
// its own width, then turns the saved whole-line positions back into rows.
void TAdvCustomMemo::attachSource(TAdvMemoSource* source) {
    // The source serves one editor at a time.
    if (source->editor_ && source->editor_ != this)
        source->editor_->SetMemoSource(nullptr);
    source_ = source;
    source->editor_ = this;
    source->AddFreeNotification(this, [this] { sourceFreed(); });
    // From here on the store reports its changes to this editor's Store hooks, and undo records
    // replay into this editor.
    source->lines_.SetOwner(this);
    source->hooks_ = this;
    source->undoList_.SetEditor(this, this);
    // A detached source keeps its lines whole: this editor cuts them into rows its own way.
    caretX_ = caretY_ = 0;
    reWrapAll();
    const TAdvMemoSource::TSavedState& s = source->saved_;
    // Saved positions are in whole-line form, so they can only be turned into rows after reWrapAll
    // has cut the lines.
    const QPoint caret = FromRecordPos(s.CaretX, s.CaretY);
    const QPoint from = FromRecordPos(s.SelStartX, s.SelStartY), to = FromRecordPos(s.SelEndX, s.SelEndY);
    caretX_ = caret.x(), caretY_ = caret.y(), leftColumn_ = s.LeftColumn, topLine_ = s.TopLine;
    selStartX_ = from.x(), selStartY_ = from.y(), selEndX_ = to.x(), selEndY_ = to.y();
    // Bookmarks are taken only from a full set of ten.
    if (s.Bookmarks.size() == 10)
        for (int i = 0; i < 10; ++i)
            bookmarks_[static_cast<size_t>(i)] = s.Bookmarks[i];
    readOnly_ = s.ReadOnly;
    prepareStyler();
    topLine_ = 0;
    CaretTo(0, 0);
    maxLineLength_ = Lines().MaxLength();
    UpdateScrollBars();
    Invalidate();
}

// Saves this editor's view into the source and hands the source back whole. The selection is
// turned into whole-line positions before unwrapping, since unwrapping changes row numbers. The
// editor then unhooks itself, returns to its own lines at the origin, and prepares the styler
// again for them.
void TAdvCustomMemo::detachSource() {
    TAdvMemoSource* source = source_;
    if (!source)
        return;
    const QPoint from = ToRecordPos(selStartX_, selStartY_), to = ToRecordPos(selEndX_, selEndY_);
    if (wordWrap_ != TWordWrapStyle::wwNone)
        unwrapAll();
    selStartX_ = from.x(), selStartY_ = from.y(), selEndX_ = to.x(), selEndY_ = to.y();
    TAdvMemoSource::TSavedState& s = source->saved_;
    // The modified state is saved as whether any undo record exists, the same test as Modified().
    s.Modified = source->undoList_.Count() > 0;
    s.ReadOnly = readOnly_;
    s.CaretX = caretX_, s.CaretY = caretY_, s.LeftColumn = leftColumn_, s.TopLine = topLine_;
    s.SelStartX = selStartX_, s.SelStartY = selStartY_, s.SelEndX = selEndX_, s.SelEndY = selEndY_;
    s.Bookmarks.clear();
    for (int b : bookmarks_)
        s.Bookmarks << b;
    source->undoList_.SetEditor(nullptr, nullptr);
    source->lines_.SetOwner(nullptr);
    source->editor_ = nullptr;
    source->hooks_ = nullptr;
    source_ = nullptr;
    caretX_ = caretY_ = 0;
    selStartX_ = selStartY_ = selEndX_ = selEndY_ = 0;
    lastSelPos_ = QPoint(0, 0);
    topLine_ = leftColumn_ = 0;
    prepareStyler();
    maxLineLength_ = Lines().MaxLength();
    UpdateScrollBars();
    Invalidate();
}
