/*
 * Tests the line store behind the memo editor: how text enters it (line breaks, tab expansion,
 * UTF-8, UTF-16 and Windows-1252 detection), how it is saved, and how it notifies changes. It also
 * tests the undo list: which edits merge into one record, the limit and its clamping, and
 * undo/redo of deletes, line breaks and wrapped rows. Random key scripts with fixed seeds check
 * that undoing everything gives back the empty text and that redoing everything gives back the
 * typed text. Further tests cover a TAdvMemoSource shared by one editor at a time, which keeps
 * text, undo list, bookmarks, selection and read-only state across editors. A store subclass
 * exposing the raw row edits checks the lazily kept row-to-line index against a count from the
 * top.
 */
#include "MemoTestUtil.h"

#include "editor/TAdvMemoSource.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using L = QStringList;

// Add returns the index of the last line it added. Here that is 2, after "\r" splits the text and
// "\n" is dropped.
TEST(MemoStore, AddSplitsAtCarriageReturnsAndDropsLineFeeds) {
    TestMemo m;
    m.Lines().Clear();
    EXPECT_EQ(m.Lines().Add("a\r\nb\rc"), 2);
    EXPECT_EQ(m.Text(), (L{"a", "b", "c"}));
}

// Every entry path (SetLines, Put, Insert, Add and typing) turns a tab into four spaces. Put
// replaced the line SetLines set.
TEST(MemoStore, TabsBecomeSpacesOnEveryWayIn) {
    TestMemo m;
    m.SetLines({"\tx"});
    m.Lines().Put(0, "a\tb");
    m.Lines().Insert(1, "\t");
    m.Lines().Add("c\td");
    EXPECT_EQ(m.Text(), (L{"a    b", "    ", "c    d"}));
    TestMemo typed;
    TypeKeys(typed, "{Tab}x");
    EXPECT_EQ(typed.Text(), (L{"    x"}));
    EXPECT_FALSE(typed.Lines().Text().contains('\t'));
}

// A store with no editor keeps tabs and counts only real changes. The out-of-range Delete neither
// changes anything nor fires OnChange, which is why the count is 2. Get out of range throws
// EListError, while GetObject returns an invalid QVariant.
TEST(MemoStore, DetachedStoreIsAPlainList) {
    TAdvMemoStrings s;
    int changes = 0;
    s.OnChange = [&] { ++changes; };
    s.Add("a\tb");
    s.Insert(0, "z");
    s.Delete(5); // outside: ignored
    EXPECT_EQ(s.ToStringList(), (L{"z", "a\tb"}));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(s.GetObject(7).isValid());
    s.PutObject(1, 42);
    EXPECT_EQ(s.GetObject(1).toInt(), 42);
    EXPECT_THROW(s.Get(2), EListError);
}

TEST(MemoStore, LoadsUtf8WithOrWithoutMarkAndWindows1252) {
    QTemporaryDir dir;
    struct Case {
        QByteArray bytes;
        L lines;
    } cases[] = {
        {QByteArray("select \xc3\xa9t\xc3\xa9\r\nfrom t"), {"select \u00e9t\u00e9", "from t"}},
        {QByteArray("\xef\xbb\xbfselect 1\n\tx\n"), {"select 1", "    x"}},
        {QByteArray("caf\xe9 \x80 \x93q\x94\r"), {"caf\u00e9 \u20ac \u201cq\u201d"}},
        // Every kind of break, blank lines, no break at the end.
        {QByteArray("a\r\rb\n\nc\r\n\r\nd\re"), {"a", "", "b", "", "c", "", "d", "e"}},
        // Not UTF-8 only on a later line, after a long plain one and one with UTF-8 in it.
        {QByteArray("select 1234567890 from t\r\n\xc3\xa9\r\nx\xe9"),
         {"select 1234567890 from t", "\u00c3\u00a9", "x\u00e9"}},
        {QByteArray("0123456789abcdef\xc3\xa9\n"), {"0123456789abcdef\u00e9"}},
    };
    for (const Case& c : cases) {
        const QString name = dir.filePath("f.sql");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        TestMemo m({"old"});
        // The typed key leaves an undo record and moves the caret. Loading must drop that record
        // and reset the caret to 0,0.
        TypeKeys(m, "x");
        m.Lines().LoadFromFile(name);
        EXPECT_EQ(m.Text(), c.lines) << c.bytes.toHex().constData();
        EXPECT_FALSE(m.CanUndo());
        EXPECT_EQ(m.Caret(), QPoint(0, 0));
        // A stream gives the same lines as a file.
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        TestMemo fromStream({"old"});
        fromStream.Lines().LoadFromStream(b);
        EXPECT_EQ(fromStream.Text(), c.lines) << c.bytes.toHex().constData();
    }
}

// With a margin of 10 the line becomes several rows, yet saving joins continuation rows back into
// one line. Every line is written as UTF-8 and ends in CRLF, the last one included. Loading a
// missing file throws.
TEST(MemoStore, SaveWritesUtf8AndJoinsWrappedRows) {
    QTemporaryDir dir;
    const QString name = dir.filePath("out.sql");
    TestMemo m;
    m.SetRightMargin(10);
    m.SetWordWrap(TWordWrapStyle::wwRightMargin);
    m.SetLines({"select \u00e9 from table1 where", "x"});
    ASSERT_GT(m.Lines().Count(), 2);
    m.Lines().SaveToFile(name);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("select \xc3\xa9 from table1 where\r\nx\r\n"));
    EXPECT_THROW(m.Lines().LoadFromFile(dir.filePath("missing.sql")), Exception);
}

// Three typed characters form one record holding "xyz". Undo puts the caret back at 2, and redo
// moves it to 5.
TEST(MemoUndo, TypingMergesIntoOneRecord) {
    TestMemo m({"ab"});
    m.CaretTo(2, 0);
    TypeKeys(m, "xyz");
    ASSERT_EQ(m.UndoList().Count(), 1);
    EXPECT_EQ(m.UndoList().Items(0)->Text, "xyz");
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"ab"}));
    EXPECT_EQ(m.Caret(), QPoint(2, 0));
    m.Redo();
    EXPECT_EQ(m.Text(), (L{"abxyz"}));
    EXPECT_EQ(m.Caret(), QPoint(5, 0));
    TypeKeys(m, "{Back}{Back}{Back}");
    EXPECT_EQ(m.Text(), (L{"ab"}));
}

// Del at x=1 and Back at x=4 both remove "bcd". Either way, one TDeleteCharUndo record notes the
// direction, and undo returns the caret to where it started.
TEST(MemoUndo, DeleteAndBackspaceMergeAndRestoreInOrder) {
    struct Case {
        const char* keys;
        int caret;
        bool backspace;
    } cases[] = {{"{Del}{Del}{Del}", 1, false}, {"{Back}{Back}{Back}", 4, true}};
    for (const Case& c : cases) {
        TestMemo m({"abcdef"});
        m.CaretTo(c.caret, 0);
        TypeKeys(m, c.keys);
        EXPECT_EQ(m.Text(), (L{"aef"}));
        ASSERT_EQ(m.UndoList().Count(), 1) << c.keys;
        auto* rec = dynamic_cast<TDeleteCharUndo*>(m.UndoList().Items(0));
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->IsBackspace, c.backspace);
        m.Undo();
        EXPECT_EQ(m.Text(), (L{"abcdef"})) << c.keys;
        EXPECT_EQ(m.CaretX(), c.caret);
        m.Redo();
        EXPECT_EQ(m.Text(), (L{"aef"})) << c.keys;
    }
}

// The first Del joins "cd" onto "ab", and the second removes 'c'. Back at the start of row 1 joins
// again. Two undos restore all three lines, so the two Deletes share one record.
TEST(MemoUndo, DeletingLineBreaksUndoes) {
    TestMemo m({"ab", "cd", "ef"});
    m.CaretTo(2, 0);
    TypeKeys(m, "{Del}{Del}");
    EXPECT_EQ(m.Text(), (L{"abd", "ef"}));
    m.CaretTo(0, 1);
    TypeKeys(m, "{Back}");
    EXPECT_EQ(m.Text(), (L{"abdef"}));
    m.Undo();
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"ab", "cd", "ef"}));
}

// The Lefts break the merge, so "x" is a second record. Typing after an undo drops the redo
// record.
TEST(MemoUndo, NewTypingDropsTheRedoneRecords) {
    TestMemo m;
    TypeKeys(m, "abc{Left}{Left}x");
    ASSERT_EQ(m.UndoList().Count(), 2);
    m.Undo();
    EXPECT_TRUE(m.CanRedo());
    TypeKeys(m, "y");
    EXPECT_FALSE(m.CanRedo());
    EXPECT_EQ(m.Text(), (L{"aybc"}));
}

// Each "a{Left}" or "b{Left}" is its own record, giving 101 in all. The limit of 100 drops the
// oldest one, so the "b" from i=0 survives undoing everything.
TEST(MemoUndo, LimitDropsTheOldestRecord) {
    TestMemo m;
    for (int i = 0; i < 101; ++i)
        TypeKeys(m, i % 2 ? "a{Left}" : "b{Left}");
    EXPECT_EQ(m.UndoList().Count(), 100);
    EXPECT_TRUE(m.CanUndo());
    while (m.CanUndo())
        m.Undo();
    EXPECT_EQ(m.Text(), (L{"b"})); // the first keystroke is no longer undoable
}

// In the memo the limit is clamped to 1..100, and setting a new limit empties the list, which is
// why Count is 0. A bare TAdvUndoList turns -3 into 10.
TEST(MemoUndo, UndoLimitIsClamped) {
    TestMemo m;
    TypeKeys(m, "abc");
    m.SetUndoLimit(0);
    EXPECT_EQ(m.UndoLimit(), 1);
    EXPECT_EQ(m.UndoList().Limit(), 1);
    EXPECT_EQ(m.UndoList().Count(), 0);
    m.SetUndoLimit(500);
    EXPECT_EQ(m.UndoLimit(), 100);
    EXPECT_EQ(m.UndoList().Limit(), 100);
    TAdvUndoList list;
    list.SetLimit(-3);
    EXPECT_EQ(list.Limit(), 10);
}

TEST(MemoUndo, UndoChangeEventReportsState) {
    TestMemo m;
    QList<QPair<bool, bool>> seen;
    // Each report is (can undo, can redo) after the change.
    m.OnUndoChange = [&](TAdvCustomMemo*, bool u, bool r) { seen << qMakePair(u, r); };
    TypeKeys(m, "a");
    m.Undo();
    m.Redo();
    // ClearUndo also clears Modified. SetModified(false) in turn drops the undo records.
    m.ClearUndo();
    EXPECT_EQ(seen, (QList<QPair<bool, bool>>{{true, false}, {false, true}, {true, false}, {false, false}}));
    EXPECT_FALSE(m.Modified());
    TypeKeys(m, "b");
    EXPECT_TRUE(m.Modified());
    m.SetModified(false);
    EXPECT_FALSE(m.CanUndo());
}

TEST(MemoUndo, OutsideDeleteIsUndoableAndRestoresTheLineWhereItWas) {
    for (int i : {0, 1, 3}) {
        TestMemo m({"l0", "l1", "l2", "l3"});
        m.CaretTo(1, 2);
        m.Lines().Delete(i);
        L expected{"l0", "l1", "l2", "l3"};
        expected.removeAt(i);
        EXPECT_EQ(m.Text(), expected);
        EXPECT_EQ(m.CaretY(), i < 2 ? 1 : 2);
        EXPECT_EQ(m.CaretX(), 1);
        m.Undo();
        EXPECT_EQ(m.Text(), (L{"l0", "l1", "l2", "l3"})) << i;
    }
    TestMemo m({"only"});
    m.Lines().Delete(0);
    EXPECT_EQ(m.Text(), (L{""}));
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"only"}));
}

// Read-only mode blocks editing and undo/redo keys, and the undo position stays 0. Copying with
// Ctrl+C or Ctrl+Ins still works.
TEST(MemoUndo, ReadOnlyEditorNeitherEditsNorUndoes) {
    TestMemo m;
    TypeKeys(m, "ab");
    m.SetReadOnly(true);
    TypeKeys(m, "x{Enter}{Back}{Del}{Tab}{Ctrl+Y}{Ctrl+V}{Alt+Back}");
    EXPECT_EQ(m.Text(), (L{"ab"}));
    EXPECT_EQ(m.UndoList().Position(), 0);
    TypeKeys(m, "{Home}{Shift+End}{Ctrl+C}");
    EXPECT_EQ(m.clipboard.Text(), "ab");
    m.clipboard.SetText("");
    TypeKeys(m, "{Ctrl+Ins}");
    EXPECT_EQ(m.clipboard.Text(), "ab");
}

// Ctrl+Z and Alt+Back undo, and Ctrl+Shift+Z and Alt+Shift+Back redo.
TEST(MemoUndo, AltBackspaceAndCtrlZUndoCtrlShiftZRedoes) {
    TestMemo m;
    TypeKeys(m, "abc{Ctrl+Z}");
    EXPECT_EQ(m.Text(), (L{""}));
    TypeKeys(m, "{Ctrl+Shift+Z}");
    EXPECT_EQ(m.Text(), (L{"abc"}));
    TypeKeys(m, "{Alt+Back}");
    EXPECT_EQ(m.Text(), (L{""}));
    TypeKeys(m, "{Alt+Shift+Back}");
    EXPECT_EQ(m.Text(), (L{"abc"}));
    // Ctrl+Y still deletes the line.
    TypeKeys(m, "{Ctrl+Y}");
    EXPECT_EQ(m.Text(), (L{""}));
}

// The source holds its state while no editor is attached. It keeps the text, Modified, read-only,
// bookmarks and undo list from the first editor, and the second editor takes them over, with the
// caret at 0,0. Detaching empties the editor.
TEST(MemoSource, EditorsShareADocumentOneAtATime) {
    TAdvMemoSource source;
    source.Lines().Assign({"select 1", "from t"});
    {
        TestMemo a;
        a.SetMemoSource(&source);
        EXPECT_EQ(a.Text(), (L{"select 1", "from t"}));
        a.CaretTo(6, 1);
        TypeKeys(a, "x");
        a.SetBookmark(3, 1);
        a.SetReadOnly(true);
    } // destroying the editor detaches it
    EXPECT_EQ(source.Editor(), nullptr);
    EXPECT_EQ(source.Lines().ToStringList(), (L{"select 1", "from tx"}));
    EXPECT_TRUE(source.Saved().Modified);
    EXPECT_TRUE(source.ReadOnly());
    TestMemo b;
    b.SetMemoSource(&source);
    EXPECT_TRUE(b.ReadOnly());
    EXPECT_EQ(b.Bookmark(3), 1);
    EXPECT_EQ(b.Caret(), QPoint(0, 0));
    b.SetReadOnly(false);
    b.Undo(); // the source's undo list came along
    EXPECT_EQ(b.Text(), (L{"select 1", "from t"}));
    b.SetMemoSource(nullptr);
    EXPECT_EQ(b.Text(), (L{""}));
}

// Destroying the source clears the editor's link and text, and the editor still takes typing.
TEST(MemoSource, FreeingTheSourceDetachesIt) {
    TestMemo m;
    {
        TAdvMemoSource source;
        source.Lines().Assign({"shared"});
        m.SetMemoSource(&source);
        EXPECT_EQ(m.Text(), (L{"shared"}));
    }
    EXPECT_EQ(m.MemoSource(), nullptr);
    EXPECT_EQ(m.Text(), (L{""}));
    TypeKeys(m, "ok");
    EXPECT_EQ(m.Text(), (L{"ok"}));
}

// Undo takes a random editing session back to the empty text (trailing spaces aside: they come
// and go with the caret).
TEST(MemoUndo, RandomSessionsUndoToTheEmptyText) {
    const QStringList keys = {"a",       " ",      "{Back}",   "{Del}",       "{Left}",       "{Right}",
                              "{Enter}", "{Tab}",  "{Ctrl+Y}", "{Ctrl+Back}", "{Shift+Left}", "xyz ",
                              "{Up}",    "{Down}", "{Home}",   "{End}"};
    // Drops trailing spaces and trailing empty lines beyond the first, so only real content is
    // compared.
    auto normalised = [](QStringList lines) {
        for (QString& l : lines)
            while (l.endsWith(' '))
                l.chop(1);
        while (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    };
    // Fixed seeds make any failure reproducible, and the failing script is printed.
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator rng(seed);
        QString script;
        for (int i = 0; i < 30; ++i)
            script += keys[rng.bounded(keys.size())];
        TestMemo m;
        TypeKeys(m, script);
        while (m.CanUndo())
            m.Undo();
        ASSERT_EQ(normalised(m.Text()), (L{""})) << script.toStdString();
    }
}

// The same for undo and redo together, with and without word wrap: undoing every record gives the
// empty text, redoing every record gives the session's text again (trailing spaces aside).
TEST(MemoUndo, RandomSessionsUndoAndRedoWithAndWithoutWrap) {
    const QStringList keys = {"a",        " ",        "{Back}",      "{Del}",        "{Left}",     "{Right}",
                              "{Enter}",  "{Tab}",    "{Ctrl+Y}",    "{Ctrl+Back}",  "xyz ",       "{Up}",
                              "{Down}",   "{Home}",   "{End}",       "{Shift+Left}", "{Shift+Up}", "{Ins}",
                              "{Ctrl+V}", "{Ctrl+X}", "{Shift+Tab}", "{Ctrl+A}"};
    // Joins continuation rows back into their line before the same trimming, so wrapped and
    // unwrapped text compare alike. Row 0 is never appended to a line that does not exist.
    auto normalised = [](const TestMemo& m) {
        QStringList lines;
        for (int y = 0; y < m.Lines().Count(); ++y) {
            if (m.Lines().IsContinuation(y) && !lines.isEmpty())
                lines.last() += m.Lines().Get(y);
            else
                lines << m.Lines().Get(y);
        }
        for (QString& l : lines)
            while (l.endsWith(' '))
                l.chop(1);
        while (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    };
    // 0: no wrap; 6: wrapped at 6; 3: wrapped at 3 (words cut), with smart tabs and without DelErase.
    for (int wrap : {0, 6, 3})
        for (quint32 seed = 1; seed <= 400; ++seed) {
            QRandomGenerator rng(seed);
            QString script;
            for (int i = 0; i < 40; ++i)
                script += keys[rng.bounded(keys.size())];
            TestMemo m;
            // The clipboard text feeds Ctrl+V. The margin-3 run gets leading spaces and a final
            // CRLF.
            m.clipboard.SetText(wrap == 3 ? "  p q\r\n    r s t u v w\r\n" : "p q\r\nr s t u v w");
            if (wrap) {
                m.SetRightMargin(wrap);
                m.SetWordWrap(TWordWrapStyle::wwRightMargin);
            }
            if (wrap == 3) {
                m.SmartTabs = true;
                m.DelErase = false;
            }
            TypeKeys(m, script);
            // Taken before undoing, so the fully redone text can be compared with it.
            const QStringList typed = normalised(m);
            while (m.CanUndo())
                m.Undo();
            ASSERT_EQ(normalised(m), (L{""})) << "wrap " << wrap << " keys " << script.toStdString();
            while (m.CanRedo())
                m.Redo();
            ASSERT_EQ(normalised(m), typed) << "wrap " << wrap << " keys " << script.toStdString();
        }
}

// Cases the random sessions found, each undone and redone.
TEST(MemoUndo, UndoAndRedoGiveBackTheTextExactly) {
    struct Case {
        const char* name;
        bool wrap;
        L start;
        QPoint caret;
        const char* keys;
        L typed;
    } cases[] = {
        // A Tab that only moves the caret in overwrite mode, then typing.
        {"overwrite tab", false, {"abcdefgh"}, {0, 0}, "{Ins}{Tab}xy", {"abcdxygh"}},
        // Tab past the line end in overwrite mode fills at the line end.
        {"overwrite tab at end", false, {"abcdef"}, {4, 0}, "{Ins}{Tab}z", {"abcdef  z"}},
        // Delete of padding spaces behind the text, which go once the caret leaves.
        {"delete padding", false, {"ab", "cdef"}, {4, 1}, "{Up}{End}{Del}{Down}", {"ab", "cdef"}},
        // Enter on a continuation row: the line is split, its spaces come back on undo.
        {"enter in wrapped row", true, {"aaa bbb ccc"}, {1, 2}, "{Enter}", {"aaa bbb c", "cc"}},
        {"enter after a space of a wrapped row",
         true,
         {"aaaa bbbb cc"},
         {5, 0},
         "{Enter}",
         {"aaaa", "bbbb cc"}},
        // Ctrl+Y on a row of a wrapped line takes the row's text, no line break.
        {"ctrl+y on a continuation row", true, {"aaaa bbbb cc", "x"}, {0, 1}, "{Ctrl+Y}", {"aaaa cc", "x"}},
        {"ctrl+y on a wrapped line's first row",
         true,
         {"aaaa bbbb cc", "x"},
         {1, 0},
         "{Ctrl+Y}",
         {"bbbb cc", "x"}},
        // Typing at the end of a row, which wraps the space typed onto the next row.
        {"space at a row end", true, {"xyz xyz"}, {4, 0}, " ", {"xyz  xyz"}},
    };
    for (const Case& c : cases) {
        TestMemo m(c.start);
        if (c.wrap) {
            // A margin of 6 splits "aaa bbb ccc" into rows, so caret (1,2) lies after the first
            // 'c' of the row "ccc".
            m.SetRightMargin(6);
            m.SetWordWrap(TWordWrapStyle::wwRightMargin);
        }
        m.CaretTo(c.caret.x(), c.caret.y());
        TypeKeys(m, c.keys);
        // Unlike the random tests, trailing empty lines are kept, so a line break added or lost
        // shows up.
        auto joined = [&m] {
            QStringList lines;
            for (int y = 0; y < m.Lines().Count(); ++y) {
                if (m.Lines().IsContinuation(y))
                    lines.last() += m.Lines().Get(y);
                else
                    lines << m.Lines().Get(y);
            }
            for (QString& l : lines)
                while (l.endsWith(' '))
                    l.chop(1);
            return lines;
        };
        EXPECT_EQ(joined(), c.typed) << c.name;
        while (m.CanUndo())
            m.Undo();
        EXPECT_EQ(joined(), c.start) << c.name;
        while (m.CanRedo())
            m.Redo();
        EXPECT_EQ(joined(), c.typed) << c.name;
    }
}

// Multi-step operations notify once, at their end; an update bracket holds the notification back.
TEST(MemoStore, ChangeNotificationFiresOncePerOperation) {
    // Each case fires OnChange exactly once. In the update bracket only the outermost EndUpdate
    // notifies.
    struct Case {
        const char* name;
        std::function<void(TestMemo&)> op;
    } cases[] = {
        {"typing", [](TestMemo& m) { TypeKeys(m, "x"); }},
        {"enter", [](TestMemo& m) { TypeKeys(m, "{Enter}"); }},
        {"backspace", [](TestMemo& m) { TypeKeys(m, "{End}{Back}"); }},
        {"delete", [](TestMemo& m) { TypeKeys(m, "{Del}"); }},
        {"ctrl+y", [](TestMemo& m) { TypeKeys(m, "{Ctrl+Y}"); }},
        {"tab", [](TestMemo& m) { TypeKeys(m, "{Tab}"); }},
        {"paste",
         [](TestMemo& m) {
             m.clipboard.SetText("a\r\nb\r\nc");
             TypeKeys(m, "{Ctrl+V}");
         }},
        {"cut",
         [](TestMemo& m) {
             m.SetSelection(1, 0, 1, 2);
             TypeKeys(m, "{Ctrl+X}");
         }},
        {"lines",
         [](TestMemo& m) {
             m.SetLines({"a", "b"});
         }},
        {"load",
         [](TestMemo& m) {
             QBuffer b;
             b.setData("a\r\nb\r\n");
             b.open(QIODevice::ReadOnly);
             m.Lines().LoadFromStream(b);
         }},
        {"update bracket",
         [](TestMemo& m) {
             m.Lines().BeginUpdate();
             m.Lines().BeginUpdate();
             m.Lines().Put(0, "x");
             m.Lines().Add("z");
             m.Lines().EndUpdate();
             m.Lines().Put(1, "y");
             m.Lines().EndUpdate();
         }},
    };
    for (const Case& c : cases) {
        TestMemo m({"one", "two", "three"});
        int changes = 0;
        m.OnChange = [&](TAdvCustomMemo*) { ++changes; };
        c.op(m);
        EXPECT_EQ(changes, 1) << c.name;
    }
    TestMemo m({"a"});
    // An EndUpdate with no bracket open leaves the count at 0.
    m.Lines().EndUpdate(); // never below zero
    EXPECT_EQ(m.Lines().UpdateCount(), 0);
}

// The UTF-16 bytes are given with an explicit length of 10 because they contain NULs. An empty
// stream gives no lines, and a final break adds no extra line. The wrapped load splits "select a
// from table1" at margin 10 into three rows.
TEST(MemoStore, LoadsUtf16AndEmptyFilesAndWrapsWhatItLoads) {
    struct Case {
        QByteArray bytes;
        L lines;
    } cases[] = {
        {QByteArray("\xff\xfe"
                    "a\0\r\0\n\0\xe9\0",
                    10),
         {"a", "\u00e9"}},
        {QByteArray(), {}},
        {QByteArray("only"), {"only"}},
        {QByteArray("a\r\n\r\n"), {"a", ""}},
    };
    for (const Case& c : cases) {
        TestMemo m({"old"});
        QBuffer b;
        b.setData(c.bytes);
        b.open(QIODevice::ReadOnly);
        m.Lines().LoadFromStream(b);
        EXPECT_EQ(m.Text(), c.lines);
    }
    TestMemo empty;
    QBuffer none;
    none.open(QIODevice::ReadOnly);
    empty.Lines().LoadFromStream(none);
    TypeKeys(empty, "x");
    EXPECT_EQ(empty.Text(), (L{"x"}));

    TestMemo wrapped;
    wrapped.SetRightMargin(10);
    wrapped.SetWordWrap(TWordWrapStyle::wwRightMargin);
    QBuffer text;
    text.setData("select a from table1\r\nx");
    text.open(QIODevice::ReadOnly);
    wrapped.Lines().LoadFromStream(text);
    EXPECT_EQ(wrapped.Text(), (L{"select a ", "from ", "table1", "x"}));
}

// Clear removes the lines and the undo records, so the later Undo has nothing to replay.
TEST(MemoStore, ClearDropsTheUndoList) {
    TestMemo m({"a", "b", "c"});
    m.CaretTo(0, 2);
    TypeKeys(m, "{Ctrl+Y}");
    m.Lines().Clear();
    EXPECT_FALSE(m.CanUndo());
    m.Undo(); // nothing to replay against the new text
    EXPECT_EQ(m.Lines().Count(), 0);
    EXPECT_EQ(m.Caret(), QPoint(0, 0));
}

TEST(MemoStore, InsertMovesBookmarksAndKeepsTheCaretInTheText) {
    TestMemo m({"a", "b", "c"});
    m.SetBookmark(0, 1);
    m.SetBookmark(1, 0);
    m.CaretTo(1, 2);
    m.SetSelection(0, 0, 1, 1);
    m.Lines().Insert(1, "new\tline");
    EXPECT_EQ(m.Text(), (L{"a", "new    line", "b", "c"}));
    EXPECT_EQ(m.Bookmark(0), 2);
    EXPECT_EQ(m.Bookmark(1), 0);
    EXPECT_FALSE(m.SelAvail());
    EXPECT_FALSE(m.CanUndo());
}

// Objects and line properties live in the line records. AddObject returns the new index, 2.
// Out-of-range access is ignored or invalid, and a line with no object gives an invalid value.
TEST(MemoStore, ObjectsLiveInTheLineRecords) {
    TestMemo m({"a", "b"});
    EXPECT_EQ(m.Lines().AddObject("c", 7), 2);
    EXPECT_EQ(m.Lines().GetObject(2).toInt(), 7);
    m.Lines().PutObject(0, "x");
    m.Lines().Prop(0)->Breakpoint = true;
    EXPECT_EQ(m.Lines().GetObject(0).toString(), "x");
    EXPECT_TRUE(m.Lines().Prop(0)->Breakpoint);
    m.Lines().PutObject(9, 1); // outside: ignored
    EXPECT_FALSE(m.Lines().GetObject(-1).isValid());
    EXPECT_FALSE(m.Lines().GetObject(1).isValid());
}

// Which records absorb the next one.
TEST(MemoUndo, MergeRules) {
    struct Case {
        const char* keys;
        int records;
    } cases[] = {
        {"abc", 1},                    // typing in a row
        {"ab{Left}c", 2},              // typing elsewhere
        {"ab{Enter}cd", 1},            // a new line continues the typing
        {"abcd{Back}{Back}", 2},       // backspaces after typing
        {"abcd{Back}{Back}{Back}", 2}, // three backspaces in one record
        {"abcd{Home}{Del}{Del}", 2},   // deletes at one place
        {"abcd{Left}{Back}{Del}", 3},  // a delete does not join backspaces
        {"ab{Ctrl+Y}{Ctrl+Y}", 3},     // deleted lines stay apart
        {"{Ctrl+V}{Ctrl+V}", 2},       // and pastes
    };
    for (const Case& c : cases) {
        TestMemo m;
        m.clipboard.SetText("p");
        TypeKeys(m, c.keys);
        EXPECT_EQ(m.UndoList().Count(), c.records) << c.keys;
    }
}

TEST(MemoUndo, CorrectionRecordSwapsTheLine) {
    TestMemo m({"selct x", "from t"});
    // The record holds the line's old text, added before Put changes it, so undo restores "selct
    // x" and redo applies the new line again.
    m.UndoList().Add(std::make_unique<TCorrectUndo>(0, 0, 0, 0, "selct x", 0));
    m.Lines().Put(0, "select x");
    m.Undo();
    EXPECT_EQ(m.Text(), (L{"selct x", "from t"}));
    m.Redo();
    EXPECT_EQ(m.Text(), (L{"select x", "from t"}));
}

TEST(MemoUndo, TheSameLimitKeepsTheRecords) {
    TestMemo m;
    TypeKeys(m, "abc");
    m.SetUndoLimit(100);
    EXPECT_TRUE(m.CanUndo());
    // Keeping the same limit keeps the records, while a different one clears them.
    m.SetUndoLimit(3);
    EXPECT_FALSE(m.CanUndo());
}

// At margin 10 the caret (0,3) is the start of the row "customers". On detaching, the row
// selection 0..4 on row 1 is stored as 7..11 on the whole line, which the plain editor shows as
// "name".
TEST(MemoSource, EachEditorWrapsTheSharedLinesItsOwnWay) {
    TAdvMemoSource source;
    source.Lines().Assign({"select name from customers", "x"});
    TestMemo wrapping;
    wrapping.SetRightMargin(10);
    wrapping.SetWordWrap(TWordWrapStyle::wwRightMargin);
    wrapping.SetMemoSource(&source);
    EXPECT_EQ(wrapping.Text(), (L{"select ", "name ", "from ", "customers", "x"}));
    wrapping.CaretTo(0, 3);
    TypeKeys(wrapping, "all ");
    wrapping.SetSelection(0, 1, 4, 1);
    wrapping.SetMemoSource(nullptr);
    EXPECT_EQ(source.Lines().ToStringList(), (L{"select name from all customers", "x"}));
    EXPECT_EQ(source.Saved().SelStartX, 7);
    EXPECT_EQ(source.Saved().SelEndX, 11);

    TestMemo plain;
    plain.SetMemoSource(&source);
    EXPECT_EQ(plain.Text(), (L{"select name from all customers", "x"}));
    EXPECT_EQ(plain.SelText(), "name");
    plain.Undo(); // the record made while wrapped replays on the whole line
    EXPECT_EQ(plain.Text(), (L{"select name from customers", "x"}));
}

// The storage edits an editor makes on its line store.
struct RawStore : TAdvMemoStrings {
    using TAdvMemoStrings::RawDelete;
    using TAdvMemoStrings::RawInsert;
    using TAdvMemoStrings::RawReplace;
};

// Line indexes of rows, kept lazily, against a count from the top after every change.
TEST(MemoStore, LineIndexesOfWrappedRows) {
    // Seed 3 keeps the random edits the same on every run.
    QRandomGenerator rng(3);
    RawStore store;
    auto row = [&rng] {
        auto prop = std::make_unique<TLineProp>();
        // About half the rows are marked as continuations.
        prop->WrapContinuation = rng.bounded(2) == 0;
        return prop;
    };
    for (int i = 0; i < 50; ++i)
        store.RawInsert(i, "r", row());
    for (int round = 0; round < 500; ++round) {
        const int count = store.Count();
        // Random edit: insert anywhere, end included; delete if more than one row remains; or
        // replace up to three rows with two.
        switch (rng.bounded(3)) {
        case 0:
            store.RawInsert(rng.bounded(count + 1), "r", row());
            break;
        case 1:
            if (count > 1)
                store.RawDelete(rng.bounded(count));
            break;
        default: {
            std::vector<TAdvMemoStrings::Line> rows;
            rows.push_back({"r", row()});
            rows.push_back({"r", row()});
            const int first = rng.bounded(count);
            store.RawReplace(first, std::min(3, count - first), std::move(rows));
        }
        }
        // Row 0 always starts a line, even when it is marked as a continuation.
        std::vector<int> firstRows;
        for (int r = 0; r < store.Count(); ++r)
            if (r == 0 || !store.IsContinuation(r))
                firstRows.push_back(r);
        const int r = rng.bounded(store.Count());
        // A row's line is the number of line starts at or before it, minus one.
        const int line =
            static_cast<int>(std::upper_bound(firstRows.begin(), firstRows.end(), r) - firstRows.begin()) - 1;
        ASSERT_EQ(store.LineOfRow(r), line) << "round " << round;
        const int l = rng.bounded(static_cast<int>(firstRows.size()) + 2);
        const int expected = l < static_cast<int>(firstRows.size())
                                 ? firstRows[static_cast<size_t>(l)]
                                 : store.Count() + l - static_cast<int>(firstRows.size());
        ASSERT_EQ(store.FirstRowOfLine(l), expected) << "round " << round << " line " << l;
    }
}
