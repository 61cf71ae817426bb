/*
 * Keeps the resume points of one long line and answers window and end-state queries from them.
 * Every public query calls sync first: it compares the line, start state and syntax with what is
 * held and trims the points at and past the first changed character; a different line or syntax
 * keeps none. reach then tokenizes forward from the last point, recording new points, and Runs
 * tokenizes only from the point nearest the window.
 */
#include "editor/TLineTokenCache.h"

#include <algorithm>
#include <cstring>

namespace {

// Length of the common start of two texts, compared a block at a time (memcmp is fast on long lines).
int commonPrefix(const QString& a, const QString& b) {
    // Example: texts of 5000 and 6000 characters that agree up to index 4500 pass two
    // 2048-character blocks (i = 4096), skip a third that would pass n, then step one character at
    // a time to 4500.
    const qsizetype n = std::min(a.size(), b.size());
    constexpr qsizetype kBlock = 2048;
    qsizetype i = 0;
    while (i + kBlock <= n && std::memcmp(a.constData() + i, b.constData() + i, kBlock * sizeof(QChar)) == 0)
        i += kBlock;
    while (i < n && a[i] == b[i])
        ++i;
    return static_cast<int>(i);
}

} // namespace

void TLineTokenCache::Clear() {
    line_ = -1;
    text_.clear();
    syntax_.reset();
    points_.clear();
    reach_ = {};
    end_.reset();
    tokenized_ = 0;
}

void TLineTokenCache::sync(const TMemoSyntax& syntax, int lineIndex, const QString& line,
                           const TParseState& start) {
    const bool same = line_ == lineIndex && start_ == start && syntax_ && syntax_->SameAs(syntax);
    // The same line index with the same shared buffer and size counts as unchanged, so nothing is
    // redone.
    if (same && text_.constData() == line.constData() && text_.size() == line.size())
        return;
    int keep = 0;
    if (same) {
        // The points before the first changed character stay right: a chunk start's state follows
        // from what stands before it.
        keep = commonPrefix(text_, line) - 1;
    }
    points_.erase(std::find_if(points_.begin(), points_.end(),
                               [keep](const TResumePoint& p) { return p.Offset >= keep; }),
                  points_.end());
    line_ = lineIndex;
    text_ = line;
    start_ = start;
    syntax_.emplace(syntax);
    end_.reset();
    // With nothing kept, tokenizing restarts at offset 0 in the line's start state; otherwise it
    // resumes from the last kept point.
    if (points_.empty())
        points_.push_back({0, start, false});
    reach_ = points_.back();
}

void TLineTokenCache::reach(const TMemoSyntax& syntax, int until) {
    if (reach_.Offset >= until)
        return;
    const int from = reach_.Offset;
    syntax.TokenizeFrom(text_, reach_, until, nullptr, &points_, kSpacing);
    // tokenized_ grows by the characters just covered, which is what Tokenized reports.
    tokenized_ += reach_.Offset - from;
    if (reach_.Offset >= text_.size())
        end_ = reach_.State;
}

void TLineTokenCache::Runs(const TMemoSyntax& syntax, int lineIndex, const QString& line,
                           const TParseState& start, int from, int to, std::vector<TStyledRun>& runs) {
    sync(syntax, lineIndex, line, start);
    // Points are first made to reach `from`; then, with points at 0, 1024 and 2048 and from =
    // 2500, the search picks 2048.
    reach(syntax, from);
    // The last point at or before the window.
    auto it = std::upper_bound(points_.begin(), points_.end(), from,
                               [](int offset, const TResumePoint& p) { return offset < p.Offset; });
    TResumePoint at = it == points_.begin() ? points_.front() : *std::prev(it);
    runs.clear();
    const int begin = at.Offset;
    // The pass stops at `to` but never before one character past the resume point. It passes no
    // point list, so points_ and reach_ stay as they were.
    syntax.TokenizeFrom(text_, at, std::max(to, begin + 1), &runs, nullptr, kSpacing);
    tokenized_ += at.Offset - begin;
}

TParseState TLineTokenCache::EndState(const TMemoSyntax& syntax, int lineIndex, const QString& line,
                                      const TParseState& start) {
    sync(syntax, lineIndex, line, start);
    // end_ is cleared by sync whenever the text changes, and reach sets it when it hits the end,
    // so the full tokenizing runs at most once per text.
    if (!end_) {
        reach(syntax, static_cast<int>(text_.size()));
        end_ = reach_.State;
    }
    return *end_;
}
