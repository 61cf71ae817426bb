#pragma once

#include <QChar>
#include <QList>
#include <QVariant>

// What the tokenizer carries from run to run and from line to line.
struct TParseState {
    bool InComment = false;
    bool InBracket = false;
    bool IsNumber = false;
    bool IsKeyword = false;
    bool IsSymbol = false;
    bool IsURL = false;
    QChar BracketEnd;
    QChar BracketStart;
    int StyleIndex = -1;

    bool operator==(const TParseState&) const = default;
};

// Data the editor keeps for one line, created when a line first needs it.
struct TLineProp {
    QVariant UserObject;
    QList<int> ErrorStarts;
    QList<int> ErrorLengths;
    bool FoldExpanded = true;
    int FoldEndCount = 0;
    bool InFoldRegion = false;
    bool FoldStart = false;
    bool Breakpoint = false;
    bool Marked = false;
    bool Modified = false;
    bool Bookmarked = false;
    TParseState ParseState;
    bool ParseStateValid = false;
    bool WrapContinuation = false;
};
