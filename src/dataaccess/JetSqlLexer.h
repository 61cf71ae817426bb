#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace JetSql {

enum class TokenKind {
    End,
    Word,      // bare name or keyword
    Bracketed, // [name with spaces]
    Number,
    String, // 'text' or "text"; value excludes the quotes, doubled quotes still doubled
    Date,   // #...#; value excludes the hashes
    Param,  // :name (value is the name) or ? (empty value)
    Symbol, // operators and punctuation; value is the symbol text
};

struct Token {
    TokenKind kind = TokenKind::End;
    int pos = 0; // offset of the first character in the source
    int len = 0; // length in the source
    QStringView value;
    QChar quote; // for strings: the quote character

    bool isSymbol(char c) const {
        return kind == TokenKind::Symbol && value.size() == 1 && value[0] == QLatin1Char(c);
    }
    bool isSymbol(const char* s) const { return kind == TokenKind::Symbol && value == QLatin1StringView(s); }
    // Keyword test: a bare word equal to `kw` (upper-case ASCII) ignoring case.
    bool is(const char* kw) const {
        return kind == TokenKind::Word && value.compare(QLatin1StringView(kw), Qt::CaseInsensitive) == 0;
    }
};

// Splits the whole statement into tokens, the last one End. Throws JetSqlError on a string,
// bracket or date that is not closed and on a character that belongs to no token.
std::vector<Token> Tokenize(QStringView source);

// Line and column (1-based) of an offset.
void LineColumn(QStringView source, int pos, int& line, int& column);

// Throws the syntax error for the token at `pos`: "Syntax error in query near '...' (line L, column C)".
[[noreturn]] void ThrowSyntaxError(QStringView source, const Token& token);

} // namespace JetSql
