/*
 * Stores undo records newest first and replays them into the editor. Add drops any undone records,
 * lets the newest record absorb the new one when they belong together, else inserts it at the
 * front and trims the oldest past the limit. Undo and Redo run a record inside TReplayGuard, which
 * switches off auto indent, smart tabs and overwrite and sets the performing flag so Add ignores
 * the records the replay itself produces. The caret is put at the record's after or before
 * position around each replay, and records act only through the editor's editing calls.
 */
#include "editor/TAdvUndoList.h"

#include "editor/TAdvCustomMemo.h"
#include "editor/TMemoDocumentOwner.h"

namespace {

// Replays run with the settings that would reshape the recorded text switched off.
class TReplayGuard {
public:
    // Saves the three settings before switching them off; the destructor puts them back when the
    // replay's scope ends.
    TReplayGuard(TAdvCustomMemo* memo, bool& performing) : memo_(memo), performing_(performing) {
        autoIndent_ = memo->AutoIndent;
        smartTabs_ = memo->SmartTabs;
        overwrite_ = memo->Overwrite();
        memo->AutoIndent = false;
        memo->SmartTabs = false;
        memo->SetOverwrite(false);
        performing_ = true;
    }
    ~TReplayGuard() {
        memo_->SetOverwrite(overwrite_);
        memo_->AutoIndent = autoIndent_;
        memo_->SmartTabs = smartTabs_;
        performing_ = false;
    }

private:
    TAdvCustomMemo* memo_;
    bool& performing_;
    bool autoIndent_;
    bool smartTabs_;
    bool overwrite_;
};

// Record positions count columns within the whole line, so they go through FromRecordPos first and
// stay right however word wrap has cut the lines into rows.
void select(TAdvCustomMemo* m, int fromX, int fromY, int toX, int toY) {
    const QPoint from = m->FromRecordPos(fromX, fromY);
    const QPoint to = m->FromRecordPos(toX, toY);
    m->SetSelection(from.x(), from.y(), to.x(), to.y());
}

} // namespace

void TAdvUndoList::Add(std::unique_ptr<TUndo> record) {
    if (performing_ || !record)
        return;
    // Example: 5 records with position 2 lose their two newest, leaving 3 at position 0, so a new
    // change discards the redo history.
    while (position_ > 0) {
        records_.erase(records_.begin());
        --position_;
    }
    if (!records_.empty() && records_.front()->Merge(record.get())) {
        changed();
        return;
    }
    record->Editor = editor_;
    records_.insert(records_.begin(), std::move(record));
    if (Count() > limit_)
        records_.pop_back();
    changed();
}

void TAdvUndoList::Undo() {
    if (position_ >= Count() || !editor_)
        return;
    TUndo* record = records_[static_cast<size_t>(position_)].get();
    record->Editor = editor_;
    {
        TReplayGuard guard(editor_, performing_);
        // The record's edits start where the change ended, and the caret then returns to where it
        // stood before the change.
        editor_->RecordCaretTo(record->AfterX, record->AfterY);
        record->Undo();
        editor_->RecordCaretTo(record->BeforeX, record->BeforeY);
    }
    ++position_;
    changed();
}

void TAdvUndoList::Redo() {
    if (position_ <= 0 || !editor_)
        return;
    --position_;
    TUndo* record = records_[static_cast<size_t>(position_)].get();
    record->Editor = editor_;
    {
        TReplayGuard guard(editor_, performing_);
        // Spaces the caret left behind since the undo went when it left their line the first time
        // round.
        if (hooks_)
            hooks_->BeforeRedo();
        editor_->RecordCaretTo(record->BeforeX, record->BeforeY);
        record->Redo();
        editor_->RecordCaretTo(record->AfterX, record->AfterY);
    }
    changed();
}

void TAdvUndoList::Clear() {
    records_.clear();
    position_ = 0;
    changed();
}

void TAdvUndoList::SetLimit(int limit) {
    if (limit == limit_)
        return;
    // Example: SetLimit(0) gives 10 and SetLimit(500) gives 100; an unchanged value returns before
    // the list is cleared.
    if (limit <= 0)
        limit = 10;
    limit_ = std::min(limit, 100);
    Clear();
}

void TAdvUndoList::changed() {
    if (hooks_)
        hooks_->UndoChanged();
}

// ---------------------------------------------------------------- records

bool TInsertCharUndo::Merge(TUndo* newer) {
    // Merges only when the newer record starts where this one ended: typing 'a' ending at (4,0),
    // then 'b' starting at (4,0), gives Text "ab" ending at (5,0).
    auto* n = dynamic_cast<TInsertCharUndo*>(newer);
    if (!n || n->BeforeX != AfterX || n->BeforeY != AfterY)
        return false;
    // A record of a caret move alone (Tab in overwrite mode) has no text to replay at its before
    // position: merged, the typing around it would come back in the wrong place.
    if (Text.isEmpty() != n->Text.isEmpty())
        return false;
    if (!Overwritten.isEmpty() || !n->Overwritten.isEmpty()) {
        // Null padding keeps Overwritten aligned index for index with Text: Text "ab" with nothing
        // replaced, plus newer "c" that replaced 'x', gives "\0\0x".
        Overwritten = Overwritten.leftJustified(Text.size(), QChar());
        Overwritten += n->Overwritten.leftJustified(n->Text.size(), QChar());
    }
    Text += n->Text;
    AfterX = n->AfterX;
    AfterY = n->AfterY;
    return true;
}

void TInsertCharUndo::Undo() {
    TAdvCustomMemo* m = Editor;
    // Walks Text backwards, backspacing a character only when it sits before the caret, then
    // re-inserts what it overwrote and steps back over it so the next backspace reaches the
    // previous typed character.
    for (qsizetype i = Text.size() - 1; i >= 0; --i) {
        const QChar c = Text[i];
        if (m->CharBeforeCaret() == c)
            m->Backspace();
        // Bring back what typing in overwrite mode replaced.
        if (i < Overwritten.size() && !Overwritten[i].isNull()) {
            m->InsertChar(Overwritten[i]);
            m->CaretTo(m->CaretX() - 1, m->CaretY());
        }
    }
}

void TInsertCharUndo::Redo() {
    TAdvCustomMemo* m = Editor;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        // A CR in Text stands for a line break; overwrite is switched on only for characters that
        // replaced one and off again right after.
        if (c == QLatin1Char('\r')) {
            m->NewLine();
        } else {
            const bool overwrite = i < Overwritten.size() && !Overwritten[i].isNull();
            m->SetOverwrite(overwrite);
            m->InsertChar(c);
            m->SetOverwrite(false);
        }
    }
}

bool TDeleteCharUndo::Merge(TUndo* newer) {
    auto* n = dynamic_cast<TDeleteCharUndo*>(newer);
    if (!n || n->IsBackspace != IsBackspace || n->BeforeX != AfterX || n->BeforeY != AfterY)
        return false;
    // Newer deletions go in front: backspacing "abc" from its end merges "c", "b", "a" into "abc",
    // while deleting it forward merges "a", "b", "c" into "cba".
    Text = n->Text + Text;
    AfterX = n->AfterX;
    AfterY = n->AfterY;
    return true;
}

void TDeleteCharUndo::Undo() {
    TAdvCustomMemo* m = Editor;
    // For forward deletes the caret goes back to the before position for each character, so each
    // insert lands ahead of the ones already restored: "cba" rebuilds as "c", "bc", "abc".
    for (const QChar c : std::as_const(Text)) {
        if (!IsBackspace)
            m->RecordCaretTo(BeforeX, BeforeY);
        if (c == QLatin1Char('\r'))
            m->NewLine();
        else
            m->InsertChar(c);
    }
}

void TDeleteCharUndo::Redo() {
    TAdvCustomMemo* m = Editor;
    // Text holds the characters newest first.
    for (qsizetype i = Text.size() - 1; i >= 0; --i) {
        if (IsBackspace) {
            m->Backspace();
            continue;
        }
        // A space deleted from the padding behind the text went with the padding when the caret
        // left the line; deleting here again would take the line break instead.
        const TAdvMemoStrings& lines = m->Lines();
        const int y = m->CaretY();
        if (Text[i] == QLatin1Char(' ') && y < lines.Count() && m->CaretX() >= lines.Get(y).size() &&
            !lines.IsContinuation(y + 1))
            continue;
        m->DeleteChar();
    }
}

void TDeleteLineUndo::Undo() {
    TAdvCustomMemo* m = Editor;
    m->ResetSelection();
    // A removed last line (AfterY < BeforeY) goes back after the end of the line above with a
    // break before it; any other removed line goes back with its break after it.
    if (Emptied) {
        m->InsertText(Text);
    } else if (WrapColumn >= 0) {
        m->RecordCaretTo(WrapColumn, BeforeY);
        m->ResetSelection();
        m->InsertText(Text);
    } else if (AfterY < BeforeY) {
        // The last line went: put it back below its upper neighbour, where it was.
        const int row = m->FromRecordPos(0, AfterY).y();
        m->RecordCaretTo(static_cast<int>(m->LogicalText(row).size()), AfterY);
        m->ResetSelection();
        m->InsertText(QStringLiteral("\r\n") + Text);
    } else {
        m->InsertText(Text + QStringLiteral("\r\n"));
    }
}

void TDeleteLineUndo::Redo() {
    // Removes the recorded text by its place in the text rather than by rows, which spaces left
    // behind the caret may have cut differently since.
    TAdvCustomMemo* m = Editor;
    // A recorded line that no longer exists leaves the text unchanged; otherwise the selection
    // takes the line with the break after it, or the break before it for the last line.
    const int row = m->FromRecordPos(0, BeforeY).y();
    if (row < 0 || row >= m->Lines().Count())
        return;
    const int length = static_cast<int>(m->LogicalText(row).size());
    if (WrapColumn >= 0) {
        select(m, WrapColumn, BeforeY, WrapColumn + static_cast<int>(Text.size()), BeforeY);
    } else if (Emptied) {
        select(m, 0, BeforeY, length, BeforeY);
    } else if (m->FromRecordPos(0, BeforeY + 1).y() < m->Lines().Count()) {
        select(m, 0, BeforeY, 0, BeforeY + 1);
    } else if (BeforeY > 0) {
        const int above = m->FromRecordPos(0, BeforeY - 1).y();
        select(m, static_cast<int>(m->LogicalText(above).size()), BeforeY - 1, length, BeforeY);
    } else {
        return;
    }
    m->ClearSelection();
}

void TDeleteBufUndo::Undo() {
    TAdvCustomMemo* m = Editor;
    m->ResetSelection();
    // The caret stands at the record's after position here, set by the list before Undo; the
    // original selection is restored afterwards.
    m->InsertText(Text);
    m->TakeFocus();
    select(m, SelFromX, SelFromY, SelToX, SelToY);
}

void TDeleteBufUndo::Redo() {
    TAdvCustomMemo* m = Editor;
    select(m, SelFromX, SelFromY, SelToX, SelToY);
    m->ClearSelection();
}

void TPasteUndo::Undo() {
    TAdvCustomMemo* m = Editor;
    select(m, BeforeX, BeforeY, AfterX, AfterY);
    m->ClearSelection();
}

void TPasteUndo::Redo() {
    TAdvCustomMemo* m = Editor;
    m->ResetSelection();
    m->InsertText(Text);
}

void TCorrectUndo::Undo() {
    TAdvMemoStrings& lines = Editor->Lines();
    if (Line < 0 || Line >= lines.Count())
        return;
    // Keeps the current text before Put so the next call swaps it back, which is why Redo simply
    // calls Undo.
    const QString current = lines.Get(Line);
    lines.Put(Line, Text);
    Text = current;
}
