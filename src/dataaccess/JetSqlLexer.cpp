/*
 * Splits query text into tokens and turns source offsets into line and column positions for syntax
 * errors. Tokenize scans left to right, skips whitespace, and picks a token kind from the first
 * character: words, decimal or &H numbers, quoted text, bracketed names, #dates#, named or `?`
 * parameters, and one- or two-character symbols. The returned list always ends with an End token.
 * throwAt and ThrowSyntaxError both use LineColumn to report a 1-based position.
 */
#include "JetSqlLexer.h"

#include "JetSql.h"

namespace JetSql {

namespace {

bool isWordStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark();
}
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isHex(QChar c) {
    return isDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The message quotes at most 30 characters starting at pos, so a long unterminated literal is cut
// short in the text.
[[noreturn]] void throwAt(QStringView source, int pos, int len, const char* what) {
    int line, column;
    LineColumn(source, pos, line, column);
    QString near = source.mid(pos, qMin(len, 30)).toString();
    throw JetSqlError(ErrorKind::Syntax,
                      QStringLiteral("%1 near '%2' (line %3, column %4)")
                          .arg(QLatin1StringView(what), near)
                          .arg(line)
                          .arg(column),
                      line, column);
}

} // namespace

void LineColumn(QStringView source, int pos, int& line, int& column) {
    line = 1;
    int lineStart = 0;
    pos = qBound(0, pos, int(source.size()));
    for (int i = 0; i < pos; ++i) {
        if (source[i] == QLatin1Char('\n')) {
            ++line;
            lineStart = i + 1;
        }
    }
    column = pos - lineStart + 1;
}

void ThrowSyntaxError(QStringView source, const Token& token) {
    int line, column;
    LineColumn(source, token.pos, line, column);
    // An End token has no text to quote, so it is reported as an incomplete statement instead.
    if (token.kind == TokenKind::End) {
        throw JetSqlError(ErrorKind::Syntax,
                          QStringLiteral("Syntax error in query: incomplete statement (line %1, column %2)")
                              .arg(line)
                              .arg(column),
                          line, column);
    }
    throwAt(source, token.pos, token.len, "Syntax error in query");
}

std::vector<Token> Tokenize(QStringView src) {
    std::vector<Token> out;
    out.reserve(src.size() / 4 + 4);
    const int n = int(src.size());
    int i = 0;
    while (true) {
        while (i < n && src[i].isSpace())
            ++i;
        Token t;
        t.pos = i;
        // The End token sits at n, after any trailing whitespace, and is always the last element
        // of the list.
        if (i >= n) {
            t.kind = TokenKind::End;
            out.push_back(t);
            return out;
        }
        const QChar c = src[i];
        if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(src[j]))
                ++j;
            t.kind = TokenKind::Word;
            t.value = src.mid(i, j - i);
            i = j;
        } else if (isDigit(c) || (c == QLatin1Char('.') && i + 1 < n && isDigit(src[i + 1]))) {
            int j = i;
            while (j < n && isDigit(src[j]))
                ++j;
            if (j < n && src[j] == QLatin1Char('.')) {
                ++j;
                while (j < n && isDigit(src[j]))
                    ++j;
            }
            // The exponent is taken only when digits follow it. For "1e", k is 2, which equals n,
            // so the number stays "1" and "e" becomes a separate Word.
            if (j < n && (src[j] == QLatin1Char('e') || src[j] == QLatin1Char('E'))) {
                int k = j + 1;
                if (k < n && (src[k] == QLatin1Char('+') || src[k] == QLatin1Char('-')))
                    ++k;
                if (k < n && isDigit(src[k])) {
                    j = k;
                    while (j < n && isDigit(src[j]))
                        ++j;
                }
            }
            t.kind = TokenKind::Number;
            t.value = src.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('&') && i + 1 < n &&
                   (src[i + 1] == QLatin1Char('H') || src[i + 1] == QLatin1Char('h')) && i + 2 < n &&
                   isHex(src[i + 2])) {
            // &H1F hexadecimal literal
            int j = i + 2;
            while (j < n && isHex(src[j]))
                ++j;
            t.kind = TokenKind::Number;
            // The value keeps the "&H" prefix.
            t.value = src.mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (true) {
                if (j >= n)
                    throwAt(src, i, n - i, "Unterminated text in query");
                if (src[j] == c) {
                    if (j + 1 < n && src[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            t.kind = TokenKind::String;
            t.quote = c;
            t.value = src.mid(i + 1, j - i - 1);
            i = j + 1;
        } else if (c == QLatin1Char('[')) {
            int j = i + 1;
            // Brackets do not nest: a second '[' stops the scan, and it is then reported as
            // unterminated.
            while (j < n && src[j] != QLatin1Char(']') && src[j] != QLatin1Char('['))
                ++j;
            if (j >= n || src[j] != QLatin1Char(']'))
                throwAt(src, i, j - i, "Unterminated name in brackets in query");
            t.kind = TokenKind::Bracketed;
            t.value = src.mid(i + 1, j - i - 1);
            i = j + 1;
        } else if (c == QLatin1Char('#')) {
            int j = i + 1;
            // A date literal must close on the same line, because a newline stops the scan.
            while (j < n && src[j] != QLatin1Char('#') && src[j] != QLatin1Char('\n'))
                ++j;
            if (j >= n || src[j] != QLatin1Char('#'))
                throwAt(src, i, j - i, "Unterminated date in query");
            t.kind = TokenKind::Date;
            t.value = src.mid(i + 1, j - i - 1);
            i = j + 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && isWordStart(src[i + 1])) {
            int j = i + 2;
            while (j < n && isWordChar(src[j]))
                ++j;
            t.kind = TokenKind::Param;
            t.value = src.mid(i + 1, j - i - 1);
            i = j;
        } else if (c == QLatin1Char('?')) {
            t.kind = TokenKind::Param;
            // A "?" parameter gets an empty value positioned at the question mark.
            t.value = src.mid(i, 0);
            ++i;
        } else {
            int len = 0;
            if (i + 1 < n) {
                const QChar d = src[i + 1];
                // The two-character operators <>, <= and >= are checked before the single
                // characters, so "<=" is one token rather than "<" followed by "=".
                if ((c == QLatin1Char('<') && (d == QLatin1Char('>') || d == QLatin1Char('='))) ||
                    (c == QLatin1Char('>') && d == QLatin1Char('=')))
                    len = 2;
            }
            if (len == 0) {
                static const QLatin1StringView singles("()=<>+-*/\\^&,.;!");
                if (!singles.contains(c))
                    throwAt(src, i, 1, "Syntax error in query");
                len = 1;
            }
            t.kind = TokenKind::Symbol;
            t.value = src.mid(i, len);
            i += len;
        }
        // len covers the whole lexeme, including quotes, brackets or '#', so that ThrowSyntaxError
        // can quote it.
        t.len = i - t.pos;
        out.push_back(t);
    }
}

} // namespace JetSql
