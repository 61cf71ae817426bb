// One very long line (a statement of a megabyte, no word wrap): painting cuts into tokens only the
// part on screen, from states kept along the line, with the colours the whole line gives; an edit
// keeps the states before it; the caret's blink repaints the caret's cell only.
#include "MemoTestUtil.h"
#include "editor/TAdvAccessSQLMemoStyler.h"
#include "editor/TAdvSQLMemoStyler.h"
#include "editor/TLineTokenCache.h"
#include "editor/view/TAdvMemo.h"
#include "platform/ScriptedPrompts.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString longStatement(int bytes) {
    const QString piece = QStringLiteral("SELECT o.OrderID, 'it''s {x}' AS n, [Order Date] FROM Orders o "
                                         "WHERE o.Freight > 12.5 AND d = #1/2/2024# OR c = \"a b\" ");
    return piece.repeated(bytes / static_cast<int>(piece.size()) + 1).left(bytes);
}

// The colour of every character of [from, to) as the runs give it.
QList<TColor> coloursOf(const TMemoSyntax& syntax, const std::vector<TStyledRun>& runs, int from, int to) {
    QList<TColor> out(to - from, TColor(-1));
    for (const TStyledRun& r : runs)
        for (int i = std::max(from, r.Start); i < std::min(to, r.Start + r.Length); ++i)
            out[i - from] = syntax.RunColors(r.State).TextColor;
    return out;
}

} // namespace

TEST(LongLines, WindowsColourAsTheWholeLineDoes) {
    TAdvAccessSQLMemoStyler access;
    TAdvSQLMemoStyler sql;
    for (TAdvCustomMemoStyler* styler :
         {static_cast<TAdvCustomMemoStyler*>(&access), static_cast<TAdvCustomMemoStyler*>(&sql)}) {
        SCOPED_TRACE(styler->StylerName.toStdString());
        TestMemo m({longStatement(200000)});
        m.SetSyntaxStyles(styler);
        const TMemoSyntax syntax = m.Syntax();
        const QString line = m.Lines().Get(0);
        TParseState whole;
        std::vector<TStyledRun> all;
        syntax.TokenizeLine(line, whole, all);

        TLineTokenCache cache;
        std::vector<TStyledRun> runs;
        for (int from : {150000, 0, 7, 99999, 199950, 12345}) {
            const int to = std::min(from + 120, static_cast<int>(line.size()));
            cache.Runs(syntax, 0, line, TParseState(), from, to, runs);
            EXPECT_EQ(coloursOf(syntax, runs, from, to), coloursOf(syntax, all, from, to)) << from;
        }
        EXPECT_EQ(cache.EndState(syntax, 0, line, TParseState()), whole);

        // An edit late in the line keeps the states before it: the window before it costs little.
        QString edited = line;
        edited.insert(190000, QStringLiteral("'"));
        cache.Clear();
        cache.Runs(syntax, 0, line, TParseState(), 189000, 189100, runs);
        const qint64 first = cache.Tokenized();
        cache.Runs(syntax, 0, edited, TParseState(), 189000, 189100, runs);
        EXPECT_LT(cache.Tokenized() - first, 4 * TLineTokenCache::kSpacing);
        TParseState afterEdit;
        std::vector<TStyledRun> allEdited;
        syntax.TokenizeLine(edited, afterEdit, allEdited);
        cache.Runs(syntax, 0, edited, TParseState(), 195000, 195100, runs);
        EXPECT_EQ(coloursOf(syntax, runs, 195000, 195100), coloursOf(syntax, allEdited, 195000, 195100));
    }
}

namespace {

struct Screen {
    explicit Screen(const QStringList& lines) {
        memo.resize(600, 200);
        memo.SetSyntaxStyles(&styler);
        memo.SetClipboard(&clipboard);
        memo.SetPrompts(&prompts);
        memo.SetLines(lines);
        memo.show();
        memo.activateWindow();
        memo.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&memo));
        QApplication::processEvents();
    }
    TAdvAccessSQLMemoStyler styler;
    TMemoryClipboard clipboard;
    ScriptedPrompts prompts;
    TAdvMemo memo;
};

// Records the rectangles the viewport is asked to repaint.
struct PaintSpy : QObject {
    QList<QRect> rects;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            rects << static_cast<QPaintEvent*>(e)->rect();
        return false;
    }
};

} // namespace

TEST(LongLinesView, PaintingAMegabyteLineTokenizesWhatIsOnScreen) {
    Screen s({longStatement(1 << 20)});
    const qint64 atStart = s.memo.LongLineTokens().Tokenized();
    EXPECT_LT(atStart, 4 * TLineTokenCache::kSpacing); // the first screen only
    QTest::keyClick(&s.memo, Qt::Key_End);
    QApplication::processEvents();
    EXPECT_GT(s.memo.LeftColumn(), 1000000);
    const qint64 atEnd = s.memo.LongLineTokens().Tokenized();

    // Typing at the end: the part before the caret is not cut into tokens again.
    QTest::keyClicks(&s.memo, "x = 1");
    QApplication::processEvents();
    EXPECT_EQ(s.memo.Lines().Get(0).right(5), QStringLiteral("x = 1"));
    EXPECT_LT(s.memo.LongLineTokens().Tokenized() - atEnd, 5 * 4 * TLineTokenCache::kSpacing);

    // The caret's blink asks for the caret's cell only, and that paint tokenizes next to nothing.
    PaintSpy spy;
    s.memo.viewport()->installEventFilter(&spy);
    const qint64 beforeBlink = s.memo.LongLineTokens().Tokenized();
    QMetaObject::invokeMethod(s.memo.BlinkTimer(), "timeout");
    QApplication::processEvents();
    s.memo.viewport()->removeEventFilter(&spy);
    ASSERT_FALSE(spy.rects.isEmpty());
    for (const QRect& r : spy.rects)
        EXPECT_LE(r.width(), s.memo.Layout().CharWidth + 2);
    EXPECT_LT(s.memo.LongLineTokens().Tokenized() - beforeBlink, 2 * TLineTokenCache::kSpacing);
}
