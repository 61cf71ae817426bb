/*
 * Builds the styler for Access SQL. It sets the file filter, extension and names, and clears every
 * comment marker so no text is coloured as a comment. It then appends element styles in a fixed
 * order: keywords, the two quote literals, bracketed names, dates and symbols. That order is the
 * one the header's index constants name, so adding a style or changing the order shifts those
 * indexes.
 */
#include "editor/TAdvAccessSQLMemoStyler.h"

const QStringList& TAdvAccessSQLMemoStyler::DefaultKeyWords() {
    // Built once on first use and handed out by reference. The words are upper case; the editor
    // prepares keyword styles for its own case sensitivity.
    static const QStringList words = {
        "ADD",     "ALL",       "ALTER",       "AND",         "ANY",        "AS",       "ASC",
        "BETWEEN", "BY",        "COLUMN",      "CONSTRAINT",  "CREATE",     "DATABASE", "DELETE",
        "DESC",    "DISTINCT",  "DISTINCTROW", "DROP",        "EQV",        "EXISTS",   "FALSE",
        "FOREIGN", "FROM",      "FULL",        "GROUP",       "HAVING",     "IMP",      "IN",
        "INDEX",   "INNER",     "INSERT",      "INTO",        "IS",         "JOIN",     "KEY",
        "LEFT",    "LIKE",      "MOD",         "NOT",         "NULL",       "ON",       "OPTION",
        "OR",      "ORDER",     "OUTER",       "OWNERACCESS", "PARAMETERS", "PERCENT",  "PIVOT",
        "PRIMARY", "PROCEDURE", "REFERENCES",  "RIGHT",       "SELECT",     "SET",      "SOME",
        "TABLE",   "TOP",       "TRANSFORM",   "TRUE",        "UNION",      "UNIQUE",   "UPDATE",
        "VALUES",  "VIEW",      "WHERE",       "WITH",        "XOR"};
    return words;
}

TAdvAccessSQLMemoStyler::TAdvAccessSQLMemoStyler() {
    Description = QStringLiteral("Access SQL");
    Filter = QStringLiteral("SQL Files (*.sql)|*.sql");
    DefaultExtension = QStringLiteral(".sql");
    StylerName = QStringLiteral("Access SQL");
    Extensions = QStringLiteral("sql");
    // No comments in Access SQL: a quote opens a text literal, braces are plain characters.
    LineComment.clear();
    MultiCommentLeft.clear();
    MultiCommentRight.clear();
    CommentStyle = {clNavy, clWhite, fsItalic};
    NumberStyle = {clFuchsia, clWhite, fsBold};

    // First style added, index 0 (KeywordStyle).
    TElementStyle* keywords = AllStyles().Add();
    keywords->StyleType = TStyleType::stKeyword;
    keywords->Info = QStringLiteral("Access SQL keywords");
    keywords->Font.Color = clGreen;
    keywords->SetKeyWords(DefaultKeyWords());

    // Each call appends one bracket style, so the order of the calls below fixes the indexes 1 to
    // 4.
    auto bracket = [this](QChar start, QChar end, TColor colour, const char* info) {
        TElementStyle* style = AllStyles().Add();
        style->StyleType = TStyleType::stBracket;
        style->Info = QString::fromLatin1(info);
        style->Font.Color = colour;
        style->BracketStart = start;
        style->BracketEnd = end;
    };
    // A doubled quote closes the literal and opens it again at once: the colour runs on.
    bracket(QLatin1Char('"'), QLatin1Char('"'), clBlue, "Text literal");
    // Single quotes get the same colour and info as double quotes but a style of their own
    // (QuotedStyle).
    bracket(QLatin1Char('\''), QLatin1Char('\''), clBlue, "Text literal");
    bracket(QLatin1Char('['), QLatin1Char(']'), clMaroon, "Name");
    // Dates between hashes, as in #1/2/2000#, are coloured as one unit.
    bracket(QLatin1Char('#'), QLatin1Char('#'), clPurple, "Date");

    TElementStyle* symbols = AllStyles().Add();
    symbols->StyleType = TStyleType::stSymbol;
    symbols->Info = QStringLiteral("Symbols Delimiters");
    symbols->Font.Color = clTeal;
    // Space, CR and LF count as symbols too. The editor's IsWordMoveDelimiter reads this string to
    // decide where word moves stop.
    symbols->Symbols = QStringLiteral(" ,;:.(){}=-*/\\^%<>&+!\r\n");

    // Words offered to auto completion.
    AutoCompletion = {QStringLiteral("SELECT"), QStringLiteral("WHERE")};
}
