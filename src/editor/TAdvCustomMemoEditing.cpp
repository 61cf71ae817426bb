// The editing operations, caret movement, keyboard and word wrap of TAdvCustomMemo.
#include "editor/TAdvCustomMemo.h"

#include "editor/TMemoCells.h"
#include "editor/TMemoClipboard.h"

#include <algorithm>

namespace {

// Strips only leading ' ' characters, not tabs or other whitespace. When the first character is
// not a space, it returns the string unchanged instead of a copy made by mid.
QString leftTrimmed(const QString& s) {
    qsizetype n = 0;
    while (n < s.size() && s[n] == QLatin1Char(' '))
        ++n;
    return n == 0 ? s : s.mid(n);
}

// Pads with spaces up to length and never shortens. A caret standing past the end of a line gets
// real characters before it, so text can be inserted or joined at that column.
QString padded(const QString& s, int length) {
    return s.size() >= length ? s : s + QString(length - s.size(), QLatin1Char(' '));
}

// A negative count gives an empty string, so callers can pass a difference that may go below zero
// without checking it.
QString spaces(int n) {
    return QString(std::max(0, n), QLatin1Char(' '));
}

// Rejects the C0 controls below 32, DEL (0x7F) and the C1 range 0x80–0x9F. Everything else,
// including surrogate halves, counts as printable.
bool isPrintable(char16_t code) {
    return code >= 32 && !(code >= 0x7F && code <= 0x9F);
}

} // namespace

// True both when the store has no lines and when it has exactly one empty line. Home, End,
// Backspace and Delete treat either case as nothing to edit.
bool TAdvCustomMemo::isEmptyText() const {
    const TAdvMemoStrings& lines = Lines();
    return lines.Count() == 0 || (lines.Count() == 1 && lines.Get(0).isEmpty());
}

// Only clears marks on a line that already has properties. Unlike markModified, it does not create
// a property record.
void TAdvCustomMemo::clearErrorMarks(int y) {
    if (TLineProp* p = Lines().Prop(y)) {
        p->ErrorStarts.clear();
        p->ErrorLengths.clear();
    }
}

// Out-of-range rows are ignored. For a valid row, EnsureProp creates the property record if it is
// missing, so the flag always lands.
void TAdvCustomMemo::markModified(int y) {
    if (y >= 0 && y < Lines().Count())
        Lines().EnsureProp(y)->Modified = true;
}

// Walks up to the row that starts the logical line and down through its continuation rows, then
// joins their text. For example, rows 3 "abc " and 4 "def" (a continuation) give "abc def" for y =
// 4, with first = 3 and last = 4.
QString TAdvCustomMemo::LogicalText(int y, int* first, int* last) const {
    const TAdvMemoStrings& lines = Lines();
    int a = y;
    while (a > 0 && lines.IsContinuation(a))
        --a;
    int b = y;
    while (b + 1 < lines.Count() && lines.IsContinuation(b + 1))
        ++b;
    QString text;
    for (int k = a; k <= b; ++k)
        text += lines.Get(k);
    if (first)
        *first = a;
    if (last)
        *last = b;
    return text;
}

// ---------------------------------------------------------------- typing and deleting

void TAdvCustomMemo::InsertChar(QChar c) {
    insertTyped(QString(c));
}

void TAdvCustomMemo::InsertChars(const QString& text) {
    if (!text.isEmpty())
        insertTyped(text);
}

// Shared by single characters and pasted runs of typed text. It writes the line directly, rewraps,
// moves the caret and pushes one TInsertCharUndo that holds both the inserted text and any
// character it overwrote.
void TAdvCustomMemo::insertTyped(const QString& typed) {
    if (readOnly_)
        return;
    // Only a one-character text can act as a tab. A longer text holding '\t' is inserted
    // literally.
    const QChar c = typed.size() == 1 ? typed[0] : QChar();
    TAdvMemoStrings& lines = Lines();
    ensureLine();
    clipCaretLine();
    QPoint before(caretX_, caretY_);
    const int oldCount = lines.Count();
    QString line = lines.Get(caretY_);
    QString inserted;
    QString overwritten;
    int newX;
    if (c == QLatin1Char('\t') && overwrite_) {
        // Tab in overwrite mode moves over the text; past its end it fills with spaces.
        if (caretX_ + tabSize_ < line.size()) {
            // The tab lands inside the text, so nothing is inserted and the undo record carries an
            // empty string. For example, caret 2, tab size 4 on "abcdefgh" just moves to column 6.
            newX = caretX_ + tabSize_;
        } else {
            // For example, caret 2, tab size 4 on "abc" gives 2 + 4 - 3 = 3 spaces appended after
            // "c", with the record starting at 3 and the caret ending at 6.
            inserted = spaces(caretX_ + tabSize_ - static_cast<int>(line.size()));
            // The spaces go at the line end, which is where a redo has to put them.
            before.setX(std::max(caretX_, static_cast<int>(line.size())));
            newX = static_cast<int>(line.size() + inserted.size());
            line += inserted;
        }
    } else {
        // A caret past the end is first reached with spaces, so insertion at caretX_ is always in
        // range.
        line = padded(line, caretX_);
        inserted = c == QLatin1Char('\t') ? spaces(tabSize_) : typed;
        if (overwrite_ && caretX_ < line.size()) {
            // A whole character gives way, never half of one.
            const int width = unitSteps_ ? 1 : MemoCells::NextCluster(line, caretX_) - caretX_;
            overwritten = line.mid(caretX_, width);
            line.replace(caretX_, width, inserted);
        } else {
            line.insert(caretX_, inserted);
        }
        newX = caretX_ + static_cast<int>(inserted.size());
    }
    // Taken before RawPut and reWrapLines, because rewrapping can move the text at this point to
    // another row.
    before = ToRecordPos(before.x(), before.y());
    QPoint target(newX, caretY_);
    {
        Mute mute(this);
        lines.RawPut(caretY_, line);
        // reWrapLines updates target to the row and column where the new caret position ends up
        // after the line is cut again.
        if (WrapWidth() > 0)
            reWrapLines(caretY_, caretY_, &target);
    }
    CaretTo(target.x(), target.y());
    // While wrapping, the view goes back to column 0, except in right-margin mode when the window
    // already shows more columns than the margin.
    if (WrapWidth() > 0 &&
        (wordWrap_ != TWordWrapStyle::wwRightMargin || geometry_.VisibleColumns > rightMargin_))
        SetLeftColumn(0);
    ResetSelection();
    // Measured after CaretTo, so the record's end is where the caret actually came to rest after
    // the rewrap.
    const QPoint after = ToRecordPos(caretX_, caretY_);
    auto record = std::make_unique<TInsertCharUndo>(before.x(), before.y(), after.x(), after.y(), inserted);
    record->Overwritten = overwritten;
    addUndo(std::move(record));
    // Only when rewrapping changed the number of rows, which is the only way a typed character can
    // change Lines().Count().
    if (lines.Count() != oldCount)
        UpdateScrollBars();
}

void TAdvCustomMemo::DeleteChar() {
    // The forward Delete: the record's start is the caret itself, and backspace is false.
    deleteCharImpl(QPoint(caretX_, caretY_), false);
}

// Used by Backspace and DeleteWordBack after they have moved the caret left. before is the
// position the caret was on before that move.
void TAdvCustomMemo::DeleteChar(QPoint before) {
    deleteCharImpl(before, true);
}

// Handles three cases: a cluster under the caret; at a wrapped row's end, the first cluster of the
// next row; otherwise the line break to the next line. The end of the last line returns from
// inside the muted block, with no record.
void TAdvCustomMemo::deleteCharImpl(QPoint before, bool backspace) {
    if (readOnly_)
        return;
    ensureLine();
    clipCaretLine();
    // Converted before any row changes, because the join or the rewrap below can renumber the
    // rows.
    before = ToRecordPos(before.x(), before.y());
    QString deleted;
    QPoint target(caretX_, caretY_);
    TAdvMemoStrings& lines = Lines();
    {
        Mute mute(this);
        ResetSelection();
        const QString line = lines.Get(caretY_);
        if (caretX_ < line.size()) {
            // The whole character at the caret: an emoji's two halves or a letter with its accents.
            const int width = unitSteps_ ? 1 : MemoCells::NextCluster(line, caretX_) - caretX_;
            deleted = line.mid(caretX_, width);
            lines.RawPut(caretY_, line.left(caretX_) + line.mid(caretX_ + width));
        } else if (caretY_ + 1 < lines.Count()) {
            if (WrapWidth() > 0 && lines.IsContinuation(caretY_ + 1)) {
                // No line break between a row and its continuation: delete the next character.
                const QString next = lines.Get(caretY_ + 1);
                const int width = unitSteps_ ? 1 : MemoCells::NextCluster(next, 0);
                deleted = next.left(width);
                lines.RawPut(caretY_ + 1, next.mid(width));
            } else {
                // Joining pads the current line to the caret, so text of the next line lands at
                // the caret column even when the caret stood beyond the end.
                lines.RawPut(caretY_, padded(line, caretX_) + lines.Get(caretY_ + 1));
                lines.RawDelete(caretY_ + 1);
                // Bookmarks on later lines move up one because a line was removed. A bookmark on
                // the removed line itself ends up on the joined line.
                for (int& b : bookmarks_)
                    if (b > caretY_)
                        --b;
                // "\r" stands for the removed line break in the undo record.
                deleted = QStringLiteral("\r");
            }
        } else {
            return; // end of the last line
        }
        if (WrapWidth() > 0)
            reWrapLines(caretY_, std::min(caretY_ + 1, lines.Count() - 1), &target);
    }
    CaretTo(target.x(), target.y());
    notify();
    const QPoint after = ToRecordPos(caretX_, caretY_);
    // A Delete record holds its units newest first (undo puts each back at the same place): the
    // units of one whole character go in backwards too.
    if (!backspace && deleted.size() > 1)
        std::reverse(deleted.begin(), deleted.end());
    addUndo(
        std::make_unique<TDeleteCharUndo>(before.x(), before.y(), after.x(), after.y(), deleted, backspace));
}

void TAdvCustomMemo::Backspace() {
    if (readOnly_)
        return;
    TAdvMemoStrings& lines = Lines();
    // Smart unindent applies only on a row that starts its line, with the caret beyond column 0
    // and nothing but whitespace to its left.
    if (SmartTabs && !isEmptyText() && caretX_ > 0 && caretY_ < lines.Count() &&
        !lines.IsContinuation(caretY_)) {
        const QString line = lines.Get(caretY_);
        if (line.left(caretX_).trimmed().isEmpty()) {
            // Unindent to the start of the word above, at or left of the caret.
            int column = 0;
            // Takes the first earlier line that has a non-space at or left of caretX_ - 1, and
            // goes back to the start of that word. For example, caret 8 under "  foo   bar" stops
            // on the 'o' at 4 and walks back to column 2. Lines that are blank up to the caret are
            // skipped.
            for (int y = caretY_ - 1; y >= 0; --y) {
                if (lines.IsContinuation(y))
                    continue;
                const QString text = LogicalText(y);
                int i = std::min(caretX_ - 1, static_cast<int>(text.size()) - 1);
                while (i >= 0 && text[i] == QLatin1Char(' '))
                    --i;
                if (i < 0)
                    continue;
                while (i > 0 && text[i - 1] != QLatin1Char(' '))
                    --i;
                column = i;
                break;
            }
            // If no line above qualifies, column stays 0 and the whole indentation is removed.
            column = std::max(0, column);
            const QPoint before = ToRecordPos(caretX_, caretY_);
            QPoint keep(column, caretY_);
            {
                Mute mute(this);
                // Everything between column and the caret is spaces or whitespace, because the
                // test above found only whitespace left of the caret.
                lines.RawPut(caretY_, line.left(column) + line.mid(caretX_));
                if (WrapWidth() > 0)
                    reWrapLines(caretY_, caretY_, &keep);
            }
            CaretTo(keep.x(), keep.y());
            ResetSelection();
            // Recorded as a deleted selection, so that undo brings the spaces back.
            addUndo(std::make_unique<TDeleteBufUndo>(before.x(), before.y(), column, before.y(),
                                                     spaces(before.x() - column), column, before.y(),
                                                     before.x(), before.y()));
            notify();
            return;
        }
    }
    // Plain backspace is a left move followed by a forward delete at the new caret. At the very
    // start of the text the caret does not move, and nothing is deleted.
    const QPoint old(caretX_, caretY_);
    const int oldCount = lines.Count();
    MoveCaret(-1, 0, 0);
    if (QPoint(caretX_, caretY_) != old)
        DeleteChar(old);
    clipCaretLine();
    // A drop in line count means the delete joined two lines, so the markers from the old line
    // down move up by one.
    if (lines.Count() < oldCount)
        MarkerList.ShiftFrom(old.y(), -1);
}

// Deletes backwards one step at a time. It stops at the start of the text, as soon as the caret
// leaves the starting row, or when the character before the caret in the line as it was is a
// space. For example, "foo bar" with the caret at 7 deletes "bar" and stops at 4.
void TAdvCustomMemo::DeleteWordBack() {
    if (readOnly_)
        return;
    // The line is read before any deletion. Each stop test looks at this copy, because the live
    // line shrinks after every step.
    const QString original = lineAt(caretY_);
    const int startY = caretY_;
    for (;;) {
        const QPoint old(caretX_, caretY_);
        MoveCaret(-1, 0, 0);
        if (QPoint(caretX_, caretY_) == old)
            break;
        DeleteChar(old);
        // Backspacing over a row or line start counts as one whole step, and the loop ends there.
        if (caretY_ != startY)
            break;
        if (caretX_ > 0 && caretX_ - 1 < original.size() && original[caretX_ - 1] == QLatin1Char(' '))
            break;
    }
}

// Splits the whole logical line at the caret's record column into two lines. The head loses
// trailing spaces, and the tail loses trailing spaces and, with AutoIndent, its leading ones. Each
// removed run gets its own undo record before the insert of "\r" plus indentation.
void TAdvCustomMemo::NewLine() {
    if (readOnly_)
        return;
    TAdvMemoStrings& lines = Lines();
    QString indent;
    QString dropped;
    QString trimmedHead;
    QPoint before;
    QPoint target;
    {
        Mute mute(this);
        clipCaretLine();
        // Markers on and below the caret line move down one, since a new line is about to appear.
        if (MarkerList.AnyBelow(caretY_))
            MarkerList.ShiftFrom(caretY_, +1);
        ensureLine();
        // Split the whole line, also from a wrapped row of it.
        before = ToRecordPos(caretX_, caretY_);
        const int column = before.x();
        int first = caretY_, last = caretY_;
        // Padded so that a caret past the line end splits at a real index; the padding becomes
        // trailing spaces of the head and is trimmed below.
        const QString whole = padded(LogicalText(caretY_, &first, &last), column);
        if (AutoIndent) {
            int lead = 0;
            while (lead < whole.size() && whole[lead] == QLatin1Char(' '))
                ++lead;
            // The indent copies the line's leading spaces but never more than the split column. A
            // split inside the indentation cannot indent deeper than the caret.
            indent = spaces(std::min(lead, column));
        }
        QString tail = MemoWords::RightTrimmed(whole.mid(column));
        if (AutoIndent) {
            const QString trimmed = leftTrimmed(tail);
            dropped = tail.left(tail.size() - trimmed.size());
            tail = trimmed;
        }
        // The caret leaves the head, which loses its trailing spaces; recorded for undo.
        QString head = whole.left(column);
        const QString trimmed = MemoWords::RightTrimmed(head);
        // For example, "ab  |  cd" with AutoIndent gives head "ab" with trimmedHead "  ", dropped
        // "  " and tail "cd". The undo records then start at headX = 2.
        trimmedHead = head.mid(trimmed.size());
        head = trimmed;

        // The first row's properties stay with the head; the new second line starts with none.
        std::unique_ptr<TLineProp> prop = lines.TakeProp(first);
        if (prop)
            prop->WrapContinuation = false;
        std::vector<TAdvMemoStrings::Line> split;
        split.push_back({head, std::move(prop)});
        split.push_back({indent + tail, nullptr});
        const int rows = last - first + 1;
        lines.RawReplace(first, rows, std::move(split));
        // Bookmarks past the logical line shift by the change in rows (2 - rows). Those on its
        // continuation rows move to the new second line. For example, with rows 5–7, bookmark 9
        // becomes 8 and bookmark 6 becomes 6.
        for (int& b : bookmarks_)
            if (b > last)
                b += 2 - rows;
            else if (b > first)
                b = first + 1;
        // The caret goes to the new line, just after the copied indentation.
        target = QPoint(static_cast<int>(indent.size()), first + 1);
        if (WrapWidth() > 0)
            reWrapLines(first, first + 1, &target);
        // The row the caret stood on is gone: nothing of it to trim on leaving.
        caretX_ = target.x();
        caretY_ = target.y();
        setCaretY(caretY_, true);
        ResetSelection();
    }
    // Spaces trimmed or swallowed by the indentation get their own records, so that undo gives
    // them back.
    const int headX = before.x() - static_cast<int>(trimmedHead.size());
    // Order matters: undo runs records newest first, so it removes the inserted break, then
    // restores dropped spaces at headX, then the trimmed head spaces.
    if (!trimmedHead.isEmpty())
        addUndo(
            std::make_unique<TDeleteCharUndo>(before.x(), before.y(), headX, before.y(), trimmedHead, true));
    if (!dropped.isEmpty())
        addUndo(std::make_unique<TDeleteCharUndo>(headX, before.y(), headX, before.y(), dropped, false));
    const QPoint after = ToRecordPos(caretX_, caretY_);
    addUndo(std::make_unique<TInsertCharUndo>(headX, before.y(), after.x(), after.y(),
                                              QStringLiteral("\r") + indent));
    notify();
}

void TAdvCustomMemo::TabKey(TShiftState shift) {
    if (readOnly_)
        return;
    TAdvMemoStrings& lines = Lines();
    // Smart tab aligns the caret with the start of the next word on the nearest earlier line that
    // reaches past the caret. If that line has no further word, or no line qualifies, a plain tab
    // is inserted instead.
    if (SmartTabs && !isEmptyText()) {
        clipCaretLine();
        // Aligning inside a wrapped line would move its rows' text across the row ends.
        if (lines.IsContinuation(caretY_) || lines.IsContinuation(caretY_ + 1)) {
            InsertChar(QLatin1Char('\t'));
            return;
        }
        int target = -1;
        // Only the first earlier line longer than caretX_ decides. The loop breaks there whether
        // or not it found a target.
        for (int y = caretY_ - 1; y >= 0; --y) {
            if (lines.IsContinuation(y))
                continue;
            const QString text = LogicalText(y);
            if (text.size() <= caretX_)
                continue;
            // Skips the rest of the word under the caret column, then the spaces after it. For
            // example, "int  value" above a caret at 0 gives a target of 5.
            int p = caretX_;
            while (p < text.size() && text[p] != QLatin1Char(' '))
                ++p;
            while (p < text.size() && text[p] == QLatin1Char(' '))
                ++p;
            if (p < text.size())
                target = p;
            break;
        }
        if (target < 0) {
            InsertChar(QLatin1Char('\t'));
            return;
        }
        const QPoint before = ToRecordPos(caretX_, caretY_);
        const QString line = lines.Get(caretY_);
        const QString gap = spaces(target - caretX_);
        QPoint keep(target, caretY_);
        {
            Mute mute(this);
            // The gap of spaces goes in at the caret, and the rest of the line loses its trailing
            // spaces. Padding keeps the caret column valid when it was past the line end.
            lines.RawPut(caretY_, padded(line.left(caretX_), caretX_) + gap +
                                      MemoWords::RightTrimmed(line.mid(caretX_)));
            if (WrapWidth() > 0)
                reWrapLines(caretY_, caretY_, &keep);
        }
        CaretTo(keep.x(), keep.y());
        ResetSelection();
        const QPoint after = ToRecordPos(caretX_, caretY_);
        addUndo(std::make_unique<TInsertCharUndo>(before.x(), before.y(), after.x(), after.y(), gap));
        notify();
        return;
    }
    if (shift & ssCtrl)
        return;
    // Without smart tabs, Shift+Tab only moves the caret back by the tab size, never below 0. It
    // deletes nothing.
    if (shift & ssShift) {
        SetCaretX(std::max(0, caretX_ - tabSize_));
        ResetSelection();
        return;
    }
    InsertChar(QLatin1Char('\t'));
    notify();
}

void TAdvCustomMemo::DeleteLine() {
    if (readOnly_)
        return;
    deleteLineImpl();
}

// Removes the caret row. For a row of a wrapped line only its text goes; for a single-row store
// the row is emptied. The caret returns to the deleted text's position in its line, and the record
// keeps wrapColumn and emptied so undo can tell these cases apart.
void TAdvCustomMemo::deleteLineImpl() {
    TAdvMemoStrings& lines = Lines();
    ensureLine();
    clipCaretLine();
    const int y = caretY_;
    clearErrorMarks(y);
    const QPoint before = ToRecordPos(caretX_, y);
    const QString text = lines.Get(y);
    // A row of a wrapped line goes without a line break: only its text leaves the line.
    const int wrapColumn =
        lines.IsContinuation(y) || lines.IsContinuation(y + 1) ? ToRecordPos(0, y).x() : -1;
    SetCaretX(0);
    MarkerList.RemoveAt(y);
    // The last remaining row is cleared, not deleted, so the store never ends up with zero lines
    // through this path.
    const bool emptied = lines.Count() == 1;
    {
        Mute mute(this);
        if (emptied) {
            lines.RawPut(0, QString());
        } else {
            // Deleting the final row moves the caret up first, so it never points past the end.
            if (y == lines.Count() - 1)
                CaretTo(0, y - 1);
            // A row that started its line takes its continuation rows' start with it.
            if (!lines.IsContinuation(y) && lines.IsContinuation(y + 1))
                lines.Prop(y + 1)->WrapContinuation = false;
            lines.RawDelete(y);
            // Bookmarks on or after the deleted row move up one, and one on row 0 becomes -1.
            for (int& b : bookmarks_)
                if (b >= y)
                    b = b - 1 < 0 ? -1 : b - 1;
            MarkerList.ShiftFrom(y + 1, -1);
            clipCaretLine();
            QPoint keep(caretX_, caretY_);
            if (WrapWidth() > 0) {
                reWrapLines(std::max(0, y - 1), std::min(y, lines.Count() - 1), &keep);
                if (wrapColumn >= 0) {
                    // The caret stays in the line, where the row's text was.
                    keep = FromRecordPos(wrapColumn, before.y());
                    caretY_ = keep.y();
                }
                CaretTo(keep.x(), keep.y());
            }
        }
    }
    ResetSelection();
    Invalidate();
    notify();
    const QPoint after = ToRecordPos(caretX_, caretY_);
    auto record =
        std::make_unique<TDeleteLineUndo>(before.x(), before.y(), after.x(), after.y(), text, emptied);
    record->WrapColumn = wrapColumn;
    addUndo(std::move(record));
}

// Deletes the selection by keeping the first line's head and the last line's tail. It then removes
// the lines between and records a TDeleteBufUndo with the removed text and its record range.
void TAdvCustomMemo::ClearSelection(bool repaint) {
    if (readOnly_ || !SelAvail())
        return;
    TAdvMemoStrings& lines = Lines();
    int sx, sy, ex, ey;
    normalisedSelection(sx, sy, ex, ey);
    // A selection that reaches past the store is dropped without editing anything.
    if (lines.Count() == 0 || sy >= lines.Count() || ey >= lines.Count()) {
        ResetSelection();
        return;
    }
    const QPoint before = ToRecordPos(caretX_, caretY_);
    // Both the record range and SelText are taken before any row changes, because they describe
    // the text as it was.
    const QPoint from = ToRecordPos(sx, sy), to = ToRecordPos(ex, ey);
    const QString text = SelText();
    {
        Mute mute(this);
        // Padded so that a selection start past the end of its line still cuts at sx.
        const QString first = padded(lines.Get(sy), sx);
        const QString last = lines.Get(ey);
        lines.RawPut(sy, first.left(sx) + last.mid(ex));
        if (ey > sy) {
            lines.RawDelete(sy + 1, ey - sy);
            // Bookmarks inside the removed range collapse onto sy, and later ones move up. For
            // example, with sy = 2 and ey = 5, bookmark 4 becomes 2 and bookmark 8 becomes 5.
            for (int& b : bookmarks_)
                if (b > sy)
                    b = std::max(sy, b - (ey - sy));
        }
        QPoint keep(sx, sy);
        if (WrapWidth() > 0)
            reWrapLines(sy, sy, &keep);
        // The caret's line was joined into the start line: nothing to trim on leaving it.
        caretX_ = keep.x();
        caretY_ = keep.y();
        setCaretY(caretY_, true);
        ResetSelection();
        if (OnSelectionChange)
            OnSelectionChange(this);
        if (repaint)
            Invalidate();
    }
    notify();
    const QPoint after = ToRecordPos(caretX_, caretY_);
    addUndo(std::make_unique<TDeleteBufUndo>(before.x(), before.y(), after.x(), after.y(), text, from.x(),
                                             from.y(), to.x(), to.y()));
    ResetSelection();
    clearErrorMarks(caretY_);
}

// Replaces the selection, if there is one, then splits the line at the caret. The expanded and
// split text goes between head and tail. The undo record holds the pieces joined with "\r\n".
void TAdvCustomMemo::InsertText(const QString& s) {
    if (readOnly_)
        return;
    ClearSelection(false);
    TAdvMemoStrings& lines = Lines();
    ensureLine();
    clipCaretLine();
    const QPoint before = ToRecordPos(caretX_, caretY_);
    const int y = caretY_;
    const QString line = padded(lines.Get(y), caretX_);
    const QString head = line.left(caretX_);
    const QString tail = line.mid(caretX_);
    // A lone CR or LF breaks the line too: no line may hold a line break character.
    const QStringList pieces = TAdvMemoStrings::SplitBreaks(lines.ExpandTabs(s));
    const QString text = pieces.join(QStringLiteral("\r\n"));
    QPoint target;
    {
        Mute mute(this);
        const int n = static_cast<int>(pieces.size());
        if (n > 1) {
            // One replacement for all the lines: inserting them one by one moves the lines
            // below once per line.
            std::vector<TAdvMemoStrings::Line> block;
            block.reserve(static_cast<size_t>(n));
            // The first new line keeps the properties of the line being split. Middle lines and
            // the tail line start without any.
            block.push_back({head + pieces.first(), lines.TakeProp(y)});
            for (int i = 1; i < n - 1; ++i)
                block.push_back({pieces[i], nullptr});
            block.push_back({pieces.last() + tail, nullptr});
            lines.RawReplace(y, 1, std::move(block));
            // Lines below move down by the number of added lines, n - 1.
            for (int& b : bookmarks_)
                if (b > y)
                    b += n - 1;
            // For example, "ab|cd" with "x\ny" gives rows "abx" and "ycd", with the caret at
            // column 1 of the second.
            target = QPoint(static_cast<int>(pieces.last().size()), y + n - 1);
        } else {
            lines.RawPut(y, head + pieces.first() + tail);
            target = QPoint(caretX_ + static_cast<int>(pieces.first().size()), y);
        }
        if (WrapWidth() > 0)
            reWrapLines(y, target.y(), &target);
        CaretTo(target.x(), target.y());
    }
    if (WrapWidth() > 0)
        SetLeftColumn(0);
    ScrollCaretIntoView();
    notify();
    const QPoint after = ToRecordPos(caretX_, caretY_);
    addUndo(std::make_unique<TPasteUndo>(before.x(), before.y(), after.x(), after.y(), text));
    ResetSelection();
    Invalidate();
}

// ---------------------------------------------------------------- clipboard

QString TAdvCustomMemo::ClipboardText() const {
    return clipboard_->Text();
}

void TAdvCustomMemo::CopyToClipboard() {
    clipboard_->SetText(SelText());
}

void TAdvCustomMemo::CutToClipboard() {
    if (readOnly_)
        return;
    // Copy comes first, because ClearSelection discards the text it removes.
    CopyToClipboard();
    ClearSelection();
}

void TAdvCustomMemo::PasteFromClipboard() {
    if (readOnly_)
        return;
    QString text = clipboard_->Text();
    if (text.isEmpty())
        return;
    // With AutoExpand the caret line is padded out to the caret before inserting.
    if (AutoExpand) {
        Mute mute(this);
        ensureLine();
        clipCaretLine();
        padLine(caretY_, caretX_);
    }
    // Any mix of CR, LF and CRLF is normalised to "\r\n" before InsertText splits it again.
    text = TAdvMemoStrings::SplitBreaks(text).join(QStringLiteral("\r\n"));
    const int oldY = caretY_;
    InsertText(text);
    // Every line from the old caret line to the new one is marked, whichever way the paste moved
    // the caret.
    for (int y = std::min(oldY, caretY_); y <= std::max(oldY, caretY_); ++y)
        markModified(y);
    ResetSelection();
    if (WrapWidth() > 0)
        SetLeftColumn(0);
    else
        Invalidate();
}

// ---------------------------------------------------------------- caret movement

bool TAdvCustomMemo::beginMove(TShiftState shift) {
    // Shift extends a selection whose moving end is at the caret; otherwise it starts one here.
    if ((shift & ssShift) && QPoint(caretX_, caretY_) != lastSelPos_)
        ResetSelection();
    return true;
}

void TAdvCustomMemo::endMove(TShiftState shift) {
    if (shift & ssShift)
        ExtendSelection();
    else
        ResetSelection();
}

// Horizontal moves with Ctrl become word moves. Vertical moves keep the grid column and clamp to
// the store. Horizontal steps go over whole clusters unless unitSteps_ is set. Shift extends the
// selection to the new caret.
void TAdvCustomMemo::MoveCaret(int dx, int dy, TShiftState shift) {
    if ((shift & ssCtrl) && dx != 0) {
        if (dx > 0)
            WordRight(shift);
        else
            WordLeft(shift);
        return;
    }
    beginMove(shift);
    if (dy != 0) {
        // Up and down keep the grid column, whatever the characters before the caret are.
        const int target = std::clamp(caretY_ + dy, 0, std::max(0, Lines().Count() - 1));
        // caretX_ is set directly to the index at the same grid column on the target line, so wide
        // characters and accents before the caret do not shift it.
        if (target != caretY_ && !unitSteps_) {
            const int column = MemoCells::ColumnOf(lineAt(caretY_), caretX_);
            caretX_ = MemoCells::NearestIndexAtColumn(lineAt(target), column);
        }
        SetCaretY(caretY_ + dy);
    }
    const QString text = lineAt(caretY_);
    // Whole characters: the step over an emoji or an accented letter is one key press.
    auto stepped = [&](int x, int steps) {
        for (; steps > 0; --steps)
            x = unitSteps_ ? x + 1 : MemoCells::NextCluster(text, x);
        for (; steps < 0; ++steps)
            x = unitSteps_ ? x - 1 : x <= 0 ? x - 1 : MemoCells::PrevCluster(text, x);
        return x;
    };
    // For example, on a 10-unit row continued below, Right from column 10 lands at column 1 of the
    // next row. Column 10 and the next row's column 0 are the same point in the text.
    if (dx > 0 && Lines().IsContinuation(caretY_ + 1) && caretX_ + dx > text.size()) {
        // The end of a wrapped row is the start of the next one.
        CaretTo(caretX_ + dx - static_cast<int>(text.size()), caretY_ + 1);
    } else if (dx != 0) {
        int x = stepped(caretX_, dx);
        const int len = static_cast<int>(lineAt(caretY_).size());
        // Shift+Right never extends into the space past the line end. On a 5-unit line it stays at
        // 5.
        if ((shift & ssShift) && dx > 0 && x > len)
            x = std::max(caretX_, len);
        SetCaretX(x);
    }
    endMove(shift);
}

// Steps one left, then goes back to the nearest point where a word-move delimiter is followed by a
// non-space. Past the line end the loop does not run, so the caret only moves one column left.
void TAdvCustomMemo::WordLeft(TShiftState shift) {
    beginMove(shift);
    SetCaretX(caretX_ - 1);
    const QString line = lineAt(caretY_);
    int x = caretX_;
    while (x > 0 && x < line.size() && !(IsWordMoveDelimiter(line[x - 1]) && line[x] != QLatin1Char(' ')))
        --x;
    SetCaretX(x);
    endMove(shift);
}

void TAdvCustomMemo::WordRight(TShiftState shift) {
    beginMove(shift);
    const QString line = lineAt(caretY_);
    // Compared against the right-trimmed length, so trailing spaces are not word stops.
    const int len = static_cast<int>(MemoWords::RightTrimmed(line).size());
    int x = caretX_ + 1;
    while (x < len && (!IsWordMoveDelimiter(line[x - 1]) || line[x] == QLatin1Char(' ')))
        ++x;
    // Only when the caret already stood at or past the trimmed end does it go to the start of the
    // next line. On the last line it stays on the line.
    if (x > len && caretY_ < Lines().Count() - 1)
        CaretTo(0, caretY_ + 1);
    else
        SetCaretX(x);
    endMove(shift);
}

void TAdvCustomMemo::PageMove(int direction, TShiftState shift) {
    beginMove(shift);
    // A page is the visible rows minus one, at least one, so one row of context stays on screen.
    const int rows = std::max(1, geometry_.VisibleRows - 1);
    const int oldTop = topLine_;
    SetCaretY(caretY_ + direction * rows);
    // The top line scrolls by the same amount only when the text is taller than the window.
    if (Lines().Count() > geometry_.VisibleRows)
        SetTopLine(std::max(0, oldTop + direction * rows));
    if (shift & ssCtrl) {
        if (direction < 0) {
            CaretTo(0, 0);
        } else {
            const int last = Lines().Count() - 1;
            CaretTo(static_cast<int>(lineAt(last).size()), last);
        }
    }
    endMove(shift);
}

void TAdvCustomMemo::HomeKey(TShiftState shift) {
    beginMove(shift);
    // Captured after beginMove. With Ctrl+Shift the anchor is put back after endMove, so the
    // selection runs from it to the text start.
    const int anchorX = selStartX_, anchorY = selStartY_;
    if (shift & ssCtrl)
        CaretTo(0, 0);
    if (EnhancedHomeKey) {
        const QString line = lineAt(caretY_);
        int target = 0;
        // Scans left from caretX_ - 1 for a non-space that follows a space, so each press goes to
        // the previous word start, or 0 if there is none. For example, on "  foo bar", caret 8
        // goes to 6, and then 6 goes to 2.
        for (int c = std::min(caretX_ - 1, static_cast<int>(line.size()) - 1); c > 0; --c)
            if (line[c - 1] == QLatin1Char(' ') && line[c] != QLatin1Char(' ')) {
                target = c;
                break;
            }
        SetCaretX(target);
        if (leftColumn_ > target)
            SetLeftColumn(target);
    } else {
        SetCaretX(0);
        SetLeftColumn(0);
    }
    endMove(shift);
    if ((shift & ssShift) && (shift & ssCtrl)) {
        selStartX_ = anchorX;
        selStartY_ = anchorY;
    }
}

void TAdvCustomMemo::EndKey(TShiftState shift) {
    beginMove(shift);
    const int anchorX = selStartX_, anchorY = selStartY_;
    if (shift & ssCtrl) {
        const int last = Lines().Count() - 1;
        CaretTo(static_cast<int>(lineAt(last).size()), last);
    }
    const QString line = lineAt(caretY_);
    // A row continued below ends at its full length, since its trailing space belongs to the text.
    // A whole line ends after its last non-space.
    SetCaretX(static_cast<int>(Lines().IsContinuation(caretY_ + 1) ? line.size()
                                                                   : MemoWords::RightTrimmed(line).size()));
    endMove(shift);
    if ((shift & ssShift) && (shift & ssCtrl)) {
        selStartX_ = anchorX;
        selStartY_ = anchorY;
    }
}

// ---------------------------------------------------------------- keyboard

void TAdvCustomMemo::KeyDown(int& key, TShiftState shift) {
    // A handler that sets key to 0 consumes the key, and nothing else happens.
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    if (key == 0)
        return;
    StopCompletionTimer();
    if (key != vk::Control)
        RestartCaretBlink();
    typing_ = true;
    // Hints follow the caret only for keys pressed without Ctrl.
    hintFollowsCaret_ = !(shift & ssCtrl);
    switch (key) {
    case vk::Back:
        // Alt+Backspace undoes and Alt+Shift+Backspace redoes. Without Alt it goes to KeyCommand.
        if (!(shift & ssAlt))
            KeyCommand(vk::Back, shift);
        else if (shift & ssShift)
            Redo();
        else
            Undo();
        break;
    case vk::Tab:
    case vk::Escape:
    case vk::End:
    case vk::Home:
    case vk::Delete:
    case vk::Prior:
    case vk::Next:
    case vk::Insert:
        KeyCommand(key, shift);
        break;
    case vk::Space:
        // The shift states must match exactly. Ctrl+Space opens the completion list and clears
        // typing_, so KeyPress ignores the space that follows.
        if (shift == ssCtrl && AutoCompletionActive()) {
            typing_ = false;
            ShowCompletionList();
        } else if (shift == (ssCtrl | ssShift) && ParameterHintsEnabled()) {
            ShowParameterHint();
        }
        break;
    case vk::Left:
        MoveCaret(-1, 0, shift);
        break;
    case vk::Up:
        MoveCaret(0, -1, shift);
        break;
    case vk::Right:
        MoveCaret(1, 0, shift);
        break;
    case vk::Down:
        MoveCaret(0, 1, shift);
        break;
    case vk::F:
        if ((shift & ssCtrl) && OnFind)
            OnFind(this);
        break;
    case vk::H:
        if ((shift & ssCtrl) && OnReplace)
            OnReplace(this);
        break;
    case vk::Z:
        // Ctrl+Z and Ctrl+Shift+Z, as every editor has them (Alt+Backspace still works).
        if ((shift & ssCtrl) && !(shift & ssAlt)) {
            if (shift & ssShift)
                Redo();
            else
                Undo();
            Invalidate();
        }
        break;
    default:
        break;
    }
}

// Handles characters after KeyDown. Code 3 is copied even when read-only. While completion is open
// and typing_ is clear, characters are dropped. Trigger characters go to ProcessTriggerChar first;
// printable ones are inserted and other codes become commands.
void TAdvCustomMemo::KeyPress(QChar& key) {
    if (OnKeyPress)
        OnKeyPress(this, key);
    const char16_t code = key.unicode();
    if (code == 0)
        return;
    // Dispatched before the read-only check, so copying still works in a read-only editor.
    if (code == 3) {
        KeyCommand(3, 0);
        return;
    }
    if (readOnly_)
        return;
    if (AutoCompletionActive() && !typing_)
        return;
    // Tab, CR, space, '(', ',', '.', '=' and '['. They are passed to ProcessTriggerChar in
    // addition to their normal handling below.
    static const QString triggers = QStringLiteral("\t\r (,.=[");
    if (triggers.contains(key)) {
        if (code == 13)
            ensureLine();
        ProcessTriggerChar(key);
    }
    if (isPrintable(code)) {
        // With DelErase, typing replaces the selection instead of inserting beside it.
        if (DelErase && SelAvail())
            ClearSelection();
        InsertChar(key);
        markModified(caretY_);
        // The line store reported the rows the character changed; the mark is on the caret's.
        InvalidateRows(caretY_, caretY_);
        if (OnChange)
            OnChange(this);
    } else if (code != vk::Back && code != vk::Tab) {
        KeyCommand(code, 0);
    }
    if ((code == '(' || code == '.') && AutoCompletionActive())
        StartCompletionTimer();
}

void TAdvCustomMemo::KeyPressText(const QString& text) {
    if (text.isEmpty())
        return;
    // A single character takes the full KeyPress path, including triggers and commands.
    if (text.size() == 1) {
        QChar c = text[0];
        KeyPress(c);
        return;
    }
    if (readOnly_)
        return;
    // Control characters never come as part of a longer text; only printable ones go in.
    QString typed;
    typed.reserve(text.size());
    for (QChar c : text)
        if (isPrintable(c.unicode()))
            typed += c;
    if (typed.isEmpty())
        return;
    // The filtered run replaces any selection when DelErase is set, then goes in as one insert and
    // one undo record.
    if (DelErase && SelAvail())
        ClearSelection();
    InsertChars(typed);
    markModified(caretY_);
    InvalidateRows(caretY_, caretY_);
    if (OnChange)
        OnChange(this);
}

void TAdvCustomMemo::KeyUp(int& key, TShiftState shift) {
    RestartCaretBlink();
    UpdateCaretDisplay();
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

// The first switch holds commands that work even when read-only: code 3, Escape, paging, Home/End
// and Ctrl+Insert. Editing commands follow the read-only check.
void TAdvCustomMemo::KeyCommand(int code, TShiftState shift) {
    switch (code) {
    case 3:
        CopyToClipboard();
        return;
    case vk::Escape:
        return;
    case vk::Prior:
    case vk::Next:
        PageMove(code == vk::Prior ? -1 : 1, shift);
        return;
    case vk::End:
    case vk::Home:
        // Home and End on empty text only put the caret at column 0.
        if (isEmptyText())
            SetCaretX(0);
        else if (code == vk::End)
            EndKey(shift);
        else
            HomeKey(shift);
        return;
    case vk::Insert:
        if (shift & ssCtrl) {
            CopyToClipboard();
            return;
        }
        break;
    default:
        break;
    }
    if (readOnly_)
        return;
    switch (code) {
    case 1:
        SelectAll();
        break;
    case vk::Back:
        if (isEmptyText())
            break;
        if (shift & ssCtrl)
            DeleteWordBack();
        else if (DelErase && SelAvail())
            ClearSelection();
        else
            Backspace();
        break;
    case vk::Tab:
        TabKey(shift);
        break;
    case vk::Return:
        NewLine();
        break;
    case 22:
        PasteFromClipboard();
        break;
    case 25:
        DeleteLine();
        break;
    case vk::Insert:
        if (shift & ssShift) {
            PasteFromClipboard();
        } else {
            // OnOverwriteToggle may set allow to false to keep the current mode.
            bool allow = true;
            if (OnOverwriteToggle)
                OnOverwriteToggle(this, allow);
            if (allow)
                overwrite_ = !overwrite_;
        }
        break;
    case vk::Delete:
        if (isEmptyText())
            break;
        if (shift & ssShift)
            CutToClipboard();
        else if (DelErase && SelAvail())
            ClearSelection();
        else
            DeleteChar();
        break;
    case 24:
        CutToClipboard();
        break;
    default:
        break;
    }
    // For these editing codes the caret line is marked modified and repainted, whether or not the
    // command changed anything.
    if (code == vk::Back || code == vk::Tab || code == vk::Return || code == 24 || code == 25 ||
        code == vk::Delete) {
        markModified(caretY_);
        InvalidateRows(caretY_, caretY_);
    }
}

// ---------------------------------------------------------------- word wrap

int TAdvCustomMemo::WrapWidth() const {
    // A result of 0 or less means no wrapping, and every caller tests for that. In client-width
    // mode, one column is held back from the visible width.
    switch (wordWrap_) {
    case TWordWrapStyle::wwClientWidth:
        return geometry_.VisibleColumns - 1;
    case TWordWrapStyle::wwRightMargin:
        return rightMargin_;
    default:
        return 0;
    }
}

namespace {

// The text fits in `width` grid cells (wide characters two, accents none).
bool fitsWidth(QStringView text, int width) {
    // The fast path is used when the text is plain grid cells and no longer than the width.
    if (text.size() <= width && MemoCells::IsPlainGrid(text))
        return true;
    // A text longer than four units per cell is treated as too wide without measuring it.
    if (text.size() > 4 * static_cast<qsizetype>(width))
        return false;
    return MemoCells::ColumnOf(text, static_cast<int>(text.size())) <= width;
}

// Length of the row that starts at `from`: whole words, each with its trailing space, while they
// stay below the width; a word longer than the width is cut at it.
qsizetype wrapPiece(QStringView text, qsizetype from, int width) {
    // width is first converted from cells to an index count when the start of the rest is not
    // plain grid. Then whole words are taken while used + word < width. For example, width 10 on
    // "the quick brown" gives 4 ("the "), because "quick " would reach 10.
    const QStringView rest = text.mid(from);
    // The width counts grid cells: wide characters take two, accents none.
    if (!MemoCells::IsPlainGrid(rest.left(width + 1)))
        width = std::max(1, MemoCells::IndexAtColumn(rest, width));
    // Spaces past the width cannot end this row: look no further.
    const QStringView window = text.mid(from, std::min<qsizetype>(width + 1, text.size() - from));
    qsizetype used = 0;
    for (;;) {
        const qsizetype space = window.indexOf(QLatin1Char(' '), used);
        if (space < 0)
            break;
        const qsizetype word = space + 1 - used;
        if (used + word >= width)
            break;
        used += word;
    }
    if (used > 0)
        return used;
    // A word cut at the width is cut between whole characters.
    const int cut = MemoCells::ClusterStart(rest, width);
    // If the cut would be empty, one cluster is taken, so each row advances by at least one
    // character.
    return cut > 0 ? cut : MemoCells::NextCluster(rest, 0);
}

} // namespace

// The pieces are consecutive slices, so joined together they always give back line exactly. Only
// the last piece may fit with room to spare.
QStringList TAdvCustomMemo::WrapText(const QString& line, int width) {
    if (width <= 0 || fitsWidth(line, width))
        return {line};
    QStringList pieces;
    qsizetype from = 0;
    const bool plain = MemoCells::IsPlainGrid(line);
    auto tooWide = [&] {
        const QStringView rest = QStringView(line).mid(from);
        return plain ? rest.size() > width : MemoCells::ColumnOf(rest, static_cast<int>(rest.size())) > width;
    };
    // The plain check compares length. Otherwise it measures grid columns of the remaining text
    // after each cut.
    while (tooWide()) {
        const qsizetype used = wrapPiece(line, from, width);
        pieces << line.mid(from, used);
        from += used;
    }
    pieces << line.mid(from);
    return pieces;
}

// Recuts the logical lines that cover rows from..to and returns the change in row count. keep, the
// caret, and the bookmarks below are moved to match. Nothing happens while loading_, without a
// wrap width, or on an empty store.
int TAdvCustomMemo::reWrapLines(int from, int to, QPoint* keep) {
    TAdvMemoStrings& lines = Lines();
    const int width = WrapWidth();
    if (width <= 0 || loading_ || lines.Count() == 0)
        return 0;
    from = std::clamp(from, 0, lines.Count() - 1);
    to = std::clamp(to, from, lines.Count() - 1);
    int first = from;
    while (first > 0 && lines.IsContinuation(first))
        --first;
    int last = to;
    while (last + 1 < lines.Count() && lines.IsContinuation(last + 1))
        ++last;
    // A single whole line that already fits is left alone, with delta 0.
    if (first == last && fitsWidth(lines.Get(first), width))
        return 0;
    // One row of a long wrapped line changed: cut anew only around it.
    if (from == to && last - first >= 4)
        return reWrapRow(first, last, from, keep);

    // A caret on the rows being cut anew keeps its place in the text.
    const bool caretInside = caretY_ >= first && caretY_ <= last;
    // Stored as a record position before the rows are replaced, then mapped back with
    // FromRecordPos afterwards.
    const QPoint caretRecord = caretInside ? ToRecordPos(caretX_, caretY_) : QPoint();
    std::vector<TAdvMemoStrings::Line> out;
    int keepStart = -1, keepPieces = 0, keepOffset = 0;
    for (int k = first; k <= last;) {
        int e = k;
        while (e + 1 <= last && lines.IsContinuation(e + 1))
            ++e;
        // A one-row line that fits moves over unchanged, properties included. keep keeps its
        // column on it.
        if (k == e && fitsWidth(lines.Get(k), width)) {
            if (keep && keep->y() == k) {
                keepStart = static_cast<int>(out.size());
                keepPieces = 1;
                keepOffset = keep->x();
            }
            out.push_back(lines.TakeLine(k));
            ++k;
            continue;
        }
        QString joined;
        std::vector<std::unique_ptr<TLineProp>> props;
        for (int j = k; j <= e; ++j) {
            // The keep position becomes an offset into the joined text of its logical line.
            if (keep && keep->y() == j)
                keepOffset = static_cast<int>(joined.size()) + keep->x();
            joined += lines.Get(j);
            props.push_back(lines.TakeProp(j));
        }
        const QStringList pieces = WrapText(joined, width);
        if (keep && keep->y() >= k && keep->y() <= e) {
            keepStart = static_cast<int>(out.size());
            keepPieces = static_cast<int>(pieces.size());
        }
        // Old properties are reused in row order. Extra rows get fresh ones, and properties of old
        // rows beyond the new count are dropped. The first piece is always marked as a line start
        // and every other piece as a continuation.
        for (int i = 0; i < pieces.size(); ++i) {
            std::unique_ptr<TLineProp> prop;
            if (i < static_cast<int>(props.size()))
                prop = std::move(props[static_cast<size_t>(i)]);
            if (i > 0 && !prop)
                prop = std::make_unique<TLineProp>();
            if (prop)
                prop->WrapContinuation = i > 0;
            out.push_back({pieces[i], std::move(prop)});
        }
        k = e + 1;
    }
    const int oldCount = last - first + 1;
    const int delta = static_cast<int>(out.size()) - oldCount;
    lines.RawReplace(first, oldCount, std::move(out));
    if (keep) {
        if (keepStart >= 0) {
            int y = first + keepStart;
            const int lastPiece = y + keepPieces - 1;
            int offset = keepOffset;
            // An offset equal to a row's length moves on to the next row's start, except on the
            // last piece. For example, with pieces "the " and "fox", offset 4 lands at column 0 of
            // the second row.
            for (; y < lastPiece; ++y) {
                const int len = static_cast<int>(lines.Get(y).size());
                if (offset < len)
                    break;
                offset -= len;
            }
            *keep = QPoint(offset, y);
        } else if (keep->y() > last) {
            keep->ry() += delta;
        }
    }
    if (caretInside) {
        const QPoint p = FromRecordPos(caretRecord.x(), caretRecord.y());
        caretX_ = p.x();
        caretY_ = p.y();
    }
    if (delta != 0) {
        if (caretY_ > last && !caretInside)
            caretY_ += delta;
        for (int& b : bookmarks_)
            if (b > last)
                b += delta;
    }
    return delta;
}

// Rebuilds text from up to two rows above the edited one, pulling in following rows only while the
// rest fits. It stops once a cut falls exactly on an old row's start after the edited row, since
// the rows from there would come out the same. Only the rows before that point are replaced.
int TAdvCustomMemo::reWrapRow(int first, int last, int edited, QPoint* keep) {
    TAdvMemoStrings& lines = Lines();
    const int width = WrapWidth();
    // The rows before the edited one are cut as before, except that the one or two just above
    // it may now take words from it.
    const int start = std::max(first, edited - 2);
    QString buf;
    std::vector<qsizetype> rowStart;
    int next = start;
    auto append = [&] {
        rowStart.push_back(buf.size());
        buf += lines.Get(next);
        ++next;
    };
    while (next <= edited)
        append();
    QStringList pieces;
    qsizetype pos = 0;
    int aligned = -1; // first old row that starts where a new one does after the edit
    // Row starts are checked for alignment only after the edited row. Rows up to it are always
    // replaced.
    size_t probe = static_cast<size_t>(edited - start + 1);
    for (;;) {
        while (next <= last && fitsWidth(QStringView(buf).mid(pos), width))
            append();
        // When everything left fits one row, it becomes the last piece and no old row after it is
        // kept.
        if (fitsWidth(QStringView(buf).mid(pos), width)) {
            pieces << buf.mid(pos);
            break;
        }
        const qsizetype used = wrapPiece(buf, pos, width);
        pieces << buf.mid(pos, used);
        pos += used;
        // Skips old row starts already passed. An exact match means the old rows from probe on
        // begin where the next new row would.
        while (probe < rowStart.size() && rowStart[probe] < pos)
            ++probe;
        if (probe < rowStart.size() && rowStart[probe] == pos) {
            // From here on the old rows are what cutting would give again.
            aligned = start + static_cast<int>(probe);
            break;
        }
    }
    const int end = aligned >= 0 ? aligned - 1 : last;
    const int oldCount = end - start + 1;
    const int newCount = static_cast<int>(pieces.size());
    const int delta = newCount - oldCount;

    // Where a position on the replaced rows lands among the new ones.
    auto map = [&](QPoint p) {
        // With an aligned row, an offset that runs past all the new pieces gives row start +
        // newCount. That is exactly where the kept aligned row lands after the replacement.
        qsizetype offset = rowStart[static_cast<size_t>(p.y() - start)] + p.x();
        int y = 0;
        for (; y < newCount; ++y) {
            const qsizetype len = pieces[y].size();
            const bool lastRow = y == newCount - 1 && aligned < 0;
            if (offset < len || lastRow)
                break;
            offset -= len;
        }
        return QPoint(static_cast<int>(offset), start + y);
    };
    QPoint keepAt, caretAt;
    const bool keepInside = keep && keep->y() >= start && keep->y() <= end;
    const bool caretInside = caretY_ >= start && caretY_ <= end;
    if (keepInside)
        keepAt = map(*keep);
    if (caretInside)
        caretAt = map(QPoint(caretX_, caretY_));

    std::vector<TAdvMemoStrings::Line> out;
    out.reserve(static_cast<size_t>(newCount));
    for (int i = 0; i < newCount; ++i) {
        std::unique_ptr<TLineProp> prop;
        if (i < oldCount)
            prop = lines.TakeProp(start + i);
        if (i > 0 && !prop)
            prop = std::make_unique<TLineProp>();
        // The first replaced row keeps its own continuation flag, because start may sit inside a
        // wrapped line rather than begin it.
        if (prop && i > 0)
            prop->WrapContinuation = true;
        out.push_back({pieces[i], std::move(prop)});
    }
    lines.RawReplace(start, oldCount, std::move(out));
    if (keep) {
        if (keepInside)
            *keep = keepAt;
        else if (keep->y() > end)
            keep->ry() += delta;
    }
    if (caretInside) {
        caretX_ = caretAt.x();
        caretY_ = caretAt.y();
    } else if (caretY_ > end) {
        caretY_ += delta;
    }
    if (delta != 0)
        for (int& b : bookmarks_)
            if (b > end)
                b += delta;
    return delta;
}

// Recuts every line. Bookmarks are turned into logical line numbers first and back into each
// line's first row after. The caret comes through keep, and the selection collapses onto it.
void TAdvCustomMemo::reWrapAll() {
    if (WrapWidth() <= 0 || Lines().Count() == 0)
        return;
    QPoint keep(caretX_, std::min(caretY_, Lines().Count() - 1));
    // Bookmarks stay on their lines.
    for (int& b : bookmarks_)
        b = Lines().LineOfRow(b);
    {
        Mute mute(this);
        Lines().BeginUpdate();
        reWrapLines(0, Lines().Count() - 1, &keep);
        Lines().EndUpdate();
    }
    for (int& b : bookmarks_)
        b = b < 0 ? b : Lines().FirstRowOfLine(b);
    caretX_ = keep.x();
    caretY_ = keep.y();
    selStartX_ = selEndX_ = caretX_;
    selStartY_ = selEndY_ = caretY_;
    lastSelPos_ = keep;
    UpdateScrollBars();
}

// Joins every continuation row onto the row before it, in one pass that rebuilds the store. The
// caret's column gains the length already joined. For example, rows "the " and "fox" with the
// caret at (1,1) give (5,0).
void TAdvCustomMemo::unwrapAll() {
    TAdvMemoStrings& lines = Lines();
    std::vector<TAdvMemoStrings::Line> out;
    out.reserve(static_cast<size_t>(lines.Count()));
    QPoint caret(caretX_, caretY_);
    // Bookmarks stay on their lines, whose index is their row once whole.
    for (int& b : bookmarks_)
        b = lines.LineOfRow(b);
    for (int k = 0; k < lines.Count(); ++k) {
        TAdvMemoStrings::Line line = lines.TakeLine(k);
        // A continuation flag on the very first row has nothing to join to, so that row stays a
        // line and the flag is cleared.
        if (line.prop && line.prop->WrapContinuation && !out.empty()) {
            if (caretY_ == k)
                caret = QPoint(static_cast<int>(out.back().text.size()) + caretX_,
                               static_cast<int>(out.size()) - 1);
            out.back().text += line.text;
            continue;
        }
        if (caretY_ == k)
            caret = QPoint(caretX_, static_cast<int>(out.size()));
        if (line.prop)
            line.prop->WrapContinuation = false;
        out.push_back(std::move(line));
    }
    lines.RawAssign(std::move(out));
    caretX_ = caret.x();
    // The selection collapses onto the caret; callers that need it restore it themselves.
    caretY_ = std::min(caret.y(), std::max(0, lines.Count() - 1));
    selStartX_ = selEndX_ = caretX_;
    selStartY_ = selEndY_ = caretY_;
    lastSelPos_ = QPoint(caretX_, caretY_);
}

void TAdvCustomMemo::ReWrap() {
    if (WrapWidth() <= 0) {
        // Too narrow to wrap: the lines are whole again rather than cut at the old width, where
        // editing would take the row ends for line ends.
        if (wordWrap_ != TWordWrapStyle::wwNone) {
            // Taken as record positions before unwrapping. Once lines are whole, record and row
            // coordinates match, so they can be stored back directly.
            const QPoint from = ToRecordPos(selStartX_, selStartY_), to = ToRecordPos(selEndX_, selEndY_);
            unwrapAll();
            selStartX_ = from.x(), selStartY_ = from.y(), selEndX_ = to.x(), selEndY_ = to.y();
            maxLineLength_ = Lines().MaxLength();
            UpdateScrollBars();
            Invalidate();
        }
        return;
    }
    reWrapAll();
    Invalidate();
}

void TAdvCustomMemo::SetWordWrap(TWordWrapStyle style) {
    if (style == wordWrap_)
        return;
    // The old wrapping is undone first, so the new style cuts whole lines. For wwNone, reWrapAll
    // returns at once because WrapWidth gives 0.
    if (wordWrap_ != TWordWrapStyle::wwNone)
        unwrapAll();
    wordWrap_ = style;
    reWrapAll();
    maxLineLength_ = Lines().MaxLength();
    UpdateScrollBars();
    Invalidate();
}

void TAdvCustomMemo::SetRightMargin(int margin) {
    if (margin == rightMargin_)
        return;
    rightMargin_ = margin;
    // The margin only affects the rows in right-margin mode; in other modes only the stored value
    // changes.
    if (wordWrap_ == TWordWrapStyle::wwRightMargin)
        ReWrap();
}
