/*
 * Checks the quick search, key values and autosize of TatComboBox, and the text, checks, drop list
 * and drop direction of TatCheckListEdit. Tables drive the free functions QuickSearch,
 * CheckListFromText and EffectiveDropDirection directly. The widget tests first show the widget,
 * make it the active window and give it focus, so keys sent with QTest reach it.
 */
#include "widgets/TatCheckListEdit.h"
#include "widgets/TatComboBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(QuickSearchTable, ModesFindAndSelectAsTyped) {
    const QStringList entries{"Apple", "Apricot", "Grape", "Rice"};
    // Each case is text typed in one mode, with the expected entry index and the selection start
    // and length in that entry; -1 means no entry is found.
    const struct {
        TQuickSearchMode mode;
        const char* typed;
        int index, selStart, selLength;
    } cases[] = {
        {TQuickSearchMode::qsInitial, "ap", 0, 2, 3},  // Apple, "ple" highlighted
        {TQuickSearchMode::qsInitial, "apr", 1, 3, 4}, // Apricot
        {TQuickSearchMode::qsInitial, "x", -1, 0, 0},
        {TQuickSearchMode::qsFull, "ric", 3, 3, 1}, // earliest: Rice at 0, before Apricot at 2
        {TQuickSearchMode::qsFull, "ap", 0, 2, 3},  // Apple and Apricot at 0: the shorter
        {TQuickSearchMode::qsFull, "cot", 1, 7, 0},
        {TQuickSearchMode::qsNone, "grape", 2, 5, 0},
        {TQuickSearchMode::qsNone, "grap", -1, 0, 0},
    };
    for (const auto& c : cases) {
        const QString t = QString::fromLatin1(c.typed);
        // The caret is passed as the full typed length, so the search uses all of the typed text.
        const TQuickSearchHit h = QuickSearch(entries, t, int(t.size()), c.mode);
        EXPECT_EQ(h.index, c.index) << c.typed;
        // The selection is compared only when an entry is found.
        if (h.index >= 0) {
            EXPECT_EQ(h.selStart, c.selStart) << c.typed;
            EXPECT_EQ(h.selLength, c.selLength) << c.typed;
        }
    }
}

class ComboBox : public ::testing::Test {
protected:
    // No entry is current and the edit text is empty, so typing starts a fresh search; the window
    // must be exposed and active before keys can be sent.
    void SetUp() override {
        box.AddItem("Apple", 1);
        box.AddItem("Apricot", 2);
        box.setCurrentIndex(-1);
        box.setEditText({});
        box.show();
        QApplication::setActiveWindow(&box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        box.setFocus();
    }
    TatComboBox box;
};

// Typing "ap" completes to Apple, leaves "ple" selected so further typing replaces it, and sets
// Apple's key, 1.
TEST_F(ComboBox, TypingSearchesAndSetsTheKey) {
    int keyEvents = 0;
    box.OnSetKeyValue = [&](TatComboBox*) { ++keyEvents; };
    QTest::keyClicks(box.lineEdit(), "ap");
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.lineEdit()->text(), "Apple");
    EXPECT_EQ(box.lineEdit()->selectedText(), "ple");
    EXPECT_EQ(box.KeyValue(), QVariant(1));
    // Only "at least one" is required, since each typed key may report on its own.
    EXPECT_GE(keyEvents, 1);
}

TEST_F(ComboBox, DelayedSearchRunsWhenTheKeyIsRead) {
    // With a 500 ms delay, the search is still pending right after typing.
    box.SetQuickSearchDelay(500);
    QTest::keyClicks(box.lineEdit(), "apr");
    EXPECT_TRUE(box.SearchPending());
    // Reading KeyValue runs the pending search first, so it gives Apricot's key, 2.
    EXPECT_EQ(box.KeyValue(), QVariant(2)); // reading runs the pending search
    EXPECT_FALSE(box.SearchPending());
}

TEST_F(ComboBox, KeyValueSearchTakesAWholeNumberOnLeaving) {
    // With key-value search on, the typed digits become the key when the box loses focus to
    // another window.
    box.SetKeyValueSearch(true);
    QTest::keyClicks(box.lineEdit(), "42");
    QLineEdit other;
    other.show();
    other.setFocus();
    QApplication::setActiveWindow(&other);
    box.clearFocus();
    EXPECT_EQ(box.KeyValue(), QVariant(42));
}

TEST_F(ComboBox, UnknownKeyAsksForItsText) {
    // The callback gets the key that matched no entry and fills in the text to show for it.
    box.OnKeyValueNotFound = [](TatComboBox*, int key, QString& text) {
        text = QStringLiteral("#%1").arg(key);
    };
    // Neither entry has key 7, so the callback's text "#7" is shown and the key is kept.
    box.SetKeyValue(7);
    EXPECT_EQ(box.currentText(), "#7");
    EXPECT_EQ(box.KeyValue(), QVariant(7));
    box.setCurrentIndex(1); // choosing an entry follows its key
    EXPECT_EQ(box.KeyValue(), QVariant(2));
}

TEST(ComboBoxWidth, AutosizeFollowsTheWidestEntryAndReportsChanges) {
    TatComboBox box;
    int changes = 0;
    box.OnChangeItems = [&](TatComboBox*) { ++changes; };
    // The width is set to 60 before any entry is added.
    box.resize(60, box.height());
    box.AddItem("a", 1);
    // The first AddItem reports once; the later check of 4 counts every report through to the
    // removal.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.width(), 60); // no autosize yet
    box.SetAutosize(true);
    const int narrow = box.width();
    box.AddItem("a much wider entry than the first", 2);
    // The box must grow by at least the wide text's width, less 10 pixels of slack.
    EXPECT_GT(box.width(), narrow + box.fontMetrics().horizontalAdvance("a much wider entry") - 10);
    box.removeItem(1);
    // Removing the wide entry brings the width back to what autosize gave for "a" alone.
    EXPECT_EQ(box.width(), narrow);
    EXPECT_EQ(changes, 4);
}

TEST(CheckListTextTable, TextChecksTheItemsItNames) {
    const QStringList items{"x", "y", "z", "a,b", "c]d"};
    const struct {
        const char* text;
        QList<bool> checks;
    } cases[] = {
        {"[z,x]", {true, false, true, false, false}},   {"[]", {false, false, false, false, false}},
        {"[Y]", {false, true, false, false, false}},    // letter case ignored
        {"[a,b,x]", {true, false, false, true, false}}, // delimiter inside an item
        {"[c]d,z]", {false, false, true, false, true}}, // end character inside an item
        {"[q,x]", {true, false, false, false, false}},  // unknown parts are dropped
    };
    // Each text is parsed against the same five items, one flag per item in item order.
    for (const auto& c : cases)
        EXPECT_EQ(CheckListFromText(items, c.text, '[', ']', ','), c.checks) << c.text;
}

TEST(CheckListEdit, CheckingRewritesTheTextAndBoundsAreChecked) {
    TatCheckListEdit e;
    // An empty control reads "[]", and it is read-only because the text changes only through
    // checks.
    EXPECT_EQ(e.Text(), "[]");
    EXPECT_TRUE(e.isReadOnly());
    e.SetItems({"x", "y", "z", "a,b"});
    e.SetText("[z,x]");
    EXPECT_TRUE(e.Checked(0));
    EXPECT_TRUE(e.Checked(2));
    e.SetChecked(2, false);
    // The rewritten text follows item order, not the order of the text that was set.
    EXPECT_EQ(e.Text(), "[x]");
    e.SetChecked(3, true);
    // The item "a,b" is written as it is, delimiter included, and reads back as item 3, since
    // there are no items "a" or "b".
    EXPECT_EQ(e.Text(), "[x,a,b]");
    e.SetText(e.Text()); // the text reads back into the same checks
    EXPECT_TRUE(e.Checked(3));
    EXPECT_FALSE(e.Checked(1));
    // Both -1 and 4, one past the last of the four items, must throw out_of_range with this
    // message.
    for (int bad : {-1, 4}) {
        try {
            e.Checked(bad);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& ex) {
            EXPECT_STREQ(ex.what(), "Index out of bounds");
        }
    }
}

TEST(CheckListEdit, DropDownListChecksAndClosesWithEscape) {
    TatCheckListEdit e;
    e.SetItems({"x", "y", "z"});
    e.SetText("[z,x]");
    int closed = 0;
    e.OnClose = [&](TatCheckListEdit*) { ++closed; };
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    e.setFocus();
    // F4 opens the drop list, whose check boxes mirror the current checks.
    QTest::keyClick(&e, Qt::Key_F4);
    ASSERT_TRUE(e.IsDropped());
    QListWidget* list = e.DropList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
    // Unchecking in the list rewrites the text at once.
    list->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(e.Text(), "[x]");
    // Escape in the list closes it and raises OnClose exactly once.
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(e.IsDropped());
    EXPECT_EQ(closed, 1);
}

TEST(CheckListEdit, DropDirectionTurnsNearTheScreenEdges) {
    using D = TatDropDirection;
    // In these cases, 950 with 100 against 1000 counts as too near the bottom, so the list opens
    // upwards, and 50 as too near the top, so it opens downwards; 100 and 500 keep the requested
    // direction.
    EXPECT_EQ(EffectiveDropDirection(D::ddDown, 100, 100, 1000), D::ddDown);
    EXPECT_EQ(EffectiveDropDirection(D::ddDown, 950, 100, 1000), D::ddUp); // near the bottom: opens upwards
    EXPECT_EQ(EffectiveDropDirection(D::ddUp, 50, 100, 1000), D::ddDown);  // no room above
    EXPECT_EQ(EffectiveDropDirection(D::ddUp, 500, 100, 1000), D::ddUp);
}

} // namespace
