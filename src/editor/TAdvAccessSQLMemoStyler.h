#pragma once

#include "editor/TAdvCustomMemoStyler.h"

// The styler of Access SQL, the dialect the window runs: keywords; text literals in single or
// double quotes (a doubled quote stays inside); [names]; #dates#. Access SQL has no comments, so
// nothing is coloured as one. A literal cut by the word wrap keeps its colour on the next row.
class TAdvAccessSQLMemoStyler : public TAdvCustomMemoStyler {
public:
    TAdvAccessSQLMemoStyler();
    static const QStringList& DefaultKeyWords();

    // Indexes of the element styles, for callers that recolour them.
    static constexpr int KeywordStyle = 0;
    static constexpr int TextStyle = 1;   // "..."
    static constexpr int QuotedStyle = 2; // '...'
    static constexpr int NameStyle = 3;   // [...]
    static constexpr int DateStyle = 4;   // #...#
    static constexpr int SymbolStyle = 5;
};
