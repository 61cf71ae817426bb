#pragma once

#include "editor/TCharStyle.h"
#include "editor/TLineProp.h"

#include <QString>
#include <QStringView>
#include <array>
#include <vector>

class TAdvCustomMemoStyler;

// A styled run of a line: [Start, Start + Length) with the state it was emitted in.
struct TStyledRun {
    int Start = 0;
    int Length = 0;
    TParseState State;
};

// A piece of a line as URL detection cuts it.
struct TLineChunk {
    int Start = 0;
    int Length = 0;
    bool IsURL = false;
};

struct TRunColors {
    TColor TextColor = clBlack;
    TFontStyles Style = 0;
    TColor BkColor = clWhite;
};

// The editor settings that shape colouring.
struct TMemoSyntaxOptions {
    bool UseStyler = true;
    bool CaseSensitive = false;
    bool UrlAware = true;
    TColor FontColor = clBlack;
    TFontStyles FontStyle = 0;
    TColor BkColor = clWhite;
    TCharStyle UrlStyle{clBlue, clWhite, fsUnderline};
};

// Where tokenizing a line may go on: the start of one of the line's chunks, with the state in
// force there.
struct TResumePoint {
    int Offset = 0;
    TParseState State;
    bool LineComment = false;
};

// Cuts lines into styled runs with a styler, and finds the state in force at the start of a line.
class TMemoSyntax {
public:
    TMemoSyntax(const TAdvCustomMemoStyler* styler, const TMemoSyntaxOptions& options);

    static std::vector<TLineChunk> SplitChunks(QStringView line, bool urlAware);
    static void SplitChunks(QStringView line, bool urlAware, std::vector<TLineChunk>& chunks);
    static bool IsURL(QStringView chunk);

    // Tokenizes one line starting in `state`; runs go to `runs` (cleared first), `state` ends as
    // what is in force after the line.
    void TokenizeLine(QStringView line, TParseState& state, std::vector<TStyledRun>& runs) const;
    // Tokenizes from `at` (a chunk start) chunk by chunk until a chunk ends at or past `until`;
    // runs are appended (when given), `at` becomes where it stopped. A point is added to `points`
    // at a chunk start at least `spacing` characters past the last one. At the line's end the state
    // is what TokenizeLine leaves.
    void TokenizeFrom(QStringView line, TResumePoint& at, int until, std::vector<TStyledRun>* runs,
                      std::vector<TResumePoint>* points, int spacing) const;
    // The styler and options of both are the same (their runs are the same).
    bool SameAs(const TMemoSyntax& other) const;
    TRunColors RunColors(const TParseState& state) const;
    // The state after line `line` for the line-start scan (comments and quoted runs only).
    TParseState ScanLine(QStringView line, TParseState state) const;

    const QString& SymbolChars() const { return symbols_; }

private:
    struct Emitter;
    void tokenizeOneChunk(QStringView line, const TLineChunk& chunk, TParseState& state, Emitter& out,
                          bool& lineComment) const;
    void tokenizeChunk(QStringView line, int cs, int ce, TParseState& state, Emitter& out,
                       bool& lineComment) const;
    bool isSymbol(QChar c) const {
        return c.unicode() < 256 ? symbolStyle_[c.unicode()] >= 0 : symbols_.contains(c);
    }
    // Index of the first symbol style holding c, or -1.
    int symbolStyleOf(QChar c) const;
    // Inside a word: neither a symbol nor where a quoted run or comment may start.
    bool isPlain(QChar c) const;

    const TAdvCustomMemoStyler* styler_;
    TMemoSyntaxOptions options_;
    QString symbols_;
    bool plain_;
    std::array<signed char, 256> symbolStyle_;
    std::array<bool, 256> plainChar_;
    QString startChars_;
    qsizetype longestKeyword_ = 0;
    // Buffers reused from line to line.
    mutable std::vector<TLineChunk> chunks_;
    mutable QString word_;
};
