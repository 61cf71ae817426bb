// Text from the real world in the editor: emoji (surrogate pairs, modifiers, flags), letters with
// combining accents and wide East Asian characters. The caret, the deletions, the selection and the
// typing step over whole characters; the grid gives wide characters two cells and accents none, and
// drawing, hits, caret and selection agree on it (read back from grabbed pixels). Input methods,
// small wheel steps, Ctrl+Z and the caret past a line's end are here too.
#include "MemoTestUtil.h"
#include "editor/TAdvSQLMemoStyler.h"
#include "editor/TMemoCells.h"
#include "editor/view/TAdvMemo.h"
#include "platform/ScriptedPrompts.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using L = QStringList;

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");                 // U+1F600, two units
const QString kThumb = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumb + skin tone
const QString kFlag = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");  // two indicators: DE
const QString kAccent = QStringLiteral("e\u0301");                            // e + combining acute
const QString kWide = QStringLiteral("\u65E5");                               // CJK, one unit, two cells

// No half of a surrogate pair stands alone.
bool wholeUtf16(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate()) {
            if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (s[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

struct Case {
    const char* name;
    QString special; // the character between "a" and "b"
    int cells;       // its width on the grid
};

std::vector<Case> cases() {
    return {{"emoji", kEmoji, 2},
            {"emoji with modifier", kThumb, 2},
            {"flag", kFlag, 2},
            {"combining accent", kAccent, 1},
            {"wide CJK", kWide, 2}};
}

} // namespace

TEST(Graphemes, CellsOfWholeCharacters) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QString line = QStringLiteral("a") + c.special + QStringLiteral("b");
        const int n = static_cast<int>(c.special.size());
        EXPECT_EQ(MemoCells::NextCluster(line, 1), 1 + n);
        EXPECT_EQ(MemoCells::PrevCluster(line, 1 + n), 1);
        EXPECT_EQ(MemoCells::ColumnOf(line, 1 + n), 1 + c.cells);
        EXPECT_EQ(MemoCells::ColumnOf(line, static_cast<int>(line.size()) + 2), 2 + c.cells + 2);
        // Every cell of the character shows its start; the cell after it the "b".
        for (int cell = 1; cell <= c.cells; ++cell)
            EXPECT_EQ(MemoCells::IndexAtColumn(line, cell), 1);
        EXPECT_EQ(MemoCells::IndexAtColumn(line, 1 + c.cells), 1 + n);
        for (int i = 2; i < 1 + n; ++i)
            EXPECT_FALSE(MemoCells::AtClusterBoundary(line, i)) << i;
    }
    // Flags next to each other pair their indicators two by two.
    const QString flags = kFlag + kFlag + kFlag;
    EXPECT_EQ(MemoCells::NextCluster(flags, 0), 4);
    EXPECT_EQ(MemoCells::NextCluster(flags, 4), 8);
    EXPECT_EQ(MemoCells::PrevCluster(flags, 12), 8);
    EXPECT_EQ(MemoCells::PrevCluster(flags, 8), 4);
    EXPECT_EQ(MemoCells::PrevCluster(flags, 4), 0);
    for (int i : {2, 6, 10})
        EXPECT_FALSE(MemoCells::AtClusterBoundary(flags, i)) << i;
    for (int i : {4, 8})
        EXPECT_TRUE(MemoCells::AtClusterBoundary(flags, i)) << i;
    EXPECT_EQ(MemoCells::ColumnOf(flags, 12), 6);
    // A long plain line: columns and positions are the same, far along it too.
    const QString longLine = QString(100000, QLatin1Char('x')) + kEmoji + QStringLiteral("y");
    EXPECT_EQ(MemoCells::ColumnOf(longLine, 100000), 100000);
    EXPECT_EQ(MemoCells::ColumnOf(longLine, 100002), 100002);
    EXPECT_EQ(MemoCells::IndexAtColumn(longLine, 100002), 100002);
    EXPECT_EQ(MemoCells::IndexAtColumn(longLine, 100005), 100005);
    EXPECT_EQ(MemoCells::IndexAtColumn(longLine, 100001), 100000);
}

TEST(Graphemes, KeysStepOverWholeCharacters) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const QString line = QStringLiteral("a") + c.special + QStringLiteral("b");
        const int n = static_cast<int>(c.special.size());
        const QList<int> stops = {0, 1, 1 + n, 2 + n};

        TestMemo m({line});
        QList<int> seen = {m.CaretX()};
        for (int i = 0; i < 3; ++i) {
            TypeKeys(m, "{Right}");
            seen << m.CaretX();
        }
        EXPECT_EQ(seen, stops);
        QList<int> back = {m.CaretX()};
        for (int i = 0; i < 3; ++i) {
            TypeKeys(m, "{Left}");
            back.prepend(m.CaretX());
        }
        EXPECT_EQ(back, stops);

        // Shift+Right selects the whole character.
        m.CaretTo(1, 0);
        TypeKeys(m, "{Shift+Right}");
        EXPECT_EQ(m.SelText(), c.special);

        // Backspace after it and Delete before it take it whole; undo brings it back whole.
        TestMemo back1({line});
        back1.CaretTo(1 + n, 0);
        TypeKeys(back1, "{Back}");
        EXPECT_EQ(back1.Text(), (L{"ab"}));
        EXPECT_EQ(back1.Caret(), QPoint(1, 0));
        TypeKeys(back1, "{Ctrl+Z}");
        EXPECT_EQ(back1.Text(), (L{line}));
        TestMemo del({line});
        del.CaretTo(1, 0);
        TypeKeys(del, "{Del}");
        EXPECT_EQ(del.Text(), (L{"ab"}));
        TypeKeys(del, "{Ctrl+Z}");
        EXPECT_EQ(del.Text(), (L{line}));
        TypeKeys(del, "{Ctrl+Shift+Z}");
        EXPECT_EQ(del.Text(), (L{"ab"}));

        // Typing before and after it.
        TestMemo typed({line});
        typed.CaretTo(1, 0);
        TypeKeys(typed, "x");
        typed.CaretTo(2 + n, 0);
        TypeKeys(typed, "y");
        EXPECT_EQ(typed.Text(), (L{QStringLiteral("ax") + c.special + QStringLiteral("yb")}));

        // A position inside the character is never taken: the caret goes to its start.
        if (n > 1) {
            TestMemo inside({line});
            inside.CaretTo(2, 0);
            EXPECT_EQ(inside.CaretX(), 1);
            TypeKeys(inside, "z");
            EXPECT_TRUE(wholeUtf16(inside.Text().first()));
            EXPECT_EQ(inside.Text(), (L{QStringLiteral("az") + c.special + QStringLiteral("b")}));
        }
    }
}

TEST(Graphemes, TypedEmojiIsOneStepAndUpDownKeepTheColumn) {
    TestMemo m({"ab"});
    m.CaretTo(1, 0);
    m.KeyPressText(kEmoji);
    m.KeyPressText(kThumb);
    EXPECT_EQ(m.Text(), (L{QStringLiteral("a") + kEmoji + kThumb + QStringLiteral("b")}));
    EXPECT_EQ(m.CaretX(), 7);
    TypeKeys(m, "{Back}{Back}");
    EXPECT_EQ(m.Text(), (L{"ab"}));
    TypeKeys(m, "{Ctrl+Z}");
    EXPECT_TRUE(wholeUtf16(m.Text().first()));

    // Up and Down keep the grid column: after the emoji (column 2) is column 2 below.
    TestMemo grid({kEmoji + QStringLiteral("cd"), "wxyz", kWide + kWide});
    grid.CaretTo(2, 0);
    TypeKeys(grid, "{Down}");
    EXPECT_EQ(grid.Caret(), QPoint(2, 1));
    TypeKeys(grid, "{Down}");
    EXPECT_EQ(grid.Caret(), QPoint(1, 2)); // column 2: after the first wide character
    TypeKeys(grid, "{Up}{Up}");
    EXPECT_EQ(grid.Caret(), QPoint(2, 0));
}

TEST(Graphemes, WordWrapNeverCutsACharacterAndCountsCells) {
    const QString emoji = QStringLiteral("abc") + kEmoji + kEmoji + kEmoji + QStringLiteral("def");
    const QString wide = kWide.repeated(6); // 6 units, 12 cells
    for (const QString& line : {emoji, wide}) {
        for (int width = 2; width <= 8; ++width) {
            const QStringList rows = TAdvCustomMemo::WrapText(line, width);
            EXPECT_EQ(rows.join(QString()), line);
            for (const QString& row : rows) {
                EXPECT_TRUE(wholeUtf16(row)) << width;
                EXPECT_LE(MemoCells::ColumnOf(row, static_cast<int>(row.size())), std::max(width, 2))
                    << width;
            }
        }
    }
    // In the editor: the wide line wraps at the margin by its cells, and typing keeps it so.
    TestMemo m({wide});
    m.SetRightMargin(8);
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    EXPECT_EQ(m.Text(), (L{kWide.repeated(4), kWide.repeated(2)}));
    m.CaretTo(2, 1);
    m.KeyPressText(kWide + kWide);
    EXPECT_EQ(m.Text(), (L{kWide.repeated(4), kWide.repeated(4)}));
}

// ---------------------------------------------------------------- on screen

namespace {

struct Screen {
    explicit Screen(const QStringList& lines, QSize size = QSize(500, 240)) {
        memo.resize(size);
        memo.SetSyntaxStyles(&styler);
        memo.SetClipboard(&clipboard);
        memo.SetPrompts(&prompts);
        memo.SetLines(lines);
        memo.show();
        memo.activateWindow();
        memo.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&memo));
    }
    QWidget* vp() { return memo.viewport(); }
    QPoint cell(int column, int row) const { return memo.Layout().Cell(column, row).center(); }
    QImage grab() {
        QApplication::processEvents();
        return memo.viewport()->grab().toImage();
    }
    QStringList text() const { return memo.Lines().ToStringList(); }

    TAdvSQLMemoStyler styler;
    TMemoryClipboard clipboard;
    ScriptedPrompts prompts;
    TAdvMemo memo;
};

bool dark(const QColor& c) {
    return c.red() + c.green() + c.blue() < 3 * 160;
}

// The horizontal pixel span of the ink in [left, right) of a text row (device pixels counted once).
std::pair<int, int> inkSpan(const QImage& img, const QRect& row, int left, int right) {
    int first = -1, last = -1;
    const qreal dpr = img.devicePixelRatio();
    for (int x = left; x < right; ++x)
        for (int y = row.top() + 1; y < row.bottom() - 1; ++y)
            if (dark(img.pixelColor(QPoint(x, y) * dpr))) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

TEST(GraphemesView, GlyphsSitOnTheCellsTheCaretUses) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // "xyz" after the character: its letters must sit on the cells the grid gives them.
        const QString line = QStringLiteral("a") + c.special + QStringLiteral("xyz");
        // The same letters on the plain grid below, where they sit right.
        Screen s({line, QString(1 + c.cells, QLatin1Char(' ')) + QStringLiteral("xyz")});
        const TMemoLayout& l = s.memo.Layout();
        const int n = static_cast<int>(c.special.size());
        s.memo.CaretTo(1 + n, 0);
        EXPECT_EQ(s.memo.CaretColumn(), 1 + c.cells);
        EXPECT_EQ(s.memo.CaretRect().left(), l.Cell(1 + c.cells, 0).left());
        const QImage img = s.grab();
        const QRect row = l.Row(0);
        // The "x", "y" and "z" each inside their own cell, like the letters of the plain line.
        for (int k = 0; k < 3; ++k) {
            const QRect cell = l.Cell(1 + c.cells + k, 0);
            const auto [first, last] = inkSpan(img, row, cell.left(), cell.right() + 1);
            EXPECT_GE(first, cell.left()) << k;
            EXPECT_LE(last, cell.right()) << k;
            const QRect plain = l.Cell(1 + c.cells + k, 1);
            const auto [pf, pl] = inkSpan(img, l.Row(1), plain.left(), plain.right() + 1);
            EXPECT_NE(pf, -1);
            // Within a pixel of where the plain grid puts it (antialiasing rounds either way).
            EXPECT_NEAR(first - cell.left(), pf - plain.left(), 1) << "same place as on the plain grid";
        }
        // Nothing drawn past the "z".
        const QRect after = l.Cell(4 + c.cells, 0);
        EXPECT_EQ(inkSpan(img, row, after.left(), after.left() + 3 * l.CharWidth).first, -1);

        // The selection of the character covers exactly its cells.
        s.memo.CaretTo(1, 0);
        s.memo.ResetSelection();
        QTest::keyClick(&s.memo, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(s.memo.SelText(), c.special);
        const QImage sel = s.grab();
        const QColor navy(0, 0, 128);
        const int y = l.Cell(0, 0).top() + 1;
        EXPECT_EQ(sel.pixelColor(QPoint(l.Cell(1, 0).left(), y) * sel.devicePixelRatio()), navy);
        EXPECT_EQ(sel.pixelColor(QPoint(l.Cell(c.cells, 0).right(), y) * sel.devicePixelRatio()), navy);
        EXPECT_NE(sel.pixelColor(QPoint(l.Cell(1 + c.cells, 0).left() + 1, y) * sel.devicePixelRatio()),
                  navy);
        EXPECT_NE(sel.pixelColor(QPoint(l.Cell(0, 0).right() - 1, y) * sel.devicePixelRatio()), navy);

        // A click on any cell of the character puts the caret before it; on the next cell after it.
        s.memo.ResetSelection();
        for (int cell = 1; cell <= c.cells; ++cell) {
            QTest::mouseClick(s.vp(), Qt::LeftButton, {}, s.cell(cell, 0));
            EXPECT_EQ(s.memo.CaretX(), 1) << cell;
        }
        QTest::mouseClick(s.vp(), Qt::LeftButton, {}, s.cell(1 + c.cells, 0));
        EXPECT_EQ(s.memo.CaretX(), 1 + n);

        // Keys through the window: Right, Backspace, typing; the text stays whole.
        QTest::keyClick(&s.memo, Qt::Key_Home);
        QTest::keyClick(&s.memo, Qt::Key_Right);
        QTest::keyClick(&s.memo, Qt::Key_Right);
        EXPECT_EQ(s.memo.CaretX(), 1 + n);
        QTest::keyClicks(&s.memo, "q");
        QTest::keyClick(&s.memo, Qt::Key_Left);
        QTest::keyClick(&s.memo, Qt::Key_Backspace);
        EXPECT_EQ(s.text().first(), QStringLiteral("aqxyz"));
        QTest::keyClick(&s.memo, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(s.text().first(), QStringLiteral("a") + c.special + QStringLiteral("qxyz"));
        EXPECT_TRUE(wholeUtf16(s.text().first()));
    }
}

TEST(GraphemesView, DoubleClickSelectsAWordWithItsWholeCharacters) {
    const QString line = QStringLiteral("select caf") + kAccent + kEmoji + QStringLiteral(" from t");
    Screen s({line});
    // "caf" + e-acute + emoji: cells 7 to 11 on screen, 7 to 12 in the text.
    QTest::mouseDClick(s.vp(), Qt::LeftButton, {}, s.cell(11, 0));
    EXPECT_EQ(s.memo.SelText(), QStringLiteral("caf") + kAccent + kEmoji);
}

TEST(GraphemesView, EmojiTypedByAKeyIsInsertedWhole) {
    Screen s({"ab"});
    s.memo.CaretTo(1, 0);
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, kEmoji);
    QApplication::sendEvent(&s.memo, &press);
    EXPECT_EQ(s.text(), QStringList({QStringLiteral("a") + kEmoji + QStringLiteral("b")}));
    EXPECT_EQ(s.memo.CaretX(), 3);
}

TEST(GraphemesView, InputMethodCommitAndPreedit) {
    Screen s({"select  from t"});
    s.memo.CaretTo(7, 0);
    const TMemoLayout& l = s.memo.Layout();
    EXPECT_EQ(s.memo.inputMethodQuery(Qt::ImCursorPosition).toInt(), 7);
    EXPECT_EQ(s.memo.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("select  from t"));
    EXPECT_EQ(s.memo.inputMethodQuery(Qt::ImCursorRectangle).toRectF().toRect().topLeft(),
              s.memo.CaretRect().topLeft() + s.vp()->pos());
    EXPECT_TRUE(s.memo.inputMethodQuery(Qt::ImEnabled).toBool());

    // Composing: the text is shown at the caret, the line is unchanged.
    const QImage before = s.grab();
    QInputMethodEvent compose(QStringLiteral("nih"), {});
    QApplication::sendEvent(&s.memo, &compose);
    EXPECT_EQ(s.memo.Preedit(), QStringLiteral("nih"));
    EXPECT_EQ(s.text(), QStringList({"select  from t"}));
    const QImage during = s.grab();
    const QRect row = l.Row(0);
    const QRect at = l.Cell(7, 0);
    EXPECT_EQ(inkSpan(before, row, at.left() + 2, at.right()).first, -1);
    EXPECT_NE(inkSpan(during, row, at.left() + 2, at.right()).first, -1);

    // The commit goes in as one step of typing, the composition ends.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00e9\u65E5\u672C"));
    QApplication::sendEvent(&s.memo, &commit);
    EXPECT_EQ(s.text(), QStringList({QStringLiteral("select \u00e9\u65E5\u672C from t")}));
    EXPECT_EQ(s.memo.CaretX(), 10);
    EXPECT_TRUE(s.memo.Preedit().isEmpty());
    EXPECT_EQ(s.memo.CaretColumn(), 12);
    QTest::keyClick(&s.memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.text(), QStringList({"select  from t"}));

    // A read-only editor takes nothing.
    s.memo.SetReadOnly(true);
    QInputMethodEvent refused;
    refused.setCommitString(QStringLiteral("x"));
    QApplication::sendEvent(&s.memo, &refused);
    EXPECT_EQ(s.text(), QStringList({"select  from t"}));
    EXPECT_FALSE(s.memo.inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(GraphemesView, SmallWheelStepsAddUp) {
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    struct Step {
        const char* what;
        QPoint angle, pixels;
        int events, lines;
    };
    Screen probe({"x"});
    const int lh = probe.memo.Layout().LineHeight;
    const Step steps[] = {
        {"six angle steps of 40", QPoint(0, -40), QPoint(), 6, 8},
        {"six angle steps of 15", QPoint(0, -15), QPoint(), 6, 3},
        {"one notch", QPoint(0, -120), QPoint(), 1, 4},
        {"pixels, half a line at a time", QPoint(0, -15), QPoint(0, -lh / 2 - lh % 2), 6, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Screen s(lines);
        s.memo.CaretTo(0, 0);
        for (int i = 0; i < step.events; ++i) {
            const QPoint pos = s.cell(1, 1);
            QWheelEvent e(pos, s.vp()->mapToGlobal(pos), step.pixels, step.angle, Qt::NoButton, {},
                          step.pixels.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
            QApplication::sendEvent(s.vp(), &e);
        }
        EXPECT_EQ(s.memo.TopLine(), step.lines);
        EXPECT_EQ(s.memo.CaretY(), 0); // the wheel does not move the caret
        // And back up.
        for (int i = 0; i < step.events; ++i) {
            const QPoint pos = s.cell(1, 1);
            QWheelEvent e(pos, s.vp()->mapToGlobal(pos), -step.pixels, -step.angle, Qt::NoButton, {},
                          step.pixels.isNull() ? Qt::NoScrollPhase : Qt::ScrollUpdate, false);
            QApplication::sendEvent(s.vp(), &e);
        }
        EXPECT_EQ(s.memo.TopLine(), 0);
    }
}

TEST(GraphemesView, CtrlZUndoesAndCtrlShiftZRedoesCtrlYDeletesTheLine) {
    Screen s({"first", "second"});
    s.memo.CaretTo(5, 0);
    QTest::keyClicks(&s.memo, " row");
    EXPECT_EQ(s.text(), QStringList({"first row", "second"}));
    QTest::keyClick(&s.memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.text(), QStringList({"first", "second"}));
    QTest::keyClick(&s.memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.text(), QStringList({"first row", "second"}));
    QTest::keyClick(&s.memo, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(s.text(), QStringList({"second"}));
}

TEST(GraphemesView, ClickPastALineEndWithoutAutoExpandStopsAtTheEnd) {
    Screen s({"", "select 1"});
    s.memo.AutoExpand = false; // as the window's editors have it
    QTest::mouseClick(s.vp(), Qt::LeftButton, {}, s.cell(43, 0));
    EXPECT_EQ(s.memo.CaretX(), 0);
    QTest::keyClicks(&s.memo, "select *");
    EXPECT_EQ(s.text().first(), QStringLiteral("select *"));
    QTest::mouseClick(s.vp(), Qt::LeftButton, {}, s.cell(20, 1));
    EXPECT_EQ(s.memo.CaretX(), 8);
    QTest::keyClicks(&s.memo, "0");
    EXPECT_EQ(s.text(), QStringList({"select *", "select 10"}));
}
