#pragma once

#include <QChar>
#include <QString>
#include <functional>

// Words around a column of one line, cut at delimiter characters. The column splits the word into
// a left part (the characters before it) and a right part (from it on).
struct TMemoWord {
    int Start = 0; // first column of the word
    int End = 0;   // one past its last column
    QString Text;
    bool IsEmpty() const { return Start == End; }
};

namespace MemoWords {

using Delimiter = std::function<bool(QChar)>;

// The run of non-delimiters around `column`.
TMemoWord Around(const QString& line, int column, const Delimiter& isDelimiter);
// The run of non-delimiters that ends at `column` (the part left of it).
TMemoWord LeftOf(const QString& line, int column, const Delimiter& isDelimiter);

// `line` without the spaces (and only spaces) at its end.
QString RightTrimmed(const QString& line);

// Caret word: space, double quote, single quote, "(" and ")".
bool IsCaretWordDelimiter(QChar c);
// Token: the caret word's delimiters and , . : ; = [ ].
bool IsTokenDelimiter(QChar c);

} // namespace MemoWords
