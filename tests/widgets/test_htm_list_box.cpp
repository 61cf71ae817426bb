/*
 * Checks THTMListBox, a list whose items hold HTML-like markup. The tests cover its defaults, the
 * plain text of items, row heights, anchor clicks, enter and exit, sorting, typed search,
 * selection painting, horizontal scrolling, hints and blinking. The fixture shows a 300 by 200
 * list as the active, focused window. Its helpers measure a row's height and find where an anchor
 * lies on a row, so mouse events can be aimed at it.
 */
#include "platform/gui/ColorMap.h"
#include "widgets/THTMListBox.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

class HTMListBox : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(300, 200);
        list.show();
        QApplication::setActiveWindow(&list);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.setFocus();
    }
    int rowHeight(int i) { return list.visualItemRect(list.item(i)).height(); }
    // Scans the row's vertical centre from left to right until AnchorAt first reports the anchor,
    // then returns a point 2 pixels further in so the click lands inside it; if no such point
    // exists it fails the test and returns a null point.
    QPoint anchorPoint(int row, const QString& anchor) {
        const QRect r = list.visualItemRect(list.item(row));
        for (int x = r.left(); x < r.right(); ++x)
            if (list.AnchorAt({x, r.center().y()}) == anchor)
                return {x + 2, r.center().y()};
        ADD_FAILURE() << "no anchor " << anchor.toStdString();
        return {};
    }
    THTMListBox list;
};

TEST_F(HTMListBox, DefaultsAndPlainTextOfItems) {
    EXPECT_TRUE(list.AutoItemHeight());
    EXPECT_TRUE(list.ShowSelection());
    EXPECT_TRUE(list.ShowFocus());
    EXPECT_EQ(list.URLColor(), clBlue);
    EXPECT_EQ(list.ShadowOffset(), 1);
    EXPECT_EQ(list.Version(), "1.9.1.5");
    // The plain text keeps what is inside <B> but drops everything inside <z>.
    list.AddItem(QStringLiteral("<B>Orders</B><z>hidden</z> list"));
    EXPECT_EQ(list.GetItemText(0), "Orders list");
    // With one item, both -1 and 1 are out of range and throw EHTMListBoxError.
    for (int bad : {-1, 1}) {
        try {
            list.GetItemText(bad);
            ADD_FAILURE() << bad;
        } catch (const EHTMListBoxError& e) {
            EXPECT_STREQ(e.what(), "Item index out of range");
        }
    }
}

TEST_F(HTMListBox, ItemHeightsFollowTheMarkupOrTheFixedHeight) {
    list.AddItem(QStringLiteral("Customers"));
    // Three lines joined by <BR> must be at least three single rows tall, allowing one pixel less
    // per line.
    list.AddItem(QStringLiteral("first<BR>second<BR>third"));
    QString tall;
    // Sixty lines are more than the view can show; the row height stays at most 256 and at most
    // the viewport height plus one.
    for (int i = 0; i < 60; ++i)
        tall += QStringLiteral("line %1<BR>").arg(i);
    list.AddItem(tall);
    // This text is longer than 300 pixels, so it wraps to more than one line.
    list.AddItem(QStringLiteral("a long item that would wrap over several lines in a narrow list box "
                                "because it has so many words in it"));
    const int single = rowHeight(0);
    EXPECT_GT(single, 8);
    EXPECT_GE(rowHeight(1), 3 * (single - 1));
    EXPECT_LE(rowHeight(2), 256);
    EXPECT_LE(rowHeight(2), list.viewport()->height() + 1);
    EXPECT_GT(rowHeight(3), single);

    // With ellipsis on, the long item is cut to a single line.
    list.SetEllipsis(true); // one line, cut with an ellipsis
    EXPECT_EQ(rowHeight(3), single);

    // The fixed height of 16 applies to every row only once automatic height is turned off.
    list.SetAutoItemHeight(false);
    list.SetItemHeight(16);
    for (int i = 0; i < list.count(); ++i)
        EXPECT_EQ(rowHeight(i), 16);
}

TEST_F(HTMListBox, AnchorsRaiseClickOrOpenWebAndMailTargets) {
    // The tbl: target goes to OnAnchorClick, while the mailto and https targets go to OpenUrl
    // instead.
    list.AddItem(QStringLiteral("see <A HREF=\"tbl:Orders\">Orders</A>"));
    list.AddItem(QStringLiteral("write <A HREF=\"mailto:x@example.org\">me</A> or "
                                "<A HREF=\"https://example.org\">web</A>"));
    std::vector<std::pair<int, QString>> clicks;
    QStringList opened;
    list.OnAnchorClick = [&](THTMListBox*, int i, const QString& a) { clicks.emplace_back(i, a); };
    list.OpenUrl = [&](const QString& url) { opened << url; };
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, anchorPoint(0, "tbl:Orders"));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, anchorPoint(1, "mailto:x@example.org"));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, anchorPoint(1, "https://example.org"));
    // Only the tbl: anchor raised OnAnchorClick; the other two were opened.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], std::make_pair(0, QStringLiteral("tbl:Orders")));
    EXPECT_EQ(opened, (QStringList{"mailto:x@example.org", "https://example.org"}));
    // A press on an anchor does not select the item.
    EXPECT_EQ(list.currentRow(), -1);
}

TEST_F(HTMListBox, AnchorEnterAndExitFollowTheMouse) {
    // Two anchors on one row, so moving from one to the other gives an exit and then an enter.
    list.AddItem(QStringLiteral("<A HREF=\"a1\">one</A> and <A HREF=\"a2\">two</A>"));
    QStringList seen;
    list.OnAnchorEnter = [&](THTMListBox*, int i, const QString& a) {
        seen << QStringLiteral("enter %1 %2").arg(i).arg(a);
    };
    list.OnAnchorExit = [&](THTMListBox*, int i, const QString& a) {
        seen << QStringLiteral("exit %1 %2").arg(i).arg(a);
    };
    // Being over an anchor sets the hand cursor; the point 250, 150 is below the only row, so
    // moving there exits a2.
    QTest::mouseMove(list.viewport(), anchorPoint(0, "a1"));
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(list.viewport(), anchorPoint(0, "a2"));
    QTest::mouseMove(list.viewport(), {250, 150});
    EXPECT_NE(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(seen, (QStringList{"enter 0 a1", "exit 0 a1", "enter 0 a2", "exit 0 a2"}));
}

// Sorting by plain text gives apple, berry, cherry; sorting with markup compares the tags, and
// "<B" comes before "<I", which comes before "<U".
TEST_F(HTMListBox, SortingOnceByPlainTextOrByMarkup) {
    const struct {
        bool withHtml;
        QStringList expected;
    } cases[] = {
        {false, {"<U>apple</U>", "<I>berry</I>", "<B>cherry</B>"}},
        {true, {"<B>cherry</B>", "<I>berry</I>", "<U>apple</U>"}},
    };
    for (const auto& c : cases) {
        THTMListBox l;
        l.SetSortWithHTML(c.withHtml);
        for (const char* t : {"<B>cherry</B>", "<U>apple</U>", "<I>berry</I>"})
            l.AddItem(QString::fromLatin1(t));
        // Sorting happens here, after all three items are added.
        l.SetSorted(true);
        QStringList got;
        for (int i = 0; i < l.count(); ++i)
            got << l.ItemText(i);
        EXPECT_EQ(got, c.expected) << c.withHtml;
    }
    THTMListBox l;
    l.AddItem(QStringLiteral("b"));
    l.AddItem(QStringLiteral("a"));
    l.SetSorted(true);
    EXPECT_EQ(l.ItemText(0), "a");
    // "<A>first</A>" would sort first by either rule, yet it stays at index 2, where it was added.
    l.AddItem(QStringLiteral("<A>first</A>"));
    EXPECT_EQ(l.ItemText(2), "<A>first</A>"); // later additions stay where they are added
    EXPECT_TRUE(l.Sorted());
}

// In each case, the search starts at the selected item and wraps to the top. Incremental mode adds
// the typed text to the search, or starts again from the typed text alone when that finds nothing.
// A function key types nothing and leaves the search unchanged, backspace drops the last
// character, and Home and Escape clear the search text.
TEST(HTMListSearchTable, SearchUsesTypedTextOnly) {
    const QStringList items{"Apple", "Banana", "Berry", "Cherry", "tea"};
    const struct {
        int selected;
        bool incr;
        QString before;
        int key;
        QString typed;
        int found;
        QString after;
    } cases[] = {
        {-1, false, "", Qt::Key_B, "b", 1, "b"},
        {2, false, "", Qt::Key_B, "b", 2, "b"},   // from the selected item on
        {3, false, "", Qt::Key_B, "b", 1, "b"},   // nothing after it: the search wraps to the top
        {4, false, "", Qt::Key_Q, "q", -1, "q"},  // nothing anywhere
        {1, true, "ban", Qt::Key_C, "c", 3, "c"}, // "banc" matches nothing: starts again from "c"
        {3, true, "ch", Qt::Key_A, "a", 0, "a"},  // ... and wraps for it too
        {2, true, "q", Qt::Key_B, "b", 1, "b"},   // a dead search text does not stick
        {1, true, "b", Qt::Key_E, "e", 2, "be"},
        {-1, true, "", Qt::Key_T, "t", 4, "t"},
        {-1, false, "x", Qt::Key_F5, "", -1, "x"}, // a function key types nothing: no search for "t"
        {-1, true, "be", Qt::Key_Backspace, "\b", 1, "b"},
        {0, false, "ab", Qt::Key_Home, "", -1, ""},
        {-1, false, "ab", Qt::Key_Escape, "\x1b", -1, ""},
    };
    for (const auto& c : cases) {
        QString search = c.before;
        // The search text is passed in and out, so the test checks both the found index and what
        // the search becomes.
        EXPECT_EQ(HTMListSearch(items, c.selected, c.incr, search, c.key, c.typed), c.found)
            << c.typed.toStdString() << " " << c.key;
        EXPECT_EQ(search, c.after) << c.key;
    }
}

TEST_F(HTMListBox, TypingSelectsAndFunctionKeysDoNot) {
    for (const char* t : {"<B>Orders</B>", "Products", "tables", "Territories"})
        list.AddItem(QString::fromLatin1(t));
    // Row 0 is current: F5 must not move it, and T then finds "tables" at row 2, before
    // "Territories".
    list.setCurrentRow(0);
    QTest::keyClick(&list, Qt::Key_F5);
    EXPECT_EQ(list.currentRow(), 0);
    QTest::keyClick(&list, Qt::Key_T);
    EXPECT_EQ(list.currentRow(), 2);
    list.SetIncrLookup(true);
    // Escape clears the search text; then "te" skips "tables" and finds "Territories" at row 3.
    QTest::keyClick(&list, Qt::Key_Escape);
    QTest::keyClicks(&list, "te");
    EXPECT_EQ(list.currentRow(), 3);
    EXPECT_EQ(list.SearchText(), "te");
}

TEST_F(HTMListBox, IncrementalSearchStartsAgainAndWraps) {
    // Rows 0 to 2 are plain btable items and rows 3 to 5 are bold ztable items.
    for (int i = 0; i < 3; ++i)
        list.AddItem(QStringLiteral("btable%1").arg(i));
    for (int i = 0; i < 3; ++i)
        list.AddItem(QStringLiteral("<B>ztable%1</B>").arg(i));
    list.SetIncrLookup(true);
    list.setFocus();
    // The bold markup does not get in the way, so "ztable0" finds row 3.
    QTest::keyClicks(&list, "ztable0");
    EXPECT_EQ(list.currentRow(), 3);
    // "ztable0q" matches nothing, so the search starts again from "q" alone, which also matches
    // nothing.
    QTest::keyClicks(&list, "q");
    EXPECT_EQ(list.SearchText(), "q");
    // "b" matches nothing at or after row 3, so the search wraps to row 0.
    QTest::keyClicks(&list, "b");
    EXPECT_EQ(list.SearchText(), "b");
    EXPECT_EQ(list.currentRow(), 0); // wrapped to the top
    // The search text grows to "btable2" and finds row 2.
    QTest::keyClicks(&list, "table2");
    EXPECT_EQ(list.currentRow(), 2);
}

TEST_F(HTMListBox, SelectedItemsDrawInTheSelectionColours) {
    list.AddItem(QStringLiteral("one"));
    list.AddItem(QStringLiteral("two"));
    list.setCurrentRow(1);
    const QColor highlight = ToQColor(clHighlight);
    // Samples a pixel 10 pixels in from the row's right edge, away from the text, in a fresh grab
    // of the viewport.
    auto colourAt = [&](int row) {
        const QImage img = list.viewport()->grab().toImage();
        const QRect r = list.visualItemRect(list.item(row));
        return img.pixelColor(r.right() - 10, r.center().y());
    };
    EXPECT_EQ(colourAt(1), highlight);
    EXPECT_NE(colourAt(0), highlight);
    // With ShowSelection off, the current row is no longer painted in the highlight colour.
    list.SetShowSelection(false);
    EXPECT_NE(colourAt(1), highlight);
}

TEST_F(HTMListBox, HorizontalScrollingCoversTheWidestItem) {
    list.AddItem(QStringLiteral("short"));
    list.SetScrollHorizontal(true);
    // The scroll range is read only after pending events let the view lay out its items.
    QApplication::processEvents(); // the view lays its items out when events run
    EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    QString wide;
    // Forty bold words are far wider than the 300-pixel list.
    for (int i = 0; i < 40; ++i)
        wide += QStringLiteral("<B>wide</B> ");
    list.AddItem(wide);
    QApplication::processEvents();
    EXPECT_GT(list.horizontalScrollBar()->maximum(), 0);
    // With horizontal scrolling on, the wide item stays on one line instead of wrapping.
    EXPECT_EQ(rowHeight(1), rowHeight(0)); // laid out on one line
}

TEST_F(HTMListBox, HintsShowTheAnchorOrTheItem) {
    list.AddItem(QStringLiteral("<B>Orders</B> <A HREF=\"tbl:Orders\">open</A>"));
    const QPoint onAnchor = anchorPoint(0, "tbl:Orders");
    // A point 5 pixels into the row, on the bold text and level with the anchor.
    const QPoint onText(list.visualItemRect(list.item(0)).left() + 5, onAnchor.y());
    auto hintAt = [&](const QPoint& p) {
        // Sends the tooltip help event directly and reads back whichever tooltip is showing.
        QHelpEvent help(QEvent::ToolTip, p, list.viewport()->mapToGlobal(p));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    list.SetAnchorHint(true);
    // The callback rewrites the hint to the item index plus the anchor, giving "0:tbl:Orders".
    list.OnAnchorHint = [](THTMListBox*, int index, QString& anchor) {
        anchor = QStringLiteral("%1:%2").arg(index).arg(anchor);
    };
    EXPECT_EQ(hintAt(onAnchor), "0:tbl:Orders");
    list.SetAnchorHint(false);
    list.SetItemHint(true);
    // The item hint shows the plain text, and with HTML hints on it shows the raw markup instead.
    EXPECT_EQ(hintAt(onText), "Orders open");
    list.SetHTMLHint(true);
    EXPECT_EQ(hintAt(onText), list.ItemText(0));
}

TEST_F(HTMListBox, BlinkTimerFlipsEveryFifthTick) {
    list.AddItem(QStringLiteral("<BLINK>new</BLINK>"));
    list.SetEnableBlink(true);
    EXPECT_TRUE(list.EnableBlink());
    // Four ticks leave the phase unchanged, the fifth tick flips it, and turning blinking off
    // brings the phase back to true.
    for (int i = 0; i < 4; ++i)
        list.BlinkTick();
    EXPECT_TRUE(list.BlinkPhase());
    list.BlinkTick();
    EXPECT_FALSE(list.BlinkPhase());
    list.SetEnableBlink(false);
    EXPECT_TRUE(list.BlinkPhase());
}

} // namespace
