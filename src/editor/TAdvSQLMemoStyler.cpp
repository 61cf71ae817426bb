/*
 * Configures the SQL styler: file-type details, comment delimiters, comment and number looks, then
 * three element styles added to AllStyles (keywords, double-quoted runs, symbol delimiters) and
 * two auto-completion words.
 */
#include "editor/TAdvSQLMemoStyler.h"

// A function-local static, built once on first call and returned by reference, so every caller and
// every styler instance shares one list.
const QStringList& TAdvSQLMemoStyler::DefaultKeyWords() {
    static const QStringList words = {
        "Proc",        "Procedure", "Begin", "End",    "While",  "BEGIN",      "END",    "FOR",
        "TO",          "DO",        "NOT",   "IF",     "ELSE",   "WHILE",      "REPEAT", "UNTIL",
        "BREAK",       "CONTINUE",  "EXEC",  "Insert", "Values", "Update",     "From",   "Delete",
        "Declare",     "Set",       "Open",  "Fetch",  "Close",  "Deallocate", "Return", "Rollback",
        "Transaction", "Trans",     "and",   "or",     "Order",  "By",         "Group",  "Having",
        "Where",       "Left",      "Right", "Join",   "Inner",  "Outer",      "On",     "Create",
        "Delete",      "Select",    "Like"};
    return words;
}

TAdvSQLMemoStyler::TAdvSQLMemoStyler() {
    Description = QStringLiteral("SQL");
    Filter = QStringLiteral("SQL Files (*.sql)|*.sql");
    DefaultExtension = QStringLiteral(".sql");
    StylerName = QStringLiteral("SQL");
    Extensions = QStringLiteral("sql");
    // A single quote opens a line comment and braces bound block comments, which leaves double
    // quotes as the only bracket style set up below.
    LineComment = QStringLiteral("'");
    MultiCommentLeft = QStringLiteral("{");
    MultiCommentRight = QStringLiteral("}");
    CommentStyle = {clNavy, clWhite, fsItalic};
    NumberStyle = {clFuchsia, clWhite, fsBold};

    // Add appends a fresh element style and hands it back to be filled in place; each of the three
    // blocks below follows the same pattern.
    TElementStyle* keywords = AllStyles().Add();
    keywords->StyleType = TStyleType::stKeyword;
    keywords->Info = QStringLiteral("SQL Standard Default");
    keywords->Font.Color = clGreen;
    keywords->SetKeyWords(DefaultKeyWords());

    TElementStyle* quotes = AllStyles().Add();
    quotes->StyleType = TStyleType::stBracket;
    quotes->Info = QStringLiteral("Double Quote");
    quotes->Font.Color = clBlue;
    quotes->BracketStart = QLatin1Char('"');
    quotes->BracketEnd = QLatin1Char('"');

    TElementStyle* symbols = AllStyles().Add();
    symbols->StyleType = TStyleType::stSymbol;
    symbols->Info = QStringLiteral("Symbols Delimiters");
    symbols->Font.Color = clTeal;
    // CR and LF are in the delimiter set, so line ends count as delimiters too.
    symbols->Symbols = QStringLiteral(" ,;:.(){}[]=-*/^%<>#\r\n");

    AutoCompletion = {QStringLiteral("SELECT"), QStringLiteral("WHERE")};
}
