/*
 * Exercises the memo editor through TestMemo and TypeKeys: each test builds an editor from a list
 * of lines, drives it with a key script or direct calls, and then checks the text, caret,
 * selection, undo records, bookmarks or fired events. The tests cover caret padding and trimming,
 * and undo grouping for typing, Enter, Tab, overwrite, line deletion and the clipboard. They also
 * cover offsets that count a line break as two characters, and word wrap at a right margin or at
 * the client width. One test feeds the same random key scripts to a wrapped editor and an
 * unwrapped one and requires the same logical text and caret offset. HookMemo overrides the
 * completion and hint hooks to record which ones the keyboard reaches.
 */
#include "MemoTestUtil.h"

#include "editor/TAdvSQLMemoStyler.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using L = QStringList;

TEST(MemoEditing, AutoExpandPadsAndLeavingTheLineTrims) {
    TestMemo m({"ab", "cd"});
    TypeKeys(m, "{End}{Right}");
    EXPECT_EQ(m.Caret(), QPoint(3, 0));
    EXPECT_EQ(m.Lines().Get(0), "ab ");
    // The caret stops at column 6 on row 0. Moving Down trims row 0 back to "ab x" and pads row 1
    // to six characters, and Up reverses both, so only the caret's line carries padding.
    TypeKeys(m, "x{Right}{Right}{Down}");
    EXPECT_EQ(m.Text(), (L{"ab x", "cd    "}));
    TypeKeys(m, "{Up}");
    EXPECT_EQ(m.Text(), (L{"ab x  ", "cd"}));

    TestMemo clipped({"ab", "cd"});
    // With AutoExpand off, Right at the line end stays at column 2 and writes no padding.
    clipped.AutoExpand = false;
    TypeKeys(clipped, "{End}{Right}");
    EXPECT_EQ(clipped.Caret(), QPoint(2, 0));
    EXPECT_EQ(clipped.Text(), (L{"ab", "cd"}));
}

TEST(MemoEditing, LeftAtLineStartGoesToTheEndOfThePreviousLine) {
    TestMemo m({"abc", "de"});
    m.CaretTo(0, 1);
    TypeKeys(m, "{Left}");
    EXPECT_EQ(m.Caret(), QPoint(3, 0));
    // At the very first position there is no line above, so Left leaves the caret at (0,0).
    TypeKeys(m, "{Home}{Left}");
    EXPECT_EQ(m.Caret(), QPoint(0, 0));
}

TEST(MemoEditing, DelEraseReplacesTheSelectionInTwoRecords) {
    TestMemo m({"select x from t"});
    m.SetSelection(7, 0, 8, 0);
    TypeKeys(m, "y");
    EXPECT_EQ(m.Text(), (L{"select y from t"}));
    // Items(0) is the newest record. The deletion is logged first and the typed character after
    // it, so undoing twice restores "x" and selects it again.
    ASSERT_EQ(m.UndoList().Count(), 2);
    EXPECT_TRUE(dynamic_cast<TInsertCharUndo*>(m.UndoList().Items(0)));
    EXPECT_TRUE(dynamic_cast<TDeleteBufUndo*>(m.UndoList().Items(1)));
    m.Undo();
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"select x from t"}));
    EXPECT_EQ(m.SelText(), "x");
}

TEST(MemoEditing, BackspaceAndDeleteEraseAMultiLineSelection) {
    for (const char* key : {"{Back}", "{Del}"}) {
        TestMemo m({"one", "two", "three"});
        // The selection runs from column 1 of "one" to column 2 of "three", so only "o" and "ree"
        // remain.
        m.SetSelection(1, 0, 2, 2);
        TypeKeys(m, key);
        EXPECT_EQ(m.Text(), (L{"oree"}));
        m.Undo();
        EXPECT_EQ(m.Text(), (L{"one", "two", "three"}));
    }
}

TEST(MemoEditing, EnterKeepsTheIndentation) {
    TestMemo m({"    select x"});
    m.CaretTo(10, 0);
    TypeKeys(m, "{Enter}");
    EXPECT_EQ(m.Text(), (L{"    select", "    x"}));
    EXPECT_EQ(m.Caret(), QPoint(4, 1));
    // The new line, and the space the indentation swallowed, which undo brings back.
    ASSERT_EQ(m.UndoList().Count(), 2);
    // The break record holds "\r" plus the four indent spaces copied from the line above.
    EXPECT_EQ(m.UndoList().Items(0)->Text, QString("\r    "));
    EXPECT_EQ(m.UndoList().Items(1)->Text, QString(" "));
    m.Undo();
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"    select x"}));
    m.Redo();
    m.Redo();
    EXPECT_EQ(m.Text(), (L{"    select", "    x"}));

    TestMemo plain({"    select x"});
    plain.AutoIndent = false;
    plain.CaretTo(10, 0);
    TypeKeys(plain, "{Enter}");
    // Without AutoIndent the split keeps the space that followed "select", so the new line starts
    // with it.
    EXPECT_EQ(plain.Text(), (L{"    select", " x"}));
}

TEST(MemoEditing, TypedLinesUndoAsOneRecord) {
    TestMemo m;
    // The second Enter copies the two-space indent of "  from t", which is why the last line
    // starts with two spaces without any being typed.
    TypeKeys(m, "select *{Enter}  from t{Enter}where x = 1");
    EXPECT_EQ(m.Text(), (L{"select *", "  from t", "  where x = 1"}));
    EXPECT_EQ(m.UndoList().Count(), 1);
    m.Undo();
    EXPECT_EQ(m.Text(), (L{""}));
    m.Redo();
    EXPECT_EQ(m.Text(), (L{"select *", "  from t", "  where x = 1"}));
}

TEST(MemoEditing, TabInsertsSpacesAndMovesInOverwriteMode) {
    TestMemo m({"abcdefghij"});
    m.CaretTo(2, 0);
    // In insert mode Tab adds four spaces at the caret, moving it from 2 to 6 rather than rounding
    // to a tab stop.
    TypeKeys(m, "{Tab}");
    EXPECT_EQ(m.Text(), (L{"ab    cdefghij"}));
    // In overwrite mode Tab only moves the caret four columns, from 6 to 10, and leaves the text
    // unchanged.
    TypeKeys(m, "{Ins}{Tab}");
    EXPECT_TRUE(m.Overwrite());
    EXPECT_EQ(m.Text(), (L{"ab    cdefghij"}));
    EXPECT_EQ(m.CaretX(), 10);
    TypeKeys(m, "{Tab}"); // reaches the line end exactly
    EXPECT_EQ(m.Text(), (L{"ab    cdefghij"}));
    EXPECT_EQ(m.CaretX(), 14);
    TypeKeys(m, "{Tab}"); // past the end: spaces up to caret + 4
    EXPECT_EQ(m.Text(), (L{"ab    cdefghij    "}));
    EXPECT_EQ(m.CaretX(), 18);
    TypeKeys(m, "{Shift+Tab}");
    EXPECT_EQ(m.CaretX(), 14);
}

TEST(MemoEditing, OverwriteTypingUndoBringsBackTheReplacedText) {
    TestMemo m({"select"});
    TypeKeys(m, "{Ins}SEL");
    EXPECT_EQ(m.Text(), (L{"SELect"}));
    // Undo of overwrite typing restores the replaced "sel" and puts the caret back at the start.
    // Redo re-applies the text, and overwrite mode stays on throughout.
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"select"}));
    EXPECT_EQ(m.Caret(), QPoint(0, 0));
    m.Redo();
    EXPECT_EQ(m.Text(), (L{"SELect"}));
    EXPECT_TRUE(m.Overwrite());
}

TEST(MemoEditing, OverwriteToggleCanBeRefused) {
    TestMemo m;
    // Setting allow to false in OnOverwriteToggle vetoes the Ins key, so the mode never changes.
    m.OnOverwriteToggle = [](TAdvCustomMemo*, bool& allow) { allow = false; };
    TypeKeys(m, "{Ins}");
    EXPECT_FALSE(m.Overwrite());
}

TEST(MemoEditing, SmartTabsAlignWithTheWordsAbove) {
    TestMemo m({"select  name,   city", ""});
    m.SmartTabs = true;
    m.CaretTo(0, 1);
    // With SmartTabs on, Tab jumps to the next word start on the line above. Those starts are 0, 8
    // and 16, so the caret goes from 0 to 8, and then from 9 to 16 with spaces padding the gap.
    TypeKeys(m, "{Tab}");
    EXPECT_EQ(m.CaretX(), 8);
    TypeKeys(m, "x{Tab}");
    EXPECT_EQ(m.Text(), (L{"select  name,   city", "        x       "}));
    EXPECT_EQ(m.CaretX(), 16);
    TypeKeys(m, "{Tab}"); // nothing above reaches further: a plain tab
    EXPECT_EQ(m.CaretX(), 20);

    TestMemo back({"select  name", "            "});
    back.SmartTabs = true;
    back.CaretTo(12, 1);
    // Backspace on a blank line steps back to the previous word start above, going from 12 to 8,
    // and removes the four spaces in one undoable step.
    TypeKeys(back, "{Back}");
    EXPECT_EQ(back.Caret(), QPoint(8, 1));
    EXPECT_EQ(back.Lines().Get(1), "        ");
    back.Undo(); // the removed spaces come back
    EXPECT_EQ(back.Lines().Get(1), "            ");
    EXPECT_EQ(back.Caret(), QPoint(12, 1));
}

TEST(MemoEditing, CtrlYOnTheOnlyAndOnTheLastLine) {
    TestMemo only({"select"});
    TypeKeys(only, "{Ctrl+Y}");
    // Deleting the only line leaves a single empty line rather than an empty list.
    EXPECT_EQ(only.Text(), (L{""}));
    only.Undo();
    EXPECT_EQ(only.Text(), (L{"select"}));

    TestMemo last({"a", "b", "c"});
    last.CaretTo(1, 2);
    last.SetBookmark(0, 2);
    TypeKeys(last, "{Ctrl+Y}");
    EXPECT_EQ(last.Text(), (L{"a", "b"}));
    EXPECT_EQ(last.Caret(), QPoint(0, 1));
    EXPECT_EQ(last.Bookmark(0), 1);
    last.Undo();
    EXPECT_EQ(last.Text(), (L{"a", "b", "c"}));
    EXPECT_EQ(last.Caret(), QPoint(1, 2));
    last.Redo();
    EXPECT_EQ(last.Text(), (L{"a", "b"}));

    TestMemo middle({"a", "b", "c"});
    middle.CaretTo(0, 1);
    // Deleting a middle line pulls the next line up, and the caret stays at (0,1), now on "c".
    TypeKeys(middle, "{Ctrl+Y}");
    EXPECT_EQ(middle.Text(), (L{"a", "c"}));
    EXPECT_EQ(middle.Caret(), QPoint(0, 1));
}

TEST(MemoEditing, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
    TestMemo m({"select name"});
    // From the end of "select name", Ctrl+Back removes only "name" and keeps the separating space,
    // all as one undo record.
    TypeKeys(m, "{End}{Ctrl+Back}");
    EXPECT_EQ(m.Text(), (L{"select "}));
    EXPECT_EQ(m.UndoList().Count(), 1);
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"select name"}));
}

TEST(MemoEditing, EditingKeysAtTheEdgesDoNothing) {
    TestMemo m({"ab"});
    // Backspace at (0,0) and Delete at the end of the only line change nothing and log no undo
    // record.
    TypeKeys(m, "{Back}");
    TypeKeys(m, "{End}{Del}");
    EXPECT_EQ(m.Text(), (L{"ab"}));
    EXPECT_FALSE(m.CanUndo());
    TestMemo empty;
    // After Lines().Clear() there are no lines at all. The keys must cope with that, and typing
    // creates the first line.
    empty.Lines().Clear();
    TypeKeys(empty, "{Del}{Back}{End}{Home}");
    TypeKeys(empty, "x");
    EXPECT_EQ(empty.Text(), (L{"x"}));
}

TEST(MemoEditing, CopyCutAndPasteThroughTheClipboard) {
    TestMemo m({"select a,", "b from t"});
    m.SetSelection(7, 0, 1, 1);
    TypeKeys(m, "{Ctrl+C}");
    // Copying uses CRLF between lines, so the selection from (7,0) to (1,1) is "a," + CRLF + "b".
    EXPECT_EQ(m.clipboard.Text(), "a,\r\nb");
    TypeKeys(m, "{Ctrl+X}");
    EXPECT_EQ(m.Text(), (L{"select  from t"}));
    m.CaretTo(0, 0);
    // The pasted text mixes a lone LF and a lone CR, and each becomes a line break. The caret ends
    // after "z" at (1,2), and the new middle line is flagged Modified.
    m.clipboard.SetText("x\ny\rz");
    TypeKeys(m, "{Ctrl+V}");
    EXPECT_EQ(m.Text(), (L{"x", "y", "zselect  from t"}));
    EXPECT_EQ(m.Caret(), QPoint(1, 2));
    EXPECT_TRUE(m.Lines().Prop(1)->Modified);
    // The first Undo removes the paste and the second brings back the cut text, so each clipboard
    // action is its own step.
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"select  from t"}));
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"select a,", "b from t"}));
    m.clipboard.SetText("");
    // Pasting an empty clipboard leaves the text as it was.
    TypeKeys(m, "{Ctrl+V}");
    EXPECT_EQ(m.Text(), (L{"select a,", "b from t"}));
    TypeKeys(m, "{Ctrl+A}");
    EXPECT_EQ(m.SelText(), "select a,\r\nb from t");
}

TEST(MemoEditing, PasteBeyondTheLineEndPadsWithSpaces) {
    TestMemo m({"ab"});
    m.CaretTo(4, 0);
    // The line is reset to "ab" while the caret stays at column 4, so the paste itself must add
    // the two spaces before "x".
    m.Lines().Put(0, "ab"); // drop the padding the caret made
    m.clipboard.SetText("x");
    m.PasteFromClipboard();
    EXPECT_EQ(m.Text(), (L{"ab  x"}));
}

TEST(MemoCaret, ShiftMovesExtendTheSelection) {
    TestMemo m({"select name", "from table1 t"});
    m.CaretTo(7, 0);
    TypeKeys(m, "{Shift+Right}{Shift+Right}{Shift+Down}");
    // The selection runs from 7 to (9,1). That is "name" (4 characters), the break (2) and "from
    // tabl" (9), for 15 in all.
    EXPECT_EQ(m.SelText(), "name\r\nfrom tabl");
    EXPECT_EQ(m.SelStart(), 7);
    EXPECT_EQ(m.SelLength(), 15);
    // A plain Right collapses the selection.
    TypeKeys(m, "{Right}");
    EXPECT_FALSE(m.SelAvail());
    m.CaretTo(0, 0);
    TypeKeys(m, "{Ctrl+Shift+End}");
    EXPECT_EQ(m.SelText(), "select name\r\nfrom table1 t");
    m.CaretTo(11, 0);
    m.ResetSelection();
    TypeKeys(m, "{Shift+Right}"); // never past the line end with Shift
    EXPECT_EQ(m.CaretX(), 11);
}

TEST(MemoCaret, SelStartAndSelLengthSelectByOffset) {
    TestMemo m({"ab", "cdef"});
    m.SetSelStart(1);
    EXPECT_EQ(m.SelText(), "");
    m.SetSelLength(4);
    EXPECT_EQ(m.SelText(), "b\r\nc"); // the break counts two characters
    m.SetSelStart(4);
    EXPECT_EQ(m.SelText(), "cdef");
    EXPECT_EQ(m.PosToOffset(2, 1), 6);
    EXPECT_EQ(m.OffsetToPos(6), QPoint(2, 1));
}

TEST(MemoCaret, WordMovesStopAtWordStarts) {
    TestMemo m({"select t.name, city", "from t"});
    struct Step {
        const char* key;
        QPoint caret;
    } steps[] = {{"{Ctrl+Right}", {7, 0}},  {"{Ctrl+Right}", {9, 0}}, {"{Ctrl+Right}", {15, 0}},
                 {"{Ctrl+Right}", {19, 0}}, {"{Ctrl+Right}", {0, 1}}, {"{Ctrl+Left}", {19, 0}},
                 {"{Ctrl+Left}", {15, 0}},  {"{Ctrl+Left}", {9, 0}},  {"{Ctrl+Left}", {7, 0}}};
    // The steps run with a TAdvSQLMemoStyler attached. They show that "." and ", " separate words,
    // and that Ctrl+Right from the last word first stops at the line end (19) before crossing to
    // the next line.
    m.SetSyntaxStyles(nullptr);
    TAdvSQLMemoStyler styler;
    m.SetSyntaxStyles(&styler);
    for (const Step& s : steps) {
        TypeKeys(m, s.key);
        EXPECT_EQ(m.Caret(), s.caret) << s.key;
    }
}

TEST(MemoCaret, HomeEndAndPages) {
    TestMemo m({"  select x  ", "b", "c"});
    m.SetGeometry({10, 40});
    m.CaretTo(9, 0);
    // End stops at 10, before the two trailing spaces of the 12-character line.
    TypeKeys(m, "{End}");
    EXPECT_EQ(m.CaretX(), 10);
    m.EnhancedHomeKey = true;
    // With EnhancedHomeKey, repeated Home steps back from 10 to 9 and then to 2, the first
    // non-blank column. Without it, Home goes straight to 0.
    TypeKeys(m, "{Home}");
    EXPECT_EQ(m.CaretX(), 9);
    TypeKeys(m, "{Home}");
    EXPECT_EQ(m.CaretX(), 2);
    m.EnhancedHomeKey = false;
    TypeKeys(m, "{End}{Home}");
    EXPECT_EQ(m.CaretX(), 0);
    TypeKeys(m, "{PgDn}"); // the text fits the window: the caret goes to the last line only
    EXPECT_EQ(m.CaretY(), 2);
    EXPECT_EQ(m.TopLine(), 0);

    QStringList many;
    for (int i = 0; i < 50; ++i)
        many << QString::number(i);
    TestMemo p(many);
    p.SetGeometry({10, 40});
    // With 50 lines in this geometry, one PgDn moves both the caret and the top line from 0 to 9.
    TypeKeys(p, "{PgDn}");
    EXPECT_EQ(p.CaretY(), 9);
    EXPECT_EQ(p.TopLine(), 9);
    TypeKeys(p, "{Ctrl+PgDn}");
    // Ctrl+PgDn goes to the last line, "49", and puts the caret at its end, column 2.
    EXPECT_EQ(p.Caret(), QPoint(2, 49));
    TypeKeys(p, "{Ctrl+Home}");
    EXPECT_EQ(p.Caret(), QPoint(0, 0));
    EXPECT_EQ(p.TopLine(), 0);
}

TEST(MemoWrap, RightMarginWrapsPastedWordsAndOffsetsSkipTheBreak) {
    TestMemo m;
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    ASSERT_EQ(m.RightMargin(), 80);
    QString words;
    for (int i = 0; i < 20; ++i)
        words += QString("w%1 ").arg(i, 3, 10, QChar('0'));
    // Each word is five characters ("w000 " to "w019 "), so 20 words make 100.
    ASSERT_EQ(words.size(), 100);
    m.clipboard.SetText(words);
    m.PasteFromClipboard();
    ASSERT_EQ(m.Lines().Count(), 2);
    // The first row takes 15 words (75 characters), and the other 25 characters form a
    // continuation row.
    EXPECT_EQ(m.Lines().Get(0).size(), 75);
    EXPECT_TRUE(m.Lines().IsContinuation(1));
    // Lines().Text() ends every row with CRLF, while WholeText() joins continuation rows without a
    // break. PosToOffset(0,1) being 75 shows that the wrap adds no characters to offsets.
    EXPECT_EQ(m.Lines().Text(), m.Lines().Get(0) + "\r\n" + m.Lines().Get(1) + "\r\n");
    EXPECT_EQ(m.Lines().WholeText(), words + "\r\n");
    EXPECT_EQ(m.PosToOffset(0, 1), 75);
    TypeKeys(m, "{Ctrl+A}");
    EXPECT_EQ(m.SelText(), words);
    EXPECT_EQ(m.SelLength(), 100);
    EXPECT_EQ(m.Caret(), QPoint(25, 1));
}

TEST(MemoWrap, TypingThroughTheMarginWrapsAndUndoes) {
    TestMemo m;
    m.SetRightMargin(10);
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    TypeKeys(m, "select name from t");
    // With a margin of 10, the 18 typed characters split at spaces into three rows, and the caret
    // ends after "from t" at (6,2).
    EXPECT_EQ(m.Text(), (L{"select ", "name ", "from t"}));
    EXPECT_EQ(m.Caret(), QPoint(6, 2));
    TypeKeys(m, "{Home}{Back}"); // the space before "from", across the wrap
    // Home moves to the start of row 2, and Backspace deletes the space at the end of row 1,
    // joining "name" and "from t" into one row.
    EXPECT_EQ(m.Text(), (L{"select ", "namefrom t"}));
    EXPECT_EQ(m.Caret(), QPoint(4, 1));
    m.CaretTo(6, 0);
    // The end of row 0 and the start of row 1 are one stop, so the second Right lands at column 1
    // of row 1 without padding row 0. Two Lefts come back to (6,0).
    TypeKeys(m, "{Right}{Right}");
    EXPECT_EQ(m.Caret(), QPoint(1, 1)); // into the next row, never padding a wrapped row
    EXPECT_EQ(m.Lines().Get(0), "select ");
    TypeKeys(m, "{Left}{Left}");
    EXPECT_EQ(m.Caret(), QPoint(6, 0));
    m.CaretTo(0, 0);
    TypeKeys(m, "xx");
    EXPECT_EQ(m.Text(), (L{"xxselect ", "namefrom t"}));
    // Every typed character, deletion and insertion made while wrapped must undo back to an empty
    // text and redo to the same rows.
    while (m.CanUndo())
        m.Undo();
    EXPECT_EQ(m.Text(), (L{""}));
    while (m.CanRedo())
        m.Redo();
    EXPECT_EQ(m.Text(), (L{"xxselect ", "namefrom t"}));
    m.SetWordWrap(TWordWrapStyle::wwNone);
    // Turning wrap off joins the continuation rows into one logical line.
    EXPECT_EQ(m.Text(), (L{"xxselect namefrom t"}));
}

TEST(MemoWrap, EnterInsideAWrappedLineRewrapsBothParts) {
    TestMemo m;
    m.SetRightMargin(10);
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    m.SetLines({"aaa bbb ccc ddd eee"});
    EXPECT_EQ(m.Text(), (L{"aaa bbb ", "ccc ddd ", "eee"}));
    m.CaretTo(0, 1);
    // Enter at the start of a continuation row ends the logical line there. The caret stays at
    // (0,1), and the rest becomes a separate line that no longer wraps into the first.
    TypeKeys(m, "{Enter}");
    EXPECT_EQ(m.Caret(), QPoint(0, 1));
    m.SetWordWrap(TWordWrapStyle::wwNone);
    ASSERT_EQ(m.Lines().Count(), 2);
    // trimmed() is used because the first part may keep the space it had at its row end.
    EXPECT_EQ(m.Lines().Get(0).trimmed(), "aaa bbb");
    EXPECT_EQ(m.Lines().Get(1), "ccc ddd eee");
}

TEST(MemoWrap, ClientWidthFollowsTheGeometry) {
    TestMemo m({"one two three four"});
    m.SetWordWrap(TWordWrapStyle::wwClientWidth);
    // Until a geometry is set, the client-width style has no width to wrap at.
    EXPECT_EQ(m.Lines().Count(), 1); // no view yet
    m.SetGeometry({10, 11});
    // A width of 11 columns splits after "two ". Widening to 40 rewraps the line back into one
    // row.
    EXPECT_EQ(m.Text(), (L{"one two ", "three four"}));
    m.SetGeometry({10, 40});
    EXPECT_EQ(m.Text(), (L{"one two three four"}));
    m.SetGeometry({10, 11});
    m.SetGeometry({10, 1}); // too narrow to wrap: whole lines, not the rows of the old width
    EXPECT_EQ(m.Text(), (L{"one two three four"}));
    m.CaretTo(8, 0);
    // Backspace at (8,0) removes the space between "two" and "three".
    TypeKeys(m, "{Back}");
    EXPECT_EQ(m.Text(), (L{"one twothree four"}));
}

TEST(MemoWrap, WrapCutsLongWords) {
    // A word longer than the width is cut at the width. A space stays at the end of its row, and
    // text that fits stays in one row.
    EXPECT_EQ(TAdvCustomMemo::WrapText("abcdefghijkl", 5), (L{"abcde", "fghij", "kl"}));
    EXPECT_EQ(TAdvCustomMemo::WrapText("ab cdefghijkl", 5), (L{"ab ", "cdefg", "hijkl"}));
    EXPECT_EQ(TAdvCustomMemo::WrapText("short", 5), (L{"short"}));
}

// Wrapping only changes how the text is laid out: the same keys give the same text with and
// without it, and the caret stands at the same text offset.
TEST(MemoWrap, WrappedEditingMatchesUnwrappedEditing) {
    const QStringList keys = {"a",     "b",      "c",       " ",       " ",   "{Back}",
                              "{Del}", "{Left}", "{Right}", "{Enter}", "xyz "};
    // Fixed seeds make each run repeat the same scripts, and a failure prints the seed and the
    // keys typed so far.
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator rng(seed);
        TestMemo plain, wrapped;
        wrapped.SetRightMargin(8);
        wrapped.SetWordWrap(TWordWrapStyle::wwRightMargin);
        QString script;
        for (int i = 0; i < 150; ++i) {
            const QString k = keys[rng.bounded(keys.size())];
            script += k;
            TypeKeys(plain, k);
            TypeKeys(wrapped, k);
            TestMemo joined;
            joined.SetLines(wrapped.Text());
            QStringList logical;
            // Rebuild the logical lines of the wrapped editor by appending each continuation row
            // to the line before it.
            for (int y = 0; y < wrapped.Lines().Count(); ++y) {
                if (wrapped.Lines().IsContinuation(y))
                    logical.last() += wrapped.Lines().Get(y);
                else
                    logical << wrapped.Lines().Get(y);
            }
            ASSERT_EQ(logical, plain.Text()) << "seed " << seed << " keys " << script.toStdString();
            // The caret must sit at the same text offset in both editors after every key, not just
            // produce the same text.
            ASSERT_EQ(wrapped.PosToOffset(wrapped.CaretX(), wrapped.CaretY()),
                      plain.PosToOffset(plain.CaretX(), plain.CaretY()))
                << "seed " << seed << " keys " << script.toStdString();
        }
    }
}

TEST(MemoEditing, InsertTextBreaksLinesAtEveryKindOfLineBreak) {
    TestMemo m({"head tail"});
    m.CaretTo(5, 0);
    // CR, LF and CRLF each break the line once, and the tab becomes four spaces. The caret ends
    // after "e" at (6,3).
    m.InsertText("a\rb\nc\r\nd\te");
    EXPECT_EQ(m.Text(), (L{"head a", "b", "c", "d    etail"}));
    EXPECT_EQ(m.Caret(), QPoint(6, 3));
    // The undo record stores the inserted text with CRLF breaks and the tab already expanded.
    EXPECT_EQ(m.UndoList().Items(0)->Text, "a\r\nb\r\nc\r\nd    e");
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"head tail"}));
    m.CaretTo(9, 0);
    // The break at the end of "head tail" adds an empty last line.
    m.InsertText("\r\n"); // a trailing break gives a last, empty piece
    EXPECT_EQ(m.Text(), (L{"head tail", ""}));
}

TEST(MemoCaret, SettingTheCaret) {
    struct Case {
        bool autoExpand;
        QPoint from;
        QPoint to;
        QPoint caret;
        L text;
    } cases[] = {
        {true, {0, 1}, {-1, 1}, {3, 0}, {"abc", "de"}},  // before the line start: end of the line above
        {true, {0, 0}, {-1, 0}, {0, 0}, {"abc", "de"}},  // nothing above
        {true, {0, 0}, {5, 0}, {5, 0}, {"abc  ", "de"}}, // beyond the end: padded
        {false, {0, 0}, {5, 0}, {3, 0}, {"abc", "de"}},  // beyond the end: clipped
        {true, {1, 0}, {1, 7}, {1, 1}, {"abc", "de"}},   // below the last line: clipped
    };
    for (const Case& c : cases) {
        TestMemo m({"abc", "de"});
        m.AutoExpand = c.autoExpand;
        m.CaretTo(c.from.x(), c.from.y());
        // SetCaretY is called only when the row changes, so every case ends with SetCaretX
        // applying the column rules.
        if (c.to.y() != c.from.y())
            m.SetCaretY(c.to.y());
        m.SetCaretX(c.to.x());
        EXPECT_EQ(m.Caret(), c.caret) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(m.Text(), c.text) << c.to.x() << "," << c.to.y();
    }
    TestMemo empty;
    empty.Lines().Clear();
    // On an emptied memo, SetCaretY(3) clamps to (0,0) and leaves one empty line.
    empty.SetCaretY(3);
    EXPECT_EQ(empty.Text(), (L{""}));
    EXPECT_EQ(empty.Caret(), QPoint(0, 0));
}

namespace {

// Records the hooks the keyboard reaches.
struct HookMemo : TestMemo {
    // AutoCompletionActive returns this flag, so the test can switch what Ctrl+Space does.
    bool completionActive = false;
    // Each hook appends its name here, in the order the keyboard reaches it.
    QStringList calls;
    bool AutoCompletionActive() const override { return completionActive; }
    void ShowCompletionList() override { calls << "list"; }
    bool ParameterHintsEnabled() const override { return true; }
    void ShowParameterHint() override { calls << "hint"; }
    void ProcessTriggerChar(QChar c) override { calls << QString("trigger ") + c; }
    void StartCompletionTimer() override { calls << "timer"; }
};

} // namespace

TEST(MemoKeyboard, KeysReachTheirHooksAndEvents) {
    HookMemo m;
    m.OnFind = [&](TAdvCustomMemo*) { m.calls << "find"; };
    m.OnReplace = [&](TAdvCustomMemo*) { m.calls << "replace"; };
    // Ctrl+F and Ctrl+H fire OnFind and OnReplace, typing "(" reaches ProcessTriggerChar, and Esc
    // adds no call.
    TypeKeys(m, "{Ctrl+F}{Ctrl+H}a({Esc}");
    EXPECT_EQ(m.calls, (L{"find", "replace", "trigger ("}));
    EXPECT_EQ(m.Text(), (L{"a("}));
    m.calls.clear();
    int key = vk::Space;
    // Ctrl+Shift+Space shows the parameter hint, since ParameterHintsEnabled returns true.
    m.KeyDown(key, ssCtrl | ssShift);
    EXPECT_EQ(m.calls, (L{"hint"}));
    m.calls.clear();
    m.completionActive = true;
    key = vk::Space;
    // With completion active, Ctrl+Space shows the completion list.
    m.KeyDown(key, ssCtrl);
    EXPECT_EQ(m.calls, (L{"list"}));
    // The space of Ctrl+Space arrives without its key down: dropped.
    QChar space(' ');
    m.KeyPress(space);
    EXPECT_EQ(m.Text(), (L{"a("}));
    m.calls.clear();
    TypeKeys(m, ".");
    // Typing "." calls ProcessTriggerChar first and then StartCompletionTimer, and the dot still
    // goes into the text.
    EXPECT_EQ(m.calls, (L{"trigger .", "timer"}));
    EXPECT_EQ(m.Text(), (L{"a(."}));
}

TEST(MemoEditing, TheSystemClipboardCarriesTextBetweenEditors) {
    // These are plain TAdvCustomMemo instances rather than TestMemo, so the copy in one and the
    // paste in the other go through the shared clipboard.
    TAdvCustomMemo from, to;
    from.SetLines({"select 1"});
    TypeKeys(from, "{Ctrl+A}{Ctrl+C}");
    TypeKeys(to, "{Ctrl+V}");
    EXPECT_EQ(to.Lines().ToStringList(), (L{"select 1"}));
}

TEST(MemoWrap, MarginChangesAndUnwrappingKeepTheText) {
    TestMemo m({"select name, city from customers where x = 1"});
    m.SetRightMargin(20);
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    EXPECT_EQ(m.Text(), (L{"select name, city ", "from customers ", "where x = 1"}));
    m.SetRightMargin(30);
    // Changing the margin rewraps from the whole logical line, not from the old rows.
    EXPECT_EQ(m.Text(), (L{"select name, city from ", "customers where x = 1"}));
    EXPECT_EQ(m.Lines().Text(), "select name, city from \r\ncustomers where x = 1\r\n");
    m.SetWordWrap(TWordWrapStyle::wwNone);
    EXPECT_EQ(m.Text(), (L{"select name, city from customers where x = 1"}));
    EXPECT_FALSE(m.Lines().IsContinuation(0));

    TestMemo marked({"aaa bbb ccc", "x", "y"});
    marked.SetBookmark(0, 2);
    marked.SetBookmark(1, 0);
    marked.SetRightMargin(6);
    marked.SetWordWrap(TWordWrapStyle::wwRightMargin);
    EXPECT_EQ(marked.Bookmark(0), 4); // on "y", below the three rows of the first line
    EXPECT_EQ(marked.Bookmark(1), 0);
    EXPECT_EQ(marked.Bookmark(2), -1);
    marked.SetWordWrap(TWordWrapStyle::wwNone);
    EXPECT_EQ(marked.Bookmark(0), 2);
}

TEST(MemoCaret, CaretEventsAndTheActiveLine) {
    TestMemo m({"abc", "de", "f"});
    m.ActiveLineSettings.ActiveLineAtCursor = true;
    QStringList seen;
    m.OnStatusChange = [&](TAdvCustomMemo*) { seen << "status"; };
    m.OnColumnChange = [&](TAdvCustomMemo*, int x) { seen << QString("column %1").arg(x); };
    m.OnCursorChange = [&](TAdvCustomMemo*) { seen << "cursor"; };
    m.OnActiveLineChange = [&](TAdvCustomMemo*, int y) { seen << QString("active %1").arg(y); };
    m.SetCaretX(2);
    // SetCaretX fires the status event before the column event.
    EXPECT_EQ(seen, (L{"status", "column 2"}));
    seen.clear();
    m.SetCaretY(2);
    EXPECT_TRUE(seen.contains("cursor"));
    EXPECT_EQ(seen.last(), "active 2");
    EXPECT_EQ(m.ActiveLine(), 2);
    EXPECT_EQ(m.Caret(), QPoint(2, 2));
    // Moving down keeps column 2, so "f" is padded to "f ". The active line event comes last.
    EXPECT_EQ(m.Text(), (L{"abc", "de", "f "}));
    seen.clear();
    m.SetCaretX(2); // unchanged: nothing happens
    EXPECT_TRUE(seen.isEmpty());
}

TEST(MemoEditing, LinesAssignmentTrimsWhenAsked) {
    TestMemo m;
    m.TrimTrailingSpaces = true;
    m.SetLines({"a  ", "\tb ", "  "});
    // With TrimTrailingSpaces on, SetLines drops trailing spaces and expands the tab to four
    // spaces. A blank line becomes empty.
    EXPECT_EQ(m.Text(), (L{"a", "    b", ""}));
    m.TrimTrailingSpaces = false;
    m.SetLines({"a  "});
    EXPECT_EQ(m.Text(), (L{"a  "}));
}

// Undo records keep their place when the rows are cut anew: on resizing, on changing the wrap.
TEST(MemoWrap, UndoAfterTheRowsWereCutAnew) {
    TestMemo m({"select name, city from customers", "where x = 1"});
    m.SetWordWrap(TWordWrapStyle::wwClientWidth);
    m.SetGeometry({10, 12});
    m.CaretTo(0, 3);
    TypeKeys(m, "all {End}{Enter}order by name{Up}{Ctrl+Y}");
    // The expected text is kept as logical lines, so it does not depend on how the rows are cut.
    const QStringList typed = m.Lines().WholeText().split("\r\n");
    m.SetGeometry({10, 30});
    m.SetWordWrap(TWordWrapStyle::wwNone);
    // Widening and then unwrapping must not change the logical text.
    EXPECT_EQ(m.Lines().WholeText().split("\r\n"), typed);
    while (m.CanUndo())
        m.Undo();
    EXPECT_EQ(m.Text(), (L{"select name, city from customers", "where x = 1"}));
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    // Redo runs against rows cut at a margin of 9, different from the width the records were made
    // at, and must still rebuild the same text.
    m.SetRightMargin(9);
    while (m.CanRedo())
        m.Redo();
    EXPECT_EQ(m.Lines().WholeText().split("\r\n"), typed);
}
