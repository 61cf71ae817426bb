/*
 * Drives the editor's completion list and parameter hints. Open gathers candidates from the
 * styler's entries, table names or one table's fields, and a list handler. Filter narrows them to
 * visible_ by the name after the kind word and after any dot. ListKey handles keys while the list
 * is open, and Accept replaces either the word at the caret or the text typed since the remembered
 * member position. Hints walk left from the caret to the opening character, count write delimiters
 * to get the parameter index, and split the matching entry around that parameter.
 */
#include "editor/TMemoCompletion.h"

#include "editor/TAdvCustomMemoStyler.h"

#include <algorithm>

namespace {

// The entry without its kind word.
QString namePart(const QString& entry) {
    // Example: "var Count" gives "Count"; an entry with no space is all name.
    const qsizetype space = entry.indexOf(QLatin1Char(' '));
    return space < 0 ? entry : entry.mid(space + 1);
}

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

TColor TAutoCompletion::KindColor(int kind) const {
    // Kind 0, which every entry added here carries, falls to the default like any unknown kind.
    switch (kind) {
    case 1:
        return ColorVar;
    case 2:
        return ColorProp;
    case 3:
        return ColorEvent;
    case 4:
        return ColorMethod;
    case 5:
        return ColorFunc;
    case 6:
        return ColorProc;
    default:
        return ColorIdentifier;
    }
}

QString TMemoCompletion::caretLine() const {
    const TAdvMemoStrings& lines = memo_.Lines();
    const int y = memo_.CaretY();
    // A caret row outside the lines reads as an empty line.
    return y >= 0 && y < lines.Count() ? lines.Get(y) : QString();
}

TMemoWord TMemoCompletion::caretWord() const {
    return MemoWords::Around(caretLine(), memo_.CaretX(), MemoWords::IsCaretWordDelimiter);
}

QString TMemoCompletion::filterToken() const {
    if (!memberMode_)
        return caretWord().Text.toUpper();
    // The word typed since the member position.
    const QString line = caretLine();
    // Example: on "t.Nam x" with remembered_ 2, the name characters "Nam" are read up to the
    // space, giving "NAM". A line shortened below remembered_ gives an empty token.
    const int from = std::clamp(remembered_, 0, static_cast<int>(line.size()));
    int end = from;
    while (end < line.size() && isNameChar(line[end]))
        ++end;
    return line.mid(from, end - from).toUpper();
}

void TMemoCompletion::addDatabaseEntries(const QString& token) {
    // The token is already upper case; table names are upper-cased for the comparison. Example:
    // "ORDERS.I" matches table Orders and offers each field entry such as "Orders.Id" whose upper
    // case starts with the token.
    const qsizetype dot = token.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        for (const QString& table : tables_)
            if (table.toUpper().startsWith(token))
                candidates_.append({table, 0});
        return;
    }
    // "Table." offers that table's fields as Table.Field, which the member filter cuts at the dot.
    const QString tableToken = token.left(dot);
    if (!FieldsOfTable)
        return;
    for (const QString& table : tables_) {
        if (table.toUpper() != tableToken)
            continue;
        for (const QString& field : FieldsOfTable(table)) {
            const QString entry = table + QLatin1Char('.') + field;
            if (entry.toUpper().startsWith(token))
                candidates_.append({entry, 0});
        }
        // Only the first table with that name supplies fields.
        break;
    }
}

bool TMemoCompletion::Open(bool byTimer) {
    if (!Settings.Active || memo_.ReadOnly())
        return false;
    const TAdvCustomMemoStyler* styler = memo_.SyntaxStyles();
    const bool stylerEntries = styler && memo_.UseStyler() && !styler->AutoCompletion.isEmpty();
    // Database entries make a list too; without them the styler's list must have entries.
    if (!stylerEntries && tables_.isEmpty())
        return false;
    const TMemoWord word = caretWord();
    // Opening by timer needs AutoDisplay and a word at the caret, and always anchors member mode
    // at the caret. Opening by key enters member mode only for a dotted word, anchored where the
    // token left of the caret starts.
    if (byTimer) {
        if (!Settings.AutoDisplay || word.IsEmpty())
            return false;
        memberMode_ = true;
        remembered_ = memo_.CaretX();
    } else {
        memberMode_ = word.Text.contains(QLatin1Char('.'));
        if (memberMode_) {
            const TMemoWord token =
                MemoWords::LeftOf(caretLine(), memo_.CaretX(), MemoWords::IsTokenDelimiter);
            remembered_ = memo_.CaretX() - static_cast<int>(token.Text.size());
        }
    }
    const QString token = word.Text.toUpper();
    bool show = true;
    // The handler sees the upper-cased word and can stop the list by clearing `show`.
    if (OnBeforeAutoCompletion)
        OnBeforeAutoCompletion(&memo_, token, show);
    if (!show)
        return false;
    candidates_.clear();
    if (stylerEntries)
        for (const QString& entry : styler->AutoCompletion)
            if (namePart(entry).toUpper().startsWith(token))
                candidates_.append({entry, 0});
    addDatabaseEntries(token);
    if (OnGetAutoCompletionList)
        OnGetAutoCompletionList(&memo_, token, candidates_);
    if (candidates_.isEmpty())
        return false;
    open_ = true;
    if (OnStartAutoCompletion)
        OnStartAutoCompletion(&memo_);
    // Outside member mode an empty filter keeps every candidate visible; in member mode, what was
    // typed since remembered_ filters them.
    const QString filter = memberMode_ ? filterToken() : QString();
    Filter(filter);
    return true;
}

void TMemoCompletion::Close() {
    open_ = false;
    memberMode_ = false;
}

void TMemoCompletion::SetSelected(int index) {
    // Moving past either end stays on the first or last entry; an empty list selects nothing.
    selected_ = visible_.isEmpty() ? -1 : std::clamp(index, 0, static_cast<int>(visible_.size()) - 1);
}

void TMemoCompletion::Filter(const QString& token) {
    visible_.clear();
    for (const TCompletionEntry& entry : candidates_) {
        QString name = namePart(entry.Text).toUpper();
        // Entries like "Orders.Id" are compared by "ID", the part after the dot, so `token` must
        // be upper case.
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        if (dot >= 0)
            name = name.mid(dot + 1);
        if (name.startsWith(token))
            visible_.append(entry);
    }
    selected_ = visible_.isEmpty() ? -1 : 0;
}

TMemoCompletion::TListAction TMemoCompletion::ListKey(int key, const QString& text, TShiftState shift) {
    const bool readOnly = memo_.ReadOnly();
    auto refilter = [this] {
        Filter(filterToken());
        return TListAction::Refiltered;
    };
    switch (key) {
    case vk::Back:
        if (!readOnly)
            memo_.Backspace();
        // In member mode, erasing the dot ends the list.
        if (memberMode_ && !caretWord().Text.contains(QLatin1Char('.'))) {
            Close();
            return TListAction::Closed;
        }
        return refilter();
    case vk::Tab:
    case vk::Escape:
        Close();
        return TListAction::Closed;
    case vk::Return:
        Accept();
        return TListAction::Accepted;
    case vk::Delete:
        if (!readOnly)
            memo_.DeleteChar();
        return TListAction::None;
    case 16:
    case 17:
    case 18:
    case vk::Prior:
    case vk::Next:
    case vk::End:
    case vk::Home:
    case vk::Left:
    case vk::Right:
        return TListAction::None;
    case vk::Up:
    case vk::Down: {
        const int step = key == vk::Up ? -1 : 1;
        SetSelected(selected_ + step);
        return TListAction::Navigated;
    }
    default:
        break;
    }
    (void)shift;
    // Typed characters by what they type, not by key code: the case the user typed stays.
    if (text == QLatin1String(" ")) {
        Accept();
        return TListAction::Accepted;
    }
    if (text.size() == 1 && isNameChar(text[0])) {
        if (!readOnly)
            memo_.InsertChar(text[0]);
        return refilter();
    }
    if (OnCancelAutoCompletion)
        OnCancelAutoCompletion(&memo_);
    Close();
    return TListAction::Cancelled;
}

bool TMemoCompletion::Accept(bool byMouse) {
    parensAdded_ = false;
    // parensAdded_ was cleared above, so a failed accept leaves it false.
    if (selected_ < 0 || selected_ >= visible_.size()) {
        Close();
        return false;
    }
    const QString item = visible_[selected_].Text;
    QString text = item;
    bool parens = false;
    if (OnInsertAutoCompletionEntry)
        OnInsertAutoCompletionEntry(&memo_, text);
    // Only an entry the handler left unchanged is trimmed. Example: "func Max(a, b)" becomes
    // "Max", plus "()" when accepted by key.
    if (text == item) {
        const QString name = namePart(item);
        qsizetype cut = name.size();
        for (QChar stop : {QLatin1Char(' '), QLatin1Char('('), QLatin1Char(';')}) {
            const qsizetype at = name.indexOf(stop);
            if (at >= 0)
                cut = std::min(cut, at);
        }
        text = name.left(cut);
        if (!byMouse && name.contains(QLatin1Char('('))) {
            text += QLatin1String("()");
            parens = true;
        }
    }
    const QString line = caretLine();
    const int y = memo_.CaretY();
    const int caret = std::min(memo_.CaretX(), static_cast<int>(line.size()));
    int start, end;
    // The replaced range is the word around the caret, bounded by spaces and, for key accepts,
    // parentheses.
    if (!memberMode_ || text.contains(QLatin1Char('.'))) {
        auto bound = [byMouse](QChar c) {
            return c == QLatin1Char(' ') || (!byMouse && (c == QLatin1Char('(') || c == QLatin1Char(')')));
        };
        const TMemoWord word = MemoWords::Around(line, caret, bound);
        start = word.Start;
        end = word.End;
    } else {
        // What was typed since the member position; never beyond the caret, so that nothing
        // after it is overwritten.
        start = std::clamp(remembered_, 0, caret);
        end = caret;
    }
    // OnAutoCompletion sees the caret and selection already on the range to be replaced.
    memo_.CaretTo(start, y);
    memo_.SetSelection(start, y, end, y);
    if (OnAutoCompletion)
        OnAutoCompletion(&memo_);
    memo_.InsertText(text);
    if (parens) {
        // With parentheses added, the caret steps back between them.
        memo_.SetCaretX(memo_.CaretX() - 1);
        memo_.ResetSelection();
    }
    Close();
    parensAdded_ = parens;
    return parens;
}

// ---------------------------------------------------------------- parameter hints

bool TMemoCompletion::HintContext(const QString& line, int caretX, const THintParameter& chars, QString& name,
                                  int& index) {
    // Only the first character of each hint string counts; an empty one gives a null character
    // that matches nothing.
    const QChar start = chars.HintCharStart.isEmpty() ? QChar() : chars.HintCharStart[0];
    const QChar end = chars.HintCharEnd.isEmpty() ? QChar() : chars.HintCharEnd[0];
    const QChar write = chars.HintCharWriteDelimiter.isEmpty() ? QChar() : chars.HintCharWriteDelimiter[0];
    index = 0;
    int spaces = 0;
    // Example: "Max(a, b" with caret 8: 'b' and a space are passed, ',' makes index 1, and '(' at
    // 3 stops the walk, giving name "Max". More than four spaces in a row, or a closing character,
    // means no call is open.
    int i = std::min(caretX, static_cast<int>(line.size())) - 1;
    // The walk ends at the start of the line: nothing before it belongs to this call.
    for (; i >= 0; --i) {
        const QChar c = line[i];
        if (c == QLatin1Char(' ')) {
            if (++spaces > 4)
                return false;
            continue;
        }
        spaces = 0;
        if (!write.isNull() && c == write)
            ++index;
        else if (!end.isNull() && c == end)
            return false;
        else if (!start.isNull() && c == start)
            break;
    }
    if (i < 0)
        return false;
    int from = i;
    // The name runs back to a space, an opening or closing character, or the line start.
    while (from > 0 && line[from - 1] != QLatin1Char(' ') && line[from - 1] != start && line[from - 1] != end)
        --from;
    name = line.mid(from, i - from).trimmed();
    return !name.isEmpty();
}

bool TMemoCompletion::SplitHint(const QString& entry, int index, const THintParameter& chars,
                                TParamHint& hint) {
    // Only the text between the first opening character and the next closing one is split.
    QString text = entry;
    if (!chars.HintCharStart.isEmpty()) {
        const qsizetype open = text.indexOf(chars.HintCharStart[0]);
        if (open >= 0)
            text = text.mid(open + 1);
    }
    if (!chars.HintCharEnd.isEmpty()) {
        const qsizetype close = text.indexOf(chars.HintCharEnd[0]);
        if (close >= 0)
            text.truncate(close);
    }
    auto isDelimiter = [&chars](QChar c) {
        return chars.HintCharWriteDelimiter.contains(c) || chars.HintCharDelimiter.contains(c);
    };
    // Part boundaries: [starts[k], ends[k]) is part k; a delimiter ends every part but the last.
    int part = 0, partStart = 0;
    // Example: "a, b" with index 1: the ',' at 1 closes part 0, and the end closes part 1, giving
    // Before "a,", Current " b" and After empty.
    for (int i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDelimiter(text[i]))
            continue;
        if (part == index) {
            hint.Before = text.left(partStart);
            hint.Current = text.mid(partStart, i - partStart);
            hint.After = text.mid(i);
            hint.BoldCurrent = !hint.Current.isEmpty();
            return true;
        }
        ++part;
        partStart = i + 1;
    }
    // An index past the last part (one comma too many): no hint.
    return false;
}

bool TMemoCompletion::HintAtCaret(TParamHint& hint) const {
    const TAdvCustomMemoStyler* styler = memo_.SyntaxStyles();
    if (!styler)
        return false;
    const THintParameter& chars = styler->HintParameter;
    // Nothing to show without parameter entries or a handler: the line is not read at all (it may
    // be a megabyte long, and this runs after every key).
    if (chars.Parameters.isEmpty() && !OnGetParameterHint)
        return false;
    const bool caseSensitive = memo_.CaseSensitive();
    // Case-insensitive matching compares upper-cased line and entries, but a matched parameter is
    // used as written.
    const QString line = caseSensitive ? caretLine() : caretLine().toUpper();
    QString name;
    int index = 0;
    if (!HintContext(line, memo_.CaretX(), chars, name, index))
        return false;
    QString entry;
    bool handled = false;
    // A handler that sets `handled` supplies the entry; otherwise the first parameter starting
    // with the name is used.
    if (OnGetParameterHint)
        OnGetParameterHint(&memo_, name, entry, handled);
    if (!handled) {
        entry.clear();
        for (const QString& p : chars.Parameters)
            if ((caseSensitive ? p : p.toUpper()).startsWith(name)) {
                entry = p;
                break;
            }
    }
    if (entry.isEmpty())
        return false;
    return SplitHint(entry, index, chars, hint);
}
