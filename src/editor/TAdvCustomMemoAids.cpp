// Hit testing, words and the typing aids (checker, auto-correct) of TAdvCustomMemo.
#include "editor/TAdvCustomMemo.h"

#include "editor/TMemoCells.h"

#include <algorithm>

// ---------------------------------------------------------------- checker

void TAdvMemoChecker::CheckLine(int line) {
    if (!Memo)
        return;
    if (TLineProp* p = Memo->Lines().Prop(line)) {
        p->ErrorStarts.clear();
        p->ErrorLengths.clear();
    }
}

void TAdvMemoChecker::CheckAll() {
    if (Memo)
        for (int i = 0; i < Memo->Lines().Count(); ++i)
            CheckLine(i);
}

void TAdvMemoChecker::CorrectAll() {
    if (Memo)
        for (int i = 0; i < Memo->Lines().Count(); ++i)
            CorrectLine(i);
}

void TAdvMemoChecker::AddUndo(int line, const QString& previousText) {
    if (Memo)
        Memo->UndoList().Add(std::make_unique<TCorrectUndo>(Memo->CaretX(), Memo->CaretY(), Memo->CaretX(),
                                                            Memo->CaretY(), previousText, line));
}

void TAdvCustomMemo::SetMemoChecker(TAdvMemoChecker* checker) {
    if (checker_ && checker_->Memo == this)
        checker_->Memo = nullptr;
    checker_ = checker;
    if (checker_)
        checker_->Memo = this;
}

// ---------------------------------------------------------------- hit test and words

QPoint TAdvCustomMemo::CellToPos(int column, int row) const {
    const TAdvMemoStrings& lines = Lines();
    const int y = std::clamp(topLine_ + std::max(0, row), 0, std::max(0, lines.Count() - 1));
    // Cells to text: the character that covers the cell, past the end the blank cells.
    int x = PosOfColumn(leftColumn_ + std::max(0, column), y);
    const int len = static_cast<int>(lineAt(y).size());
    // The end of a row that continues is the start of the next one: nothing lies past it.
    if ((lines.IsContinuation(y + 1) || !AutoExpand) && x > len)
        x = len;
    return QPoint(x, y);
}

int TAdvCustomMemo::plainPrefixOf(const QString& line) const {
    // The held copy shares the row's text: while it is held, the same data pointer means the same
    // text (an edit of the row makes a new one).
    if (cellsLine_.constData() != line.constData() || cellsLine_.size() != line.size()) {
        cellsLine_ = line;
        cellsPlain_ = MemoCells::PlainPrefix(line);
    }
    return cellsPlain_;
}

int TAdvCustomMemo::ColumnOfPos(int x, int y) const {
    const QString line = lineAt(y);
    const int plain = plainPrefixOf(line);
    if (plain == line.size() || x < plain)
        return x;
    return MemoCells::ColumnOf(line, x);
}

int TAdvCustomMemo::PosOfColumn(int column, int y, int* startColumn) const {
    const QString line = lineAt(y);
    const int plain = plainPrefixOf(line);
    if (plain == line.size() || column < plain - 1) {
        if (startColumn)
            *startColumn = column;
        return column;
    }
    return MemoCells::IndexAtColumn(line, column, startColumn);
}

TMemoWord TAdvCustomMemo::WordAt(int x, int y) const {
    return MemoWords::Around(lineAt(y), x, [this](QChar c) { return IsDelimiter(c); });
}

// ---------------------------------------------------------------- trigger characters

void TAdvCustomMemo::ProcessTriggerChar(QChar c) {
    TAdvMemoStrings& lines = Lines();
    if (caretY_ < 0 || caretY_ >= lines.Count())
        return;
    const bool enter = c == QLatin1Char('\r');
    const bool blank = c == QLatin1Char('\t') || c == QLatin1Char(' ');
    if (checker_) {
        const int mode = checker_->CheckType;
        const TMemoWord token = MemoWords::LeftOf(lineAt(caretY_), caretX_, MemoWords::IsTokenDelimiter);
        if (enter) {
            if (mode == 1) {
                checker_->CorrectLine(caretY_);
                SetCaretX(static_cast<int>(lineAt(caretY_).size()));
            } else if (mode == 2) {
                checker_->CheckLine(caretY_);
            } else if (mode == 4) {
                checker_->CheckWord(caretY_, caretX_, token.Text);
            }
        } else if (blank && !token.IsEmpty()) {
            if (mode == 3) {
                QString word = token.Text;
                checker_->CorrectWord(caretY_, caretX_, word);
                if (word != token.Text) {
                    const QString previous = lineAt(caretY_);
                    QString line = previous;
                    line.replace(token.Start, token.End - token.Start, word);
                    {
                        Mute mute(this);
                        lines.RawPut(caretY_, line);
                    }
                    SetCaretX(caretX_ + static_cast<int>(word.size() - token.Text.size()));
                    checker_->AddUndo(caretY_, previous);
                }
            } else if (mode == 4) {
                checker_->CheckWord(caretY_, caretX_, token.Text);
            }
        }
    }
    if (!OnWordComplete && !(AutoCorrect.Active && !AutoCorrect.OldValue.isEmpty()))
        return;
    // The word that ends at the caret; with the caret inside a word only its left part is replaced.
    const TMemoWord word =
        MemoWords::LeftOf(lineAt(caretY_), caretX_, [this](QChar ch) { return IsDelimiter(ch); });
    if (word.IsEmpty())
        return;
    QString replacement = word.Text;
    if (AutoCorrect.Active) {
        const qsizetype i = AutoCorrect.OldValue.indexOf(word.Text);
        if (i >= 0 && i < AutoCorrect.NewValue.size())
            replacement = AutoCorrect.NewValue[i];
    }
    if (OnWordComplete)
        OnWordComplete(this, word.Text, replacement);
    if (replacement == word.Text)
        return;
    const QString previous = lineAt(caretY_);
    QString line = previous;
    line.replace(word.Start, word.End - word.Start, replacement);
    {
        Mute mute(this);
        lines.RawPut(caretY_, line);
    }
    const int oldX = caretX_;
    SetCaretX(caretX_ + static_cast<int>(replacement.size() - word.Text.size()));
    // Recorded, so that undoing the typing before it finds the text it left.
    UndoList().Add(std::make_unique<TCorrectUndo>(oldX, caretY_, caretX_, caretY_, previous, caretY_));
    InvalidateRows(caretY_, caretY_);
}
