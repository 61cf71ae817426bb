/*
 * Splits editor lines into styled runs using the styler's element styles: comments, bracket or
 * quoted runs, symbols, numbers, keywords and URLs. The constructor builds per-character tables
 * once: the symbol style of each character below 256, the characters where something may begin,
 * and the length of the longest keyword. TokenizeLine cuts a line into chunks, tokenizes each
 * through tokenizeChunk and lets the Emitter merge equal neighbours into runs, while TParseState
 * carries open comments and bracket runs from one line to the next. ScanLine only advances that
 * state, TokenizeFrom resumes part-way through a line, and RunColors turns a state into colours.
 * The const methods reuse the mutable scratch buffers chunks_ and word_, so one object serves one
 * caller at a time.
 */
#include "editor/TMemoSyntax.h"

#include "editor/TAdvCustomMemoStyler.h"

#include <algorithm>

namespace {

// Spaces, both quote marks and commas separate chunks; a run of separators becomes a chunk of its
// own, so a URL ends at the first of them.
bool isChunkSeparator(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char(',');
}

// Exponent letters are not included here; the number scan accepts 'E' and 'e' only after a number
// has started.
bool isNumberChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

// An empty delimiter never matches, so a styler without a line comment or block comment never
// starts one. The first character is compared before the whole substring as a quick reject.
bool startsAt(QStringView line, int pos, int end, const QString& what) {
    if (what.isEmpty() || pos + what.size() > end || line[pos] != what[0])
        return false;
    return what.size() == 1 || line.mid(pos, what.size()) == what;
}

// ASCII takes a shortcut, for example 'K' (75) becomes 75 + 32 = 107, 'k'; other characters go
// through QChar::toLower.
QChar lower(QChar c) {
    const char16_t u = c.unicode();
    if (u < 128)
        return QChar(u >= 'A' && u <= 'Z' ? u + 32 : u);
    return c.toLower();
}

// The kind flags describe a single emitted piece, while InComment, InBracket and the bracket
// characters persist across pieces and lines.
void clearKinds(TParseState& s) {
    s.IsNumber = s.IsKeyword = s.IsSymbol = s.IsURL = false;
}

} // namespace

// Merges emitted text into runs of equal state.
struct TMemoSyntax::Emitter {
    // put extends the pending run when the state compares equal and the new piece starts where the
    // run ends: put(0,3,s) then put(3,2,s) gives one run {0,5}. The kind flags are cleared after
    // every put, even for an empty piece, so a keyword or number flag never leaks into the next
    // token.
    explicit Emitter(std::vector<TStyledRun>& r) : runs(r) {}
    std::vector<TStyledRun>& runs;
    bool pending = false;
    TStyledRun current;

    void put(int start, int length, TParseState& state) {
        if (length > 0) {
            if (pending && current.State == state && current.Start + current.Length == start) {
                current.Length += length;
            } else {
                flush();
                current = {start, length, state};
                pending = true;
            }
        }
        clearKinds(state);
    }
    // Must follow the last put, or the final pending run is never written to the output.
    void flush() {
        if (pending)
            runs.push_back(current);
        pending = false;
    }
};

// plain_ means no styler, the styler switched off, or no styles at all. The loop runs backwards so
// that, for a character listed in several symbol styles, the lowest index is written last and
// wins; prepend keeps symbols_ in style order. Indexes are capped at 127 to fit a signed char.
TMemoSyntax::TMemoSyntax(const TAdvCustomMemoStyler* styler, const TMemoSyntaxOptions& options)
    : styler_(styler), options_(options) {
    plain_ = !styler_ || !options_.UseStyler || styler_->AllStyles().Count() == 0;
    symbolStyle_.fill(-1);
    if (styler_)
        for (int i = styler_->AllStyles().Count() - 1; i >= 0; --i) {
            const TElementStyle* style = styler_->AllStyles().Items(i);
            if (style->StyleType == TStyleType::stSymbol) {
                symbols_.prepend(style->Symbols);
                for (QChar c : style->Symbols)
                    if (c.unicode() < 256)
                        symbolStyle_[c.unicode()] = static_cast<signed char>(std::min(i, 127));
            } else if (style->StyleType == TStyleType::stKeyword) {
                for (const QString& w : style->KeyWords())
                    longestKeyword_ = std::max(longestKeyword_, w.size());
            } else if (style->StyleType == TStyleType::stBracket && !style->BracketEnd.isNull()) {
                startChars_ += style->BracketStart;
            }
        }
    // Characters where something may begin: a space, a quoted run, a comment.
    startChars_ += QLatin1Char(' ');
    if (styler_) {
        if (!styler_->MultiCommentLeft.isEmpty() && !styler_->MultiCommentRight.isEmpty())
            startChars_ += styler_->MultiCommentLeft[0];
        if (!styler_->LineComment.isEmpty())
            startChars_ += styler_->LineComment[0];
    }
    // A plain character has no symbol style and cannot begin a bracket run, a comment or a space;
    // isPlain uses this to emit the rest of a word in one piece.
    for (int c = 0; c < 256; ++c)
        plainChar_[static_cast<size_t>(c)] = symbolStyle_[static_cast<size_t>(c)] < 0 &&
                                             !startChars_.contains(QChar(static_cast<char16_t>(c)));
}

// The table is used only while there are at most 127 styles, so its capped indexes are exact.
// Otherwise the linear scan returns the first matching style, the same lowest-index choice the
// table makes.
int TMemoSyntax::symbolStyleOf(QChar c) const {
    if (c.unicode() < 256 && styler_->AllStyles().Count() <= 127)
        return symbolStyle_[c.unicode()];
    const TElementStyles& styles = styler_->AllStyles();
    for (int i = 0; i < styles.Count(); ++i) {
        const TElementStyle* style = styles.Items(i);
        if (style->StyleType == TStyleType::stSymbol && style->Symbols.contains(c))
            return i;
    }
    return -1;
}

bool TMemoSyntax::IsURL(QStringView chunk) {
    if (chunk.size() < 4)
        return false;
    switch (chunk[0].toLower().unicode()) {
    case 'h':
    case 'm':
    case 'w':
    case 'f':
    case 'n':
        break;
    default:
        return false;
    }
    static const char* const prefixes[] = {"http://", "mailto:", "www.", "https://", "ftp://", "nntp://"};
    for (const char* prefix : prefixes)
        if (chunk.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

std::vector<TLineChunk> TMemoSyntax::SplitChunks(QStringView line, bool urlAware) {
    std::vector<TLineChunk> chunks;
    SplitChunks(line, urlAware, chunks);
    return chunks;
}

void TMemoSyntax::SplitChunks(QStringView line, bool urlAware, std::vector<TLineChunk>& chunks) {
    chunks.clear();
    if (!urlAware) {
        if (!line.isEmpty())
            chunks.push_back({0, static_cast<int>(line.size()), false});
        return;
    }
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n) {
        const bool sep = isChunkSeparator(line[i]);
        int j = i + 1;
        while (j < n && isChunkSeparator(line[j]) == sep)
            ++j;
        chunks.push_back({i, j - i, !sep && IsURL(line.mid(i, j - i))});
        i = j;
    }
}

// Once a line comment starts, every later chunk of the line is a comment too. InComment is cleared
// at the end so that a line comment does not carry over, while an open block comment does.
void TMemoSyntax::TokenizeLine(QStringView line, TParseState& state, std::vector<TStyledRun>& runs) const {
    runs.clear();
    Emitter out(runs);
    bool lineComment = false;
    SplitChunks(line, options_.UrlAware, chunks_);
    for (const TLineChunk& chunk : chunks_)
        tokenizeOneChunk(line, chunk, state, out, lineComment);
    out.flush();
    if (lineComment)
        state.InComment = false;
}

// URL chunks and plain stylers emit a chunk as one piece. Within a line comment even a URL chunk
// keeps IsURL, so RunColors gives it URL colours rather than comment colours.
void TMemoSyntax::tokenizeOneChunk(QStringView line, const TLineChunk& chunk, TParseState& state,
                                   Emitter& out, bool& lineComment) const {
    state.IsURL = chunk.IsURL;
    if (lineComment) {
        // A line comment runs to the end of the line, whatever delimiters follow.
        state.InComment = true;
        out.put(chunk.Start, chunk.Length, state);
    } else if (plain_ || chunk.IsURL) {
        out.put(chunk.Start, chunk.Length, state);
    } else {
        tokenizeChunk(line, chunk.Start, chunk.Start + chunk.Length, state, out, lineComment);
    }
    clearKinds(state);
}

// Resumes at at.Offset with the saved state and goes chunk by chunk until a chunk ends at or past
// `until`, leaving `at` where the next call continues. Without URL awareness the rest of the line
// is one chunk, so it always runs to the line end. A resume point records the state before its
// chunk, so resuming there re-tokenizes that chunk; points are at least `spacing` apart and
// strictly increasing. When runs is null the runs go to scratch and are dropped after each chunk.
void TMemoSyntax::TokenizeFrom(QStringView line, TResumePoint& at, int until, std::vector<TStyledRun>* runs,
                               std::vector<TResumePoint>* points, int spacing) const {
    const int n = static_cast<int>(line.size());
    std::vector<TStyledRun> scratch;
    Emitter out(runs ? *runs : scratch);
    int i = at.Offset;
    // Chunks as SplitChunks cuts them; without URLs the line is one chunk.
    while (i < n) {
        if (points && (points->empty() || i - points->back().Offset >= spacing) &&
            (points->empty() || i > points->back().Offset))
            points->push_back({i, at.State, at.LineComment});
        TLineChunk chunk{i, n - i, false};
        if (options_.UrlAware) {
            const bool sep = isChunkSeparator(line[i]);
            int j = i + 1;
            while (j < n && isChunkSeparator(line[j]) == sep)
                ++j;
            chunk = {i, j - i, !sep && IsURL(line.mid(i, j - i))};
        }
        tokenizeOneChunk(line, chunk, at.State, out, at.LineComment);
        i = chunk.Start + chunk.Length;
        at.Offset = i;
        if (!runs) {
            out.flush();
            scratch.clear();
        }
        if (i >= until)
            break;
    }
    out.flush();
    // The line comment is closed only when the end of the line has been reached; a stop earlier
    // keeps it open in `at`.
    if (i >= n && at.LineComment) {
        at.State.InComment = false;
        at.LineComment = false;
    }
}

// The styler is compared by object identity, not by its styles, together with every option that
// affects the runs or their colours.
bool TMemoSyntax::SameAs(const TMemoSyntax& other) const {
    const TMemoSyntaxOptions& a = options_;
    const TMemoSyntaxOptions& b = other.options_;
    return styler_ == other.styler_ && a.UseStyler == b.UseStyler && a.CaseSensitive == b.CaseSensitive &&
           a.UrlAware == b.UrlAware && a.FontColor == b.FontColor && a.FontStyle == b.FontStyle &&
           a.BkColor == b.BkColor && a.UrlStyle == b.UrlStyle;
}

// p walks the chunk [cs, ce); remove only advances it. tokenStart is recomputed only when the
// previous step did not set it, so a step that marks handled decides whether the next character
// may start a number or keyword.
void TMemoSyntax::tokenizeChunk(QStringView line, int cs, int ce, TParseState& state, Emitter& out,
                                bool& lineComment) const {
    const TElementStyles& styles = styler_->AllStyles();
    const QString& ml = styler_->MultiCommentLeft;
    const QString& mr = styler_->MultiCommentRight;
    const QString& lc = styler_->LineComment;
    const bool blocks = !ml.isEmpty() && !mr.isEmpty();

    int p = cs;
    bool atFirst = true; // nothing kept before the current position in the chunk
    bool tokenStart = true;
    bool handled = false;
    auto remove = [&](int n) { p += n; };

    for (;;) {
        if (p >= ce)
            return;
        if (!handled)
            tokenStart = atFirst || line[p] == QLatin1Char(' ') || isSymbol(line[p]) || symbols_.isEmpty();
        handled = false;

        // Block comments.
        if (!state.InBracket && blocks) {
            // While a block comment is open the closing delimiter is searched within this chunk;
            // if it is not found the rest of the chunk is comment. The delimiter itself is emitted
            // with InComment still true, so it gets comment colours.
            if (state.InComment) {
                const int at = static_cast<int>(line.mid(p, ce - p).indexOf(mr));
                if (at < 0) {
                    out.put(p, ce - p, state);
                    return;
                }
                const int end = p + at + static_cast<int>(mr.size());
                out.put(p, end - p, state);
                p = end;
                atFirst = true;
                state.InComment = false;
                if (p >= ce)
                    return;
            } else if (startsAt(line, p, ce, ml)) {
                state.InComment = true;
                out.put(p, static_cast<int>(ml.size()), state);
                p += static_cast<int>(ml.size());
                atFirst = true;
                if (p >= ce)
                    return;
                handled = true;
                continue;
            }
        }

        if (!state.InComment) {
            // A line comment takes the rest of the chunk, and the lineComment flag makes the
            // following chunks comments as well.
            if (!state.InBracket && startsAt(line, p, ce, lc)) {
                state.InComment = true;
                out.put(p, ce - p, state);
                lineComment = true;
                return;
            }
            // Inside a bracket run every character is emitted with the run's style; the closing
            // character is emitted while InBracket is still true, so it is coloured like the run.
            if (state.InBracket && !state.BracketStart.isNull()) {
                if (line[p] == state.BracketEnd) {
                    out.put(p, 1, state);
                    remove(1);
                    state.InBracket = false;
                    tokenStart = false;
                    handled = true;
                    continue;
                }
                out.put(p, 1, state);
                ++p;
                atFirst = false;
                if (p >= ce)
                    return;
                handled = true;
                continue;
            }
            // The first bracket style that has an end and whose start character stands at p opens
            // a run, and its opening character becomes part of the run.
            state.BracketStart = state.BracketEnd = QChar();
            for (int i = 0; i < styles.Count(); ++i) {
                const TElementStyle* style = styles.Items(i);
                if (style->StyleType != TStyleType::stBracket)
                    continue;
                state.BracketStart = style->BracketStart;
                state.BracketEnd = style->BracketEnd;
                state.StyleIndex = i;
                if (!style->BracketEnd.isNull() && line[p] == style->BracketStart) {
                    state.InBracket = true;
                    break;
                }
            }
            if (state.InBracket) {
                out.put(p, 1, state);
                remove(1);
                continue;
            }
        }

        if (p >= ce)
            return;
        // Symbols come before numbers, so a leading minus is a symbol.
        if (const int symbolStyle = symbolStyleOf(line[p]); symbolStyle >= 0) {
            state.IsSymbol = true;
            state.StyleIndex = symbolStyle;
            out.put(p, 1, state);
            remove(1);
            tokenStart = true;
            handled = true;
            continue;
        }

        // A second dot cuts the number back to before the first dot: in "1.2.3" only "1" is marked
        // as a number, and the rest follows as ordinary characters because tokenStart stays false.
        if (tokenStart && isNumberChar(line[p])) {
            int q = p;
            int firstDot = -1;
            while (q < ce) {
                const QChar c = line[q];
                if (!isNumberChar(c) && c != QLatin1Char('E') && c != QLatin1Char('e'))
                    break;
                if (c == QLatin1Char('.')) {
                    if (firstDot >= 0) {
                        q = firstDot;
                        break;
                    }
                    firstDot = q;
                }
                ++q;
            }
            if (q > p) {
                state.IsSymbol = false;
                state.IsNumber = true;
                out.put(p, q - p, state);
                remove(q - p);
                tokenStart = false;
                handled = true;
                continue;
            }
        }

        // A word runs until a space, colon, semicolon or symbol. Words longer than every keyword
        // skip the lookup, and case-insensitive lookup lowercases into the word_ scratch buffer
        // first. The first keyword style that lists the word wins.
        if (tokenStart) {
            int q = p + 1;
            while (q < ce) {
                const QChar c = line[q];
                if (c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char(';') || isSymbol(c))
                    break;
                ++q;
            }
            const QStringView word = line.mid(p, q - p);
            QStringView key = word;
            if (!options_.CaseSensitive && word.size() <= longestKeyword_) {
                word_.resize(word.size());
                for (qsizetype i = 0; i < word.size(); ++i)
                    word_[i] = lower(word[i]);
                key = word_;
            }
            bool keyword = false;
            for (int i = 0; i < styles.Count() && word.size() <= longestKeyword_; ++i) {
                const TElementStyle* style = styles.Items(i);
                if (style->StyleType == TStyleType::stKeyword &&
                    style->IsKeyWord(key, options_.CaseSensitive)) {
                    state.IsKeyword = true;
                    state.StyleIndex = i;
                    out.put(p, q - p, state);
                    remove(q - p);
                    keyword = true;
                    break;
                }
            }
            if (keyword) {
                handled = true;
                continue;
            }
        }

        // Any other character is emitted alone and clears atFirst.
        out.put(p, 1, state);
        ++p;
        atFirst = false;
        // The characters that follow inside the same word take the same steps to the same end:
        // no token starts at them and nothing begins there. Emitted at once.
        if (!symbols_.isEmpty() && !state.InComment && !state.InBracket) {
            int q = p;
            while (q < ce && isPlain(line[q]))
                ++q;
            if (q > p) {
                out.put(p, q - p, state);
                p = q;
            }
        }
    }
}

// Characters beyond the table are checked directly against the symbols and start characters.
bool TMemoSyntax::isPlain(QChar c) const {
    if (c.unicode() < 256)
        return plainChar_[c.unicode()];
    return !isSymbol(c) && !startChars_.contains(c);
}

// Starts from the editor's own font and background. Comments take the comment style unless they
// are URLs. Outside a bracket run the number style comes first, then the element style of a symbol
// or keyword, and the URL style goes last on top. Inside a run the bracket's element style
// applies.
TRunColors TMemoSyntax::RunColors(const TParseState& s) const {
    TRunColors r{options_.FontColor, options_.FontStyle, options_.BkColor};
    auto applyChar = [&r](const TCharStyle& cs) {
        r.TextColor = cs.TextColor;
        r.Style = cs.Style;
        r.BkColor = cs.BkColor;
    };
    auto applyElement = [&](int index) {
        if (!styler_ || index < 0 || index >= styler_->AllStyles().Count())
            return; // unreadable style: the editor's own colours
        const TElementStyle* style = styler_->AllStyles().Items(index);
        r.TextColor = style->Font.Color;
        r.Style = style->Font.Style;
        r.BkColor = style->BGColor;
    };
    if (!plain_) {
        if (s.InComment && !s.IsURL) {
            applyChar(styler_->CommentStyle);
        } else if (!s.InBracket || s.IsURL) {
            if (s.IsNumber)
                applyChar(styler_->NumberStyle);
            if (s.IsSymbol || s.IsKeyword)
                applyElement(s.StyleIndex);
            if (s.IsURL)
                applyChar(options_.UrlStyle);
        } else {
            applyElement(s.StyleIndex);
        }
    } else if (s.IsURL) {
        applyChar(options_.UrlStyle);
    }
    // A style without its own background (clNone) falls back to the editor's background.
    if (r.BkColor == clNone)
        r.BkColor = options_.BkColor;
    return r;
}

// Gives the state at the end of a line without building runs, only the part that carries to the
// next line, so the kind flags are cleared. A plain styler changes nothing. Only bracket styles
// with both a start and an end character count.
TParseState TMemoSyntax::ScanLine(QStringView line, TParseState state) const {
    clearKinds(state);
    if (plain_)
        return state;
    const QString& ml = styler_->MultiCommentLeft;
    const QString& mr = styler_->MultiCommentRight;
    const QString& lc = styler_->LineComment;
    const TElementStyles& styles = styler_->AllStyles();
    const bool blocks = !ml.isEmpty() && !mr.isEmpty();
    bool brackets = false;
    for (int s = 0; s < styles.Count(); ++s) {
        const TElementStyle* style = styles.Items(s);
        brackets = brackets || (style->StyleType == TStyleType::stBracket && !style->BracketStart.isNull() &&
                                !style->BracketEnd.isNull());
    }
    // Without block comments a quoted run may still go on to the next line (a wrapped literal).
    if (!blocks && !brackets)
        return state;
    // URL chunks are skipped, so comment delimiters and quotes inside a URL neither open nor close
    // anything.
    SplitChunks(line, options_.UrlAware, chunks_);
    for (const TLineChunk& chunk : chunks_) {
        if (chunk.IsURL)
            continue;
        const int end = chunk.Start + chunk.Length;
        int i = chunk.Start;
        while (i < end) {
            if (blocks && !state.InComment && !state.InBracket && startsAt(line, i, end, ml)) {
                state.InComment = true;
                i += static_cast<int>(ml.size());
                continue;
            }
            if (blocks && state.InComment && !state.InBracket && startsAt(line, i, end, mr)) {
                state.InComment = false;
                i += static_cast<int>(mr.size());
                continue;
            }
            if (!state.InComment && !state.InBracket && startsAt(line, i, end, lc))
                return state; // the rest of the line is a comment
            if (!state.InComment && state.InBracket && !state.BracketStart.isNull() &&
                state.BracketStart != state.BracketEnd) {
                // A run whose ends differ ([names]) closes at its own end only, as the tokenizer
                // reads it.
                if (line[i] == state.BracketEnd)
                    state.InBracket = false;
            } else if (!state.InComment) {
                // Bracket styles whose two ends are the same character toggle on either end: with
                // a '"' style, `a "b" c` opens at the first quote and closes at the second. While
                // a run is open, only the style that opened it is considered.
                for (int s = 0; s < styles.Count(); ++s) {
                    const TElementStyle* style = styles.Items(s);
                    if (style->StyleType != TStyleType::stBracket || style->BracketStart.isNull() ||
                        style->BracketEnd.isNull())
                        continue;
                    if (state.InBracket && style->BracketStart != state.BracketStart)
                        continue;
                    if (!state.InBracket) {
                        state.BracketStart = style->BracketStart;
                        state.BracketEnd = style->BracketEnd;
                        state.StyleIndex = s;
                    }
                    if (line[i] == style->BracketStart || line[i] == style->BracketEnd) {
                        state.InBracket = !state.InBracket;
                        break;
                    }
                }
            }
            ++i;
        }
    }
    return state;
}
