// Completion entries, list keys, accepting, and parameter hints, without a display.
#include "MemoTestUtil.h"
#include "editor/TAdvSQLMemoStyler.h"
#include "editor/TMemoCompletion.h"

#include <gtest/gtest.h>

namespace {

// Fixture for one completion session: a styler holding the given entries is set as the memo's
// syntax styles, and the completion object works on that memo. Members are built in declaration
// order, so `memo` exists before `completion{memo}` is built from it.
struct Completing {
    explicit Completing(const QStringList& entries = {"SELECT", "WHERE"}) {
        styler.AutoCompletion = entries;
        memo.SetSyntaxStyles(&styler);
    }
    // Keeps only each visible entry's Text, so the assertions compare plain string lists.
    QStringList visible() const {
        QStringList out;
        for (const TCompletionEntry& e : completion.Visible())
            out << e.Text;
        return out;
    }
    TAdvSQLMemoStyler styler;
    TestMemo memo;
    TMemoCompletion completion{memo};
};

using A = TMemoCompletion::TListAction;

} // namespace

// Typing "se" before the list opens leaves only SELECT, so the match ignores case. Return then
// puts SELECT in place of "se" and closes the list.
TEST(Completion, CtrlSpaceListsMatchingEntriesAndEnterReplacesTheWord) {
    Completing c;
    TypeKeys(c.memo, "se");
    // False here is the direct request, as from Ctrl+Space. Open(true) further down is the opening
    // that happens by itself.
    ASSERT_TRUE(c.completion.Open(false));
    EXPECT_EQ(c.visible(), QStringList({"SELECT"}));
    // ListKey takes the key code, the text that key types and the shift state, and reports what
    // the list did as a TListAction.
    EXPECT_EQ(c.completion.ListKey(vk::Return, "\r", 0), A::Accepted);
    EXPECT_EQ(c.memo.Text(), QStringList({"SELECT"}));
    EXPECT_FALSE(c.completion.IsOpen());

    // On an empty line every entry; Esc closes without a change.
    Completing e;
    // A fresh fixture, so the caret sits on an empty line and there is no prefix to filter by.
    ASSERT_TRUE(e.completion.Open(false));
    EXPECT_EQ(e.visible(), QStringList({"SELECT", "WHERE"}));
    EXPECT_EQ(e.completion.ListKey(vk::Escape, "\x1b", 0), A::Closed);
    EXPECT_EQ(e.memo.Text(), QStringList({""}));
}

// Each case gives one reason for Open to refuse. A new fixture per case keeps one setup from
// leaking into the next.
TEST(Completion, NoListWithoutEntriesActiveFlagOrWritableText) {
    struct Case {
        const char* what;
        std::function<void(Completing&)> setup;
    };
    const Case cases[] = {
        {"no match", [](Completing& c) { TypeKeys(c.memo, "zz"); }},
        {"inactive", [](Completing& c) { c.completion.Settings.Active = false; }},
        {"read-only", [](Completing& c) { c.memo.SetReadOnly(true); }},
        {"no styler", [](Completing& c) { c.memo.SetSyntaxStyles(nullptr); }},
        {"empty list", [](Completing& c) { c.styler.AutoCompletion.clear(); }},
        {"vetoed",
         [](Completing& c) {
             // Setting show to false vetoes the list even though entries match.
             c.completion.OnBeforeAutoCompletion = [](TAdvCustomMemo*, const QString&, bool& show) {
                 show = false;
             };
         }},
    };
    for (const Case& k : cases) {
        Completing c;
        k.setup(c);
        // The case name is streamed into the failure message, so a failing row can be told apart.
        EXPECT_FALSE(c.completion.Open(false)) << k.what;
    }
}

// Traced: "s" matches all three entries, "se" drops SUM(expr), and "seT" leaves only SET. The text
// goes in as typed, shift included. Backspace widens the list back out.
TEST(Completion, TypedLettersNarrowTheListAndKeepTheirCase) {
    Completing c({"SELECT", "SET", "SUM(expr)"});
    TypeKeys(c.memo, "s");
    ASSERT_TRUE(c.completion.Open(false));
    EXPECT_EQ(c.completion.ListKey('E', "e", 0), A::Refiltered);
    EXPECT_EQ(c.memo.Text(), QStringList({"se"}));
    EXPECT_EQ(c.visible(), QStringList({"SELECT", "SET"}));
    EXPECT_EQ(c.completion.ListKey('T', "T", ssShift), A::Refiltered);
    EXPECT_EQ(c.memo.Text(), QStringList({"seT"}));
    EXPECT_EQ(c.visible(), QStringList({"SET"}));
    EXPECT_EQ(c.completion.ListKey(vk::Back, "\b", 0), A::Refiltered);
    EXPECT_EQ(c.visible(), QStringList({"SELECT", "SET"}));
    // The 5 key types 5 (no accept); a key typing no name character cancels.
    EXPECT_EQ(c.completion.ListKey('5', "5", 0), A::Refiltered);
    EXPECT_TRUE(c.completion.IsOpen());
    bool cancelled = false;
    c.completion.OnCancelAutoCompletion = [&cancelled](TAdvCustomMemo*) { cancelled = true; };
    // 0xBA typing ";" is not a name character, so the session is cancelled and the cancel handler
    // runs. The text stays "se5", without the semicolon.
    EXPECT_EQ(c.completion.ListKey(0xBA, ";", 0), A::Cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(c.memo.Text(), QStringList({"se5"}));
}

// The kind words "function" and "procedure" are skipped, so "su" is matched against Sum. The
// inserted text is the name plus "()". "x = Sum(" is 8 characters long, so caret x 8 falls between
// the parentheses.
TEST(Completion, EntryWithParametersInsertsParenthesesAndKindWordsAreSkipped) {
    Completing c({"function Sum(expr)", "procedure Exec(name; args)"});
    TypeKeys(c.memo, "x = su");
    ASSERT_TRUE(c.completion.Open(false));
    EXPECT_EQ(c.visible(), QStringList({"function Sum(expr)"}));
    EXPECT_TRUE(c.completion.Accept());
    EXPECT_EQ(c.memo.Text(), QStringList({"x = Sum()"}));
    EXPECT_EQ(c.memo.Caret(), QPoint(8, 0));
    // A click accepts without the parentheses.
    Completing m({"function Sum(expr)"});
    TypeKeys(m.memo, "su");
    ASSERT_TRUE(m.completion.Open(false));
    // An accept with true, as a click does, returns false and inserts the bare name.
    EXPECT_FALSE(m.completion.Accept(true));
    EXPECT_EQ(m.memo.Text(), QStringList({"Sum"}));
    // A handler's changed entry goes in as it is.
    Completing h;
    // The handler receives the entry by reference; whatever it leaves there is inserted unchanged.
    h.completion.OnInsertAutoCompletionEntry = [](TAdvCustomMemo*, QString& entry) { entry = "SELECT *"; };
    TypeKeys(h.memo, "se");
    ASSERT_TRUE(h.completion.Open(false));
    h.completion.Accept();
    EXPECT_EQ(h.memo.Text(), QStringList({"SELECT *"}));
}

// "ord" matches both Orders and Order Details, in the order the tables were given, but not
// Customers. Accepting puts Orders in place of "ord".
TEST(Completion, DatabaseTablesAndTheFieldsAfterATableName) {
    Completing c;
    c.completion.SetDatabaseTables({"Orders", "Order Details", "Customers"});
    c.completion.FieldsOfTable = [](const QString& t) {
        return t == QLatin1String("Orders") ? QStringList{"OrderID", "ShipCity"} : QStringList{};
    };
    TypeKeys(c.memo, "select * from ord");
    ASSERT_TRUE(c.completion.Open(false));
    EXPECT_EQ(c.visible(), QStringList({"Orders", "Order Details"}));
    c.completion.Accept();
    EXPECT_EQ(c.memo.Text(), QStringList({"select * from Orders"}));

    // After "Orders." the list opens by itself (the delay's end) with that table's fields.
    TypeKeys(c.memo, " where orders.");
    // After the lowercase "orders." the list is in member mode. Each field is offered under the
    // table's stored spelling "Orders.", so accepting puts "Orders.ShipCity" in place of
    // "orders.".
    ASSERT_TRUE(c.completion.Open(true));
    EXPECT_TRUE(c.completion.MemberMode());
    EXPECT_EQ(c.visible(), QStringList({"Orders.OrderID", "Orders.ShipCity"}));
    c.completion.ListKey('S', "s", 0);
    EXPECT_EQ(c.visible(), QStringList({"Orders.ShipCity"}));
    c.completion.ListKey(vk::Return, "\r", 0);
    EXPECT_EQ(c.memo.Text(), QStringList({"select * from Orders where Orders.ShipCity"}));

    // The styler's own entries are not needed for a list of tables.
    Completing t{QStringList()};
    t.completion.SetDatabaseTables({"Orders"});
    ASSERT_TRUE(t.completion.Open(false));
    EXPECT_EQ(t.visible(), QStringList({"Orders"}));
}

// HintContext walks back from the caret to find the open call's name and counts delimiters to get
// the parameter index. In the first case two commas give index 2. It gives up after a closing
// parenthesis, at the text start, past a run of more than four spaces, or when no name stands
// before the parenthesis.
TEST(ParameterHint, ContextWalkStopsAtTheTextStartAndAtClosedCalls) {
    const THintParameter chars;
    struct Case {
        const char* line;
        int caret;
        bool found;
        const char* name;
        int index;
    };
    const Case cases[] = {
        {"x = MID(a, b, c", 15, true, "MID", 2},
        {"MID(a", 5, true, "MID", 0},
        {"MID(a)", 6, false, "", 0},       // after the closing parenthesis
        {"a, b, c", 7, false, "", 0},      // no call before the start of the text
        {"f(a,      b", 11, false, "", 0}, // more than four spaces
        {"(a", 2, false, "", 0},           // no name
        {"", 0, false, "", 0},
    };
    for (const Case& c : cases) {
        QString name;
        // Starts at -1, so an index that was never written cannot pass as 0.
        int index = -1;
        SCOPED_TRACE(c.line);
        // ASSERT leaves the whole test on failure. SCOPED_TRACE names the line that failed.
        ASSERT_EQ(TMemoCompletion::HintContext(c.line, c.caret, chars, name, index), c.found);
        if (c.found) {
            EXPECT_EQ(name, QString::fromLatin1(c.name));
            EXPECT_EQ(index, c.index);
        }
    }
}

// SplitHint cuts the hint's parameter list at both ';' and ','. Each delimiter stays at the end of
// Before, and Current keeps its leading space. Index 3 asks for a fourth parameter where there are
// only three, so it returns false.
TEST(ParameterHint, SplitsAtBothDelimitersAndRefusesAnIndexPastTheEnd) {
    const THintParameter chars;
    struct Case {
        int index;
        bool ok;
        const char *before, *current, *after;
        bool boldCurrent;
    };
    const Case cases[] = {
        {0, true, "", "start", "; length, more", true},
        {1, true, "start;", " length", ", more", true},
        {2, true, "start; length,", " more", "", true},
        {3, false, "", "", "", true},
    };
    for (const Case& c : cases) {
        TParamHint h;
        SCOPED_TRACE(c.index);
        ASSERT_EQ(TMemoCompletion::SplitHint("Mid(start; length, more)", c.index, chars, h), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(h.Before, QString::fromLatin1(c.before));
        EXPECT_EQ(h.Current, QString::fromLatin1(c.current));
        EXPECT_EQ(h.After, QString::fromLatin1(c.after));
        EXPECT_EQ(h.BoldCurrent, c.boldCurrent);
    }
    // An empty current part: the part before it is the bold one.
    TParamHint h;
    // Index 1 of "f(a;)" is empty, so BoldCurrent is false.
    ASSERT_TRUE(TMemoCompletion::SplitHint("f(a;)", 1, chars, h));
    EXPECT_FALSE(h.BoldCurrent);
}

// The lowercase "format" finds the styler's "Format(...)" hint. The two commas before the caret
// select index 2, giving " options". Once ")" closes the call, no hint is given.
TEST(ParameterHint, ThirdParameterAfterTheSecondCommaFromTheStylersList) {
    Completing c;
    c.styler.HintParameter.Parameters = QStringList{"Format(value; format; options)"};
    TypeKeys(c.memo, "x = format(a, b, ");
    TParamHint h;
    ASSERT_TRUE(c.completion.HintAtCaret(h));
    EXPECT_EQ(h.Current, QStringLiteral(" options"));
    TypeKeys(c.memo, "c)");
    EXPECT_FALSE(c.completion.HintAtCaret(h));
    // A handler may answer instead.
    c.completion.OnGetParameterHint = [](TAdvCustomMemo*, const QString& token, QString& hint,
                                         bool& handled) {
        // The handler builds "OTHER(x; y)" from the token. After one comma, index 1 gives " y".
        hint = token + "(x; y)";
        handled = true;
    };
    TypeKeys(c.memo, " + OTHER(1, ");
    ASSERT_TRUE(c.completion.HintAtCaret(h));
    EXPECT_EQ(h.Current, QStringLiteral(" y"));
}
