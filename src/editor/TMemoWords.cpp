/*
 * Finds a word in one line by scanning outward from a column until a delimiter predicate stops the
 * scan, and trims trailing spaces. Two fixed delimiter sets are given, and the token set includes
 * every caret-word delimiter.
 */
#include "editor/TMemoWords.h"

#include <algorithm>

namespace MemoWords {

TMemoWord Around(const QString& line, int column, const Delimiter& isDelimiter) {
    const int n = static_cast<int>(line.size());
    // A column outside the line is pulled into [0, n]: -3 scans from 0, and 99 on a 5-character
    // line scans from 5.
    column = std::clamp(column, 0, n);
    int start = column, end = column;
    while (start > 0 && !isDelimiter(line[start - 1]))
        --start;
    // When the column sits on a delimiter that also has a delimiter before it, start equals end
    // and the word is empty.
    while (end < n && !isDelimiter(line[end]))
        ++end;
    return {start, end, line.mid(start, end - start)};
}

TMemoWord LeftOf(const QString& line, int column, const Delimiter& isDelimiter) {
    const int n = static_cast<int>(line.size());
    column = std::clamp(column, 0, n);
    int start = column;
    while (start > 0 && !isDelimiter(line[start - 1]))
        --start;
    return {start, column, line.mid(start, column - start)};
}

bool IsCaretWordDelimiter(QChar c) {
    switch (c.unicode()) {
    case ' ':
    case '"':
    case '\'':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

bool IsTokenDelimiter(QChar c) {
    switch (c.unicode()) {
    case ',':
    case '.':
    case ':':
    case ';':
    case '=':
    case '[':
    case ']':
        return true;
    default:
        return IsCaretWordDelimiter(c);
    }
}

QString RightTrimmed(const QString& line) {
    qsizetype n = line.size();
    while (n > 0 && line[n - 1] == QLatin1Char(' '))
        --n;
    // Returns the input itself when nothing was trimmed; a line of spaces only becomes empty.
    return n == line.size() ? line : line.left(n);
}

} // namespace MemoWords
