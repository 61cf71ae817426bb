#pragma once

#include "editor/TMemoSyntax.h"

#include <QString>
#include <optional>
#include <vector>

// The colouring of one long line, a window at a time: the states at chunk starts every so many
// characters are kept, so that the runs of the part on screen cost that part, not the whole line.
// An edit keeps the points before it.
class TLineTokenCache {
public:
    // Lines shorter than this are tokenized whole; the cache is for the longer ones.
    static constexpr int kLongLine = 4096;
    static constexpr int kSpacing = 1024;

    // The runs that cover [from, to) of `line`, which starts in state `start` (runs may reach
    // beyond the range on either side).
    void Runs(const TMemoSyntax& syntax, int lineIndex, const QString& line, const TParseState& start,
              int from, int to, std::vector<TStyledRun>& runs);
    // The state in force after the line.
    TParseState EndState(const TMemoSyntax& syntax, int lineIndex, const QString& line,
                         const TParseState& start);
    void Clear();
    // Characters tokenized since the last Clear (for tests: what a paint cost).
    qint64 Tokenized() const { return tokenized_; }

private:
    void sync(const TMemoSyntax& syntax, int lineIndex, const QString& line, const TParseState& start);
    // Tokenizes from the last point to `until`, keeping points.
    void reach(const TMemoSyntax& syntax, int until);

    int line_ = -1;
    QString text_;
    TParseState start_;
    std::optional<TMemoSyntax> syntax_;
    std::vector<TResumePoint> points_;
    TResumePoint reach_;
    std::optional<TParseState> end_;
    qint64 tokenized_ = 0;
};
