/*
 * Checks the SQL styler through a test memo by tokenizing single lines and comparing colours and
 * font styles against expected pieces of text. Runs starts each line from the state the memo
 * reports for that line's start. It maps every run to its colours and joins neighbours that look
 * alike, so a case can be written as a short list. The tests cover keywords, numbers, quotes,
 * comments and URLs, the built-in settings of the base and SQL stylers, and the fallback to the
 * memo's own colours. They also check the per-line start-state cache against an uncached scan from
 * the top after random edits and random typing.
 */
#include "MemoTestUtil.h"

#include "editor/TAdvSQLMemoStyler.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Declared ahead so the Pieces alias can name it before its body.
struct Piece;
using Pieces = QList<Piece>;
// One merged run: its text with the text colour and font style the syntax gives it; the defaulted
// equality compares all three, so whole lists compare in one EXPECT_EQ.
struct Piece {
    QString text;
    TColor color;
    TFontStyles style;
    bool operator==(const Piece&) const = default;
};

// gtest finds this by argument-dependent lookup in the same namespace and uses it to print
// mismatching pieces, with the colour shown in hex.
void PrintTo(const Piece& r, std::ostream* os) {
    *os << '"' << r.text.toStdString() << "\" " << std::hex << r.color << " s" << r.style;
}

// The coloured runs of a line, neighbours of equal colour and style joined.
Pieces Runs(TAdvCustomMemo& m, int line) {
    // Starting from the memo's start state, not a default one, is what lets a comment or quote
    // opened on an earlier line colour this one.
    TParseState state = m.LineStartState(line);
    std::vector<TStyledRun> runs;
    const TMemoSyntax syntax = m.Syntax();
    const QString text = m.Lines().Get(line);
    // TokenizeLine advances state while it appends runs; the end state is not used here.
    syntax.TokenizeLine(text, state, runs);
    Pieces out;
    int covered = 0;
    for (const TStyledRun& r : runs) {
        // Each run must begin where the previous one ended, so gaps and overlaps fail here, and a
        // shortfall at the end fails at the check after the loop.
        EXPECT_EQ(r.Start, covered) << "runs must cover the line in order";
        covered = r.Start + r.Length;
        const TRunColors c = syntax.RunColors(r.State);
        const QString piece = text.mid(r.Start, r.Length);
        // Neighbours with equal colour and style are joined: in "select * from t" the space, '*'
        // and space are all symbol-coloured and become the single piece " * ".
        if (!out.isEmpty() && out.last().color == c.TextColor && out.last().style == c.Style)
            out.last().text += piece;
        else
            out << Piece{piece, c.TextColor, c.Style};
    }
    // An empty line yields no runs, leaves covered at zero and passes.
    EXPECT_EQ(covered, text.size());
    return out;
}

// The colours the SQL styler gives each kind of text, as the built-in checks further down pin
// them: keywords from style 0, quotes from style 1, symbols from style 2, numbers and comments
// from NumberStyle and CommentStyle.
const TColor keyword = clGreen, symbol = clTeal, plain = clBlack, comment = clNavy, number = clFuchsia,
             quoted = clBlue;

// The styler member is built before the constructor body attaches it; it is destroyed before the
// TestMemo base, a case StylerGoneLeavesPlainText shows the memo handling.
struct SqlMemo : TestMemo {
    explicit SqlMemo(const QStringList& lines) : TestMemo(lines) { SetSyntaxStyles(&styler); }
    TAdvSQLMemoStyler styler;
};

} // namespace

// Pins the counts and strings of the built-in SQL styler, so a change to its defaults must be
// mirrored here.
TEST(SqlStyler, BuiltInSettings) {
    TAdvSQLMemoStyler s;
    EXPECT_EQ(s.AllStyles().Count(), 3);
    EXPECT_EQ(s.AllStyles()[0]->KeyWords().size(), 51);
    EXPECT_EQ(s.AllStyles()[0]->Info, "SQL Standard Default");
    EXPECT_EQ(s.AllStyles()[1]->BracketStart, QChar('"'));
    EXPECT_EQ(s.AllStyles()[2]->Symbols, QString(" ,;:.(){}[]=-*/^%<>#\r\n"));
    // The single quote starts a comment that runs to the end of the line rather than a string, as
    // the cases with 'it's and 'note show.
    EXPECT_EQ(s.LineComment, "'");
    EXPECT_EQ(s.Filter, "SQL Files (*.sql)|*.sql");
    EXPECT_EQ(s.CommentStyle, (TCharStyle{clNavy, clWhite, fsItalic}));
    EXPECT_EQ(s.AutoCompletion, (QStringList{"SELECT", "WHERE"}));
    EXPECT_EQ(s.Version(), "1.0");
}

TEST(SqlStyler, ColoursTheRunsOfALine) {
    struct Case {
        const char* line;
        Pieces runs;
    } cases[] = {
        {"select * from t",
         {{"select", keyword, 0},
          {" * ", symbol, 0},
          {"from", keyword, 0},
          {" ", symbol, 0},
          {"t", plain, 0}}},
        {"SeLeCt Selection", {{"SeLeCt", keyword, 0}, {" ", symbol, 0}, {"Selection", plain, 0}}},
        {"x.select", {{"x", plain, 0}, {".", symbol, 0}, {"select", keyword, 0}}},
        {"xselect", {{"xselect", plain, 0}}},
        {"a \"b c\" d",
         {{"a", plain, 0}, {" ", symbol, 0}, {"\"b c\"", quoted, 0}, {" ", symbol, 0}, {"d", plain, 0}}},
        {"12.5.3", {{"12", number, fsBold}, {".", symbol, 0}, {"5.3", number, fsBold}}},
        {"-5 +5", {{"-", symbol, 0}, {"5", number, fsBold}, {" ", symbol, 0}, {"+5", number, fsBold}}},
        {"1-2 x1", {{"1-2", number, fsBold}, {" ", symbol, 0}, {"x1", plain, 0}}},
        {"1e5", {{"1e5", number, fsBold}}},
        {"x 'it's } select", {{"x", plain, 0}, {" ", symbol, 0}, {"'it's } select", comment, fsItalic}}},
        {"\"it's\" 'note", {{"\"it's\"", quoted, 0}, {" ", symbol, 0}, {"'note", comment, fsItalic}}},
        {"{c} where", {{"{c}", comment, fsItalic}, {" ", symbol, 0}, {"where", keyword, 0}}},
        {"see http://x.org/a.b now",
         {{"see", plain, 0},
          {" ", symbol, 0},
          {"http://x.org/a.b", clBlue, fsUnderline},
          {" ", symbol, 0},
          {"now", plain, 0}}},
    };
    // Each case gets a fresh memo, so no parse state carries from one case to the next. The cases
    // show several rules. A keyword is matched only as a whole word and regardless of letter case,
    // even right after '.'. A '-' before a digit is a symbol while '+5' and '1-2' are numbers. A
    // line comment swallows everything after it, braces and keywords included.
    for (const Case& c : cases) {
        SqlMemo m({c.line});
        EXPECT_EQ(Runs(m, 0), c.runs) << c.line;
    }
}

TEST(SqlStyler, CommentsAndQuotesCarryAcrossLinesButLineCommentsDoNot) {
    SqlMemo m({"select {note", "more} from", "x 'rest {", "where"});
    EXPECT_EQ(Runs(m, 1), (Pieces{{"more}", comment, fsItalic}, {" ", symbol, 0}, {"from", keyword, 0}}));
    EXPECT_EQ(Runs(m, 3), (Pieces{{"where", keyword, 0}}));
    EXPECT_FALSE(m.LineStartState(3).InComment);
    // A double-quoted run left open also carries over the line break.
    SqlMemo q({"a \"open", "still\" b"});
    EXPECT_EQ(Runs(q, 1), (Pieces{{"still\"", quoted, 0}, {" ", symbol, 0}, {"b", plain, 0}}));
}

TEST(SqlStyler, KeywordCaseFollowsTheEditor) {
    SqlMemo m({"SELECT select"});
    m.SetCaseSensitive(true);
    // The list was lower-cased when the styler was attached to a case-insensitive editor.
    EXPECT_EQ(Runs(m, 0), (Pieces{{"SELECT", plain, 0}, {" ", symbol, 0}, {"select", keyword, 0}}));
}

// With URL awareness off the URL is cut at its delimiters, and the three symbol characters of
// "://" join into one piece.
TEST(SqlStyler, UrlAwareOffTokenizesUrls) {
    SqlMemo m({"http://x.org"});
    m.SetUrlAware(false);
    EXPECT_EQ(
        Runs(m, 0),
        (Pieces{
            {"http", plain, 0}, {"://", symbol, 0}, {"x", plain, 0}, {".", symbol, 0}, {"org", plain, 0}}));
}

// With the styler switched off even an unclosed '{' stays plain, yet the memo still treats the
// quote as a delimiter; a memo that never had a styler does not treat '(' as one.
TEST(SqlStyler, PlainTextWithoutStylerOrStyles) {
    SqlMemo m({"select {x"});
    m.SetUseStyler(false);
    EXPECT_EQ(Runs(m, 0), (Pieces{{"select {x", plain, 0}}));
    TestMemo bare({"select"});
    EXPECT_EQ(Runs(bare, 0), (Pieces{{"select", plain, 0}}));
    EXPECT_FALSE(bare.IsDelimiter('('));
    EXPECT_TRUE(m.IsDelimiter('\''));
}

TEST(SqlStyler, StylerGoneLeavesPlainText) {
    TestMemo m({"select"});
    {
        TAdvSQLMemoStyler styler;
        m.SetSyntaxStyles(&styler);
        EXPECT_TRUE(m.IsDelimiter('('));
        // The styler's style list points back to the memo it is attached to.
        EXPECT_EQ(styler.AllStyles().Memo, &m);
    }
    // Once the styler goes out of scope the memo reports none and colours the line as plain text.
    EXPECT_EQ(m.SyntaxStyles(), nullptr);
    EXPECT_EQ(Runs(m, 0), (Pieces{{"select", plain, 0}}));
}

TEST(SqlStyler, ElementStylesTakeTheEditorBackground) {
    TestMemo m;
    m.SetBkColor(0x123456);
    TAdvSQLMemoStyler styler;
    m.SetSyntaxStyles(&styler);
    // A style added after attaching takes the memo's background colour, not a fixed default.
    EXPECT_EQ(styler.AllStyles().Add()->BGColor, TColor(0x123456));
    EXPECT_FALSE(styler.AllStyles().ItemDestroyed);
    styler.Loaded(); // the stored form carried no style list: the built-in ones go
    EXPECT_EQ(styler.AllStyles().Count(), 0);
}

TEST(LineStartState, CachesEveryTwentiethLine) {
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << "select x";
    SqlMemo m(lines);
    // One look-up far down fills the cache on the way: every twentieth line and the asked line get
    // a valid stored state. Prop may be null, so it is tested before being dereferenced.
    m.LineStartState(99);
    for (int i : {20, 40, 60, 80, 99})
        EXPECT_TRUE(m.Lines().Prop(i) && m.Lines().Prop(i)->ParseStateValid) << i;
}

TEST(LineStartState, EditsAboveTheTopLineChangeItsColours) {
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << "select x";
    SqlMemo m(lines);
    m.SetGeometry({10, 80});
    m.CaretTo(0, 99);
    ASSERT_EQ(m.TopLine(), 90);
    EXPECT_FALSE(m.TopLineState().InComment);
    // An unclosed '{' far above the view must change the top line's stored state, and the earlier
    // Delete must undo that change, so edits have to invalidate cached states below them.
    m.Lines().Put(10, "{ opened");
    EXPECT_TRUE(m.TopLineState().InComment);
    EXPECT_EQ(Runs(m, 95), (Pieces{{"select x", comment, fsItalic}}));
    m.Lines().Delete(10);
    EXPECT_FALSE(m.TopLineState().InComment);
    EXPECT_EQ(Runs(m, 95).first(), (Piece{"select", keyword, 0}));
}

// Random edits against a scan from the top that uses no cache at all.
TEST(LineStartState, CachedStatesMatchAFullScanAfterRandomEdits) {
    // The pieces open and close brace comments, start line comments and quotes, and include a
    // quoted '{' that must not open a comment.
    const QStringList pieces = {"select", "{", "}", "\"", "'c", "x", " ", "from {y}", "\"a{\""};
    // A fixed seed makes any failing round reproducible.
    QRandomGenerator rng(7);
    auto randomLine = [&] {
        QString s;
        // From zero to three pieces, so empty lines occur too.
        const int n = rng.bounded(4);
        for (int i = 0; i < n; ++i)
            s += pieces[rng.bounded(pieces.size())];
        return s;
    };
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << randomLine();
    SqlMemo m(lines);
    for (int round = 0; round < 400; ++round) {
        const int count = m.Lines().Count();
        switch (rng.bounded(4)) {
        case 0:
            m.Lines().Put(rng.bounded(count), randomLine());
            break;
        case 1:
            // A bound of count + 1 lets an insert also append after the last line.
            m.Lines().Insert(rng.bounded(count + 1), randomLine());
            break;
        case 2:
            // The last line is never deleted, so every bounded(count) call keeps a positive bound.
            if (count > 1)
                m.Lines().Delete(rng.bounded(count));
            break;
        default:
            m.Lines().Put(rng.bounded(count), m.Lines().Get(rng.bounded(count)));
        }
        // For n of zero the expected state stays the default one.
        const int n = rng.bounded(m.Lines().Count());
        const TMemoSyntax syntax = m.Syntax();
        TParseState expected;
        for (int k = 0; k < n; ++k)
            expected = syntax.ScanLine(m.Lines().Get(k), expected);
        // ASSERT stops at the first mismatch, since later rounds build on the same lines.
        ASSERT_EQ(m.LineStartState(n), expected) << "round " << round << " line " << n;
    }
}

TEST(SqlStyler, BaseDefaultsAndKeywordOrder) {
    TAdvCustomMemoStyler base;
    EXPECT_EQ(base.CommentStyle, (TCharStyle{clSilver, clWhite, fsItalic}));
    EXPECT_EQ(base.NumberStyle, (TCharStyle{clNavy, clWhite, fsBold}));
    EXPECT_TRUE(base.LineComment.isEmpty());
    EXPECT_EQ(base.AllStyles().Count(), 0);
    const THintParameter& hint = base.HintParameter;
    EXPECT_EQ(hint.TextColor, clBlack);
    EXPECT_EQ(hint.BkColor, clInfoBk);
    // The four hint characters are checked at once by joining them in order.
    EXPECT_EQ(hint.HintCharStart + hint.HintCharEnd + hint.HintCharDelimiter + hint.HintCharWriteDelimiter,
              "();,");
    // Index 1 sets CommentStyle and index 2 NumberStyle, as the two checks after it show.
    base.SetStyle(1, {clRed, clNone, fsBold});
    base.SetStyle(2, {clLime, clWhite, 0});
    EXPECT_EQ(base.CommentStyle.TextColor, clRed);
    EXPECT_EQ(base.NumberStyle.TextColor, clLime);

    const TElementStyle* item = base.AllStyles().Add();
    EXPECT_EQ(item->Font.Name, "Courier New");
    EXPECT_EQ(item->Font.Size, 8);
    EXPECT_EQ(item->Font.Color, clBlack);
    EXPECT_EQ(item->Font.Style, 0);
    EXPECT_EQ(item->BGColor, clWhite);
    EXPECT_EQ(item->StyleType, TStyleType::stKeyword);
    EXPECT_TRUE(item->BracketStart.isNull() && item->BracketEnd.isNull());

    TAdvSQLMemoStyler sql;
    const QStringList& words = TAdvSQLMemoStyler::DefaultKeyWords();
    EXPECT_EQ(words.first(), "Proc");
    EXPECT_EQ(words.mid(19, 5), (QStringList{"Insert", "Values", "Update", "From", "Delete"}));
    // The default list holds "Delete" twice, and the test pins that order and count.
    EXPECT_EQ(words.count("Delete"), 2);
    EXPECT_EQ(words.last(), "Like");
    // Four strings joined in order are checked at once.
    EXPECT_EQ(sql.Description + sql.DefaultExtension + sql.StylerName + sql.Extensions, "SQL.sqlSQLsql");
    EXPECT_EQ(sql.MultiCommentLeft + sql.MultiCommentRight, "{}");
    EXPECT_EQ(sql.NumberStyle, (TCharStyle{clFuchsia, clWhite, fsBold}));
    EXPECT_EQ(sql.AllStyles()[0]->Font.Color, clGreen);
    EXPECT_EQ(sql.AllStyles()[1]->Font.Color, clBlue);
    EXPECT_EQ(sql.AllStyles()[2]->Font.Color, clTeal);
    EXPECT_EQ(sql.AllStyles()[1]->Info + "|" + sql.AllStyles()[2]->Info, "Double Quote|Symbols Delimiters");
}

TEST(SqlStyler, UrlChunks) {
    struct Case {
        const char* line;
        QStringList urls;
    } cases[] = {
        {"see http://a.org, www.b.com", {"http://a.org", "www.b.com"}},
        {"HTTPS://X mailto:me@x ftp://f nntp://n", {"HTTPS://X", "mailto:me@x", "ftp://f", "nntp://n"}},
        {"\"www.q.com\"'http://r'", {"www.q.com", "http://r"}},
        {"xhttp://a wwwb.com www http:/a", {}},
    };
    for (const Case& c : cases) {
        const QString line = c.line;
        QStringList urls;
        int covered = 0;
        for (const TLineChunk& chunk : TMemoSyntax::SplitChunks(line, true)) {
            EXPECT_EQ(chunk.Start, covered);
            covered += chunk.Length;
            if (chunk.IsURL)
                urls << line.mid(chunk.Start, chunk.Length);
        }
        EXPECT_EQ(covered, line.size());
        EXPECT_EQ(urls, c.urls) << c.line;
        const auto whole = TMemoSyntax::SplitChunks(line, false);
        // With awareness off the whole line is one non-URL chunk; ASSERT guards the index below.
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_FALSE(whole[0].IsURL);
    }
}

TEST(SqlStyler, RunColoursFallBackToTheEditor) {
    SqlMemo m({"x"});
    m.SetBkColor(0x00EEEEEE);
    m.FontColor = clGray;
    // Setting a background to clNone makes the run fall back to the memo's background.
    m.styler.AllStyles()[0]->BGColor = clNone;
    m.styler.CommentStyle.BkColor = clNone;
    const TMemoSyntax syntax = m.Syntax();
    TParseState keywordRun;
    keywordRun.IsKeyword = true;
    keywordRun.StyleIndex = 0;
    EXPECT_EQ(syntax.RunColors(keywordRun).BkColor, TColor(0x00EEEEEE));
    EXPECT_EQ(syntax.RunColors(keywordRun).TextColor, clGreen);
    TParseState comment;
    comment.InComment = true;
    EXPECT_EQ(syntax.RunColors(comment).BkColor, TColor(0x00EEEEEE));
    TParseState broken;
    broken.IsSymbol = true;
    // A style index with no style behind it falls back to the memo's FontColor.
    broken.StyleIndex = 17; // no such style
    EXPECT_EQ(syntax.RunColors(broken).TextColor, clGray);
    TParseState url = comment;
    url.IsURL = true; // a URL inside a comment keeps the URL style
    EXPECT_EQ(syntax.RunColors(url).Style, fsUnderline);
}

TEST(LineStartState, EditsByTypingAboveTheViewRecolourIt) {
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << "select x";
    SqlMemo m(lines);
    m.SetGeometry({20, 80});
    m.CaretTo(0, 299);
    ASSERT_FALSE(m.TopLineState().InComment);
    m.CaretTo(0, 30);
    TypeKeys(m, "{{}");
    m.CaretTo(0, 299);
    EXPECT_TRUE(m.TopLineState().InComment);
    EXPECT_EQ(Runs(m, 290), (Pieces{{"select x", comment, fsItalic}}));
    m.CaretTo(0, 150);
    TypeKeys(m, "}{Enter}");
    m.CaretTo(0, 299);
    EXPECT_FALSE(m.TopLineState().InComment);
    m.Undo();
    EXPECT_TRUE(m.LineStartState(290).InComment);
}

// Typing, several edits between look-ups, with and without wrap: the cached states agree with a
// scan from the top that uses no cache.
TEST(LineStartState, CachedStatesMatchAFullScanWhileTyping) {
    // "{{}" types a literal brace, as in the test above; the rest are keys and caret moves, so
    // edits land on varied lines.
    const QStringList keys = {"{{}",
                              "}",
                              "\"",
                              "'",
                              "x",
                              " ",
                              "{Enter}",
                              "{Back}",
                              "{Del}",
                              "{Ctrl+Y}",
                              "{Up}",
                              "{Down}",
                              "{Up}{Up}{Up}",
                              "{Down}{Down}{Down}",
                              "{End}",
                              "{Home}"};
    for (bool wrap : {false, true}) {
        QRandomGenerator rng(wrap ? 11 : 5);
        QStringList lines;
        for (int i = 0; i < 120; ++i)
            lines << QString("select a, b from t%1 where x = 1").arg(i);
        SqlMemo m(lines);
        if (wrap) {
            // A narrow right margin makes every statement line wrap, so the same edits also run on
            // wrapped rows.
            m.SetRightMargin(12);
            m.SetWordWrap(TWordWrapStyle::wwRightMargin);
        }
        m.CaretTo(0, 40);
        for (int round = 0; round < 300; ++round) {
            // From zero to three edits between look-ups, so some look-ups follow none and some
            // follow several.
            const int edits = rng.bounded(4);
            for (int e = 0; e < edits; ++e)
                TypeKeys(m, keys[rng.bounded(keys.size())]);
            const int n = rng.bounded(m.Lines().Count());
            const TMemoSyntax syntax = m.Syntax();
            TParseState expected;
            for (int k = 0; k < n; ++k)
                expected = syntax.ScanLine(m.Lines().Get(k), expected);
            ASSERT_EQ(m.LineStartState(n), expected)
                << "wrap " << wrap << " round " << round << " line " << n;
        }
    }
}

// Quoted runs and comments may begin inside a word, also when chunks do not cut the line there.
TEST(SqlStyler, QuotesAndCommentsBeginInsideWords) {
    struct Case {
        const char* line;
        Pieces runs;
    } cases[] = {
        {"ab\"c d\"ef", {{"ab", plain, 0}, {"\"c d\"", quoted, 0}, {"ef", plain, 0}}},
        {"ab{c}de", {{"ab", plain, 0}, {"{c}", comment, fsItalic}, {"de", plain, 0}}},
        {"abc'de f", {{"abc", plain, 0}, {"'de f", comment, fsItalic}}},
        {"x12 y", {{"x12", plain, 0}, {" ", symbol, 0}, {"y", plain, 0}}},
        {"caf\u00e9\u20ac\"q\"", {{"caf\u00e9\u20ac", plain, 0}, {"\"q\"", quoted, 0}}},
    };
    // Both URL modes, since chunks cut the line differently in each. Digits inside a word stay
    // plain, and non-ASCII letters stay part of the plain word.
    for (bool urlAware : {true, false})
        for (const Case& c : cases) {
            SqlMemo m({c.line});
            m.SetUrlAware(urlAware);
            EXPECT_EQ(Runs(m, 0), c.runs) << c.line << " url aware " << urlAware;
        }
}
