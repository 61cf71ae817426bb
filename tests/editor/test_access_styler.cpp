// The window's Access SQL colours: text literals in either quote with doubled quotes inside,
// [names], #dates#, keywords after a literal, no comments; a literal cut by the word wrap keeps its
// colour on its continuation, in the tokens and on the screen.
#include "MemoTestUtil.h"
#include "editor/TAdvAccessSQLMemoStyler.h"
#include "editor/view/TAdvMemo.h"
#include "platform/ScriptedPrompts.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A run of text with one colour. The defaulted == lets EXPECT_EQ compare whole lists.
struct Piece {
    QString text;
    TColor color;
    bool operator==(const Piece&) const = default;
};
using Pieces = QList<Piece>;

// Prints the text, then the colour in hex, in failure messages.
void PrintTo(const Piece& r, std::ostream* os) {
    *os << '"' << r.text.toStdString() << "\" " << std::hex << r.color;
}

// The coloured pieces of each row, neighbours of one colour joined; spaces and symbols go with
// what they follow when they share its colour.
Pieces Colours(TAdvCustomMemo& m, int row) {
    // Starts from the memo's parse state at the start of the row, so a wrapped row that begins
    // inside a literal tokenizes as text. Each run's colour comes from its state, and neighbours
    // with one colour merge: in "a = 'x'", the space, '=' and space are all symbol colour and
    // become " = ".
    TParseState state = m.LineStartState(row);
    std::vector<TStyledRun> runs;
    const TMemoSyntax syntax = m.Syntax();
    const QString text = m.Lines().Get(row);
    syntax.TokenizeLine(text, state, runs);
    Pieces out;
    for (const TStyledRun& r : runs) {
        const TColor c = syntax.RunColors(r.State).TextColor;
        const QString piece = text.mid(r.Start, r.Length);
        if (!out.isEmpty() && out.last().color == c)
            out.last().text += piece;
        else
            out << Piece{piece, c};
    }
    return out;
}

// The colour the tests expect for each kind of token.
const TColor kw = clGreen, sym = clTeal, plain = clBlack, text = clBlue, name = clMaroon, date = clPurple,
             number = clFuchsia;

// A TestMemo with the Access styler installed on it.
struct AccessMemo : TestMemo {
    explicit AccessMemo(const QStringList& lines) : TestMemo(lines) { SetSyntaxStyles(&styler); }
    TAdvAccessSQLMemoStyler styler;
};

} // namespace

TEST(AccessStyler, LiteralsNamesAndDates) {
    struct Case {
        const char* what;
        QString line;
        Pieces expected;
    };
    const Case cases[] = {
        {"single quotes are a literal, keywords after it keep their colour",
         "WHERE a = 'x' AND b",
         {{"WHERE", kw},
          {" ", sym},
          {"a", plain},
          {" = ", sym},
          {"'x'", text},
          {" ", sym},
          {"AND", kw},
          {" ", sym},
          {"b", plain}}},
        {"a doubled quote stays inside",
         "SELECT 'it''s', \"say \"\"hi\"\"\" FROM t",
         {{"SELECT", kw},
          {" ", sym},
          {"'it''s'", text},
          {", ", sym},
          {"\"say \"\"hi\"\"\"", text},
          {" ", sym},
          {"FROM", kw},
          {" ", sym},
          {"t", plain}}},
        {"names in brackets, with spaces and keywords inside",
         "SELECT [Order Date], [From] FROM [My Table]",
         {{"SELECT", kw},
          {" ", sym},
          {"[Order Date]", name},
          {", ", sym},
          {"[From]", name},
          {" ", sym},
          {"FROM", kw},
          {" ", sym},
          {"[My Table]", name}}},
        {"dates between hashes",
         "WHERE d > #2024-01-31# OR n < 5",
         {{"WHERE", kw},
          {" ", sym},
          {"d", plain},
          {" > ", sym},
          {"#2024-01-31#", date},
          {" ", sym},
          {"OR", kw},
          {" ", sym},
          {"n", plain},
          {" < ", sym},
          {"5", number}}},
        {"no comments: braces and quotes mean nothing more",
         "SELECT {x} FROM t WHERE c = '{'",
         {{"SELECT", kw},
          {" {", sym},
          {"x", plain},
          {"} ", sym},
          {"FROM", kw},
          {" ", sym},
          {"t", plain},
          {" ", sym},
          {"WHERE", kw},
          {" ", sym},
          {"c", plain},
          {" = ", sym},
          {"'{'", text}}},
    };
    // A new memo for each case, so no parse state carries over from the previous line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccessMemo m({c.line});
        EXPECT_EQ(Colours(m, 0), c.expected);
    }
}

TEST(AccessStyler, AWrappedLiteralKeepsItsColourOnItsContinuation) {
    // With a margin of 34, the first line wraps into at least three rows, the second of which
    // starts inside the quoted literal. "SELECT 1" is a separate line and lands on the last row.
    AccessMemo m(
        {"SELECT * FROM t WHERE note = 'a long text that the wrap cuts' AND [x y] = #1/2/2024#", "SELECT 1"});
    m.SetRightMargin(34);
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    ASSERT_GE(m.Lines().Count(), 4);
    ASSERT_TRUE(m.Lines().IsContinuation(1));
    // The row the literal goes on in starts inside it: its words are text, the keyword after it green.
    const Pieces second = Colours(m, 1);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(second.first().color, text) << second.first().text.toStdString();
    // The wrap decides where AND falls, so every row from 1 onward is searched.
    bool andIsKeyword = false;
    for (int row = 1; row < m.Lines().Count(); ++row)
        for (const Piece& p : Colours(m, row))
            andIsKeyword = andIsKeyword || (p.text == QLatin1String("AND") && p.color == kw);
    EXPECT_TRUE(andIsKeyword);
    // The next line starts outside any literal.
    const int last = m.Lines().Count() - 1;
    // The last row begins a new line outside any literal, so its first word is a keyword.
    EXPECT_EQ(Colours(m, last).first(), (Piece{"SELECT", kw}));
}

namespace {

// Adds the absolute differences of the three channels and accepts under 60, so anti-aliased ink
// still matches. For example, (10,120,5) against (0,128,0) gives 10 + 8 + 5 = 23.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

// The colour of the darkest pixel of a cell: the ink of its glyph.
QColor ink(const QImage& img, const QRect& cell) {
    // Starting from white, keeps the pixel with the lowest lightness. Cell coordinates are scaled
    // by the device pixel ratio, because the grabbed image is in device pixels.
    QColor best(255, 255, 255);
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = img.pixelColor(QPoint(x, y) * img.devicePixelRatio());
            if (c.lightness() < best.lightness())
                best = c;
        }
    return best;
}

} // namespace

// Renders a real TAdvMemo, grabs its viewport and checks the glyph colour at chosen words.
// Keywords must be green, bracketed names maroon, the literal's words blue even on a continuation
// row, and dates purple.
TEST(AccessStylerView, ColoursOnScreenWithAWrappedLiteral) {
    TAdvAccessSQLMemoStyler styler;
    TMemoryClipboard clipboard;
    ScriptedPrompts prompts;
    TAdvMemo memo;
    memo.resize(520, 200);
    memo.SetSyntaxStyles(&styler);
    memo.SetClipboard(&clipboard);
    memo.SetPrompts(&prompts);
    memo.SetRightMargin(30);
    memo.SetWordWrap(TWordWrapStyle::wwRightMargin);
    memo.SetLines({"SELECT [Name] FROM t WHERE x = 'text that wraps onto the next row' AND d = #1/1/2024#"});
    memo.show();
    ASSERT_GE(memo.Lines().Count(), 3);
    // Lets the show and paint events run before the viewport is grabbed.
    QApplication::processEvents();
    const QImage img = memo.viewport()->grab().toImage();
    const TMemoLayout& l = memo.Layout();
    // Finds the word's position in the row and samples the layout cell at at + 1. A word that is
    // not found fails the EXPECT.
    auto cellOf = [&](const QString& what, int row) {
        const int at = static_cast<int>(memo.Lines().Get(row).indexOf(what));
        EXPECT_GE(at, 0) << what.toStdString();
        return l.Cell(at + 1, row);
    };
    EXPECT_TRUE(near(ink(img, cellOf("SELECT", 0)), QColor(0, 128, 0)));
    EXPECT_TRUE(near(ink(img, cellOf("Name", 0)), QColor(128, 0, 0)));
    // The literal's words on the continuation rows are blue, not black or green.
    int row = 1;
    // The wrap decides which continuation row holds "next", so the rows are searched for it.
    while (row < memo.Lines().Count() && !memo.Lines().Get(row).contains(QLatin1String("next")))
        ++row;
    ASSERT_LT(row, memo.Lines().Count());
    EXPECT_TRUE(near(ink(img, cellOf("next", row)), QColor(0, 0, 255)));
    // AND and the date share the row searched for here, because the test expects both on it.
    int andRow = 1;
    while (andRow < memo.Lines().Count() && !memo.Lines().Get(andRow).contains(QLatin1String("AND")))
        ++andRow;
    ASSERT_LT(andRow, memo.Lines().Count());
    EXPECT_TRUE(near(ink(img, cellOf("AND", andRow)), QColor(0, 128, 0)));
    EXPECT_TRUE(near(ink(img, cellOf("2024", andRow)), QColor(128, 0, 128)));
}
