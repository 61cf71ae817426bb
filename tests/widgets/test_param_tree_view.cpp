/*
 * Tests TatParamTreeView, a tree whose line texts carry anchor markup (`<A HREF CLASS PROPS>`)
 * that works as clickable, editable parameters. The fixture builds three top-level lines: a
 * toggle-and-menu line, an edit-and-list line and a plain line. It swaps ShowMenu for a recorder
 * and logs every OnParamSelect and OnParamChanged call into the shared `events` vector. Tests find
 * an anchor's pixel by hit-testing and drive it with QTest mouse and key input. They then check
 * the anchor's raw markup and the event order: select always precedes changed, and changed is
 * raised only when the value differs.
 */
#include "markup/MarkupText.h"
#include "platform/Exception.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/TPopupEditors.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// One recorded handler call. The meaning of `a` and `b` depends on `name`: for "select" they are
// the new value and the node tag; for "changed" the old and new value; for "enter"/"exit" `a` is
// the value and `b` is empty. The defaulted equality lets EXPECT_EQ compare whole vectors.
struct Event {
    QString name, href, a, b;
    bool operator==(const Event&) const = default;
};

// gtest uses this overload to print an Event in failure messages as name(href, a, b) instead of
// raw bytes.
void PrintTo(const Event& e, std::ostream* os) {
    *os << e.name.toStdString() << "(" << e.href.toStdString() << ", " << e.a.toStdString() << ", "
        << e.b.toStdString() << ")";
}

// A TOGGLE anchor that alternates between TRUE and FALSE, and a MENU anchor. The menu test shows
// PROPS giving four top entries: "A", whose `#sm#` items A1 and A2 form a submenu, then B,
// "R&amp;D" and "x &lt; y". The last two are entity-encoded in the markup.
const QString kToggleMenu =
    QStringLiteral("Show <A HREF=\"TG\" CLASS=\"TOGGLE\" PROPS=\"TRUE|FALSE\">TRUE</A> from "
                   "<A HREF=\"MN\" CLASS=\"MENU\" PROPS=\"A|#sm#A1|#sm#A2|B|R&amp;D|x &lt; y\">A</A>");
// The EDIT anchor shows "?", which equals the default EmptyParam, so its editor opens empty. The
// LIST anchor's current value "y" is the middle entry of x|y|z.
const QString kEditList = QStringLiteral(
    "Name <A HREF=\"ED\" CLASS=\"EDIT\">?</A> kind <A HREF=\"LS\" CLASS=\"LIST\" PROPS=\"x|y|z\">y</A>");

class ParamTreeView : public ::testing::Test {
protected:
    // Fixed size and item height keep hit-testing and the 22-pixel row height that the wrap test
    // expects stable.
    void SetUp() override {
        tree.resize(700, 240);
        tree.SetItemHeight(22);
        n0 = tree.AddChild(nullptr, kToggleMenu);
        n1 = tree.AddChild(nullptr, kEditList);
        n2 = tree.AddChild(nullptr, QStringLiteral("plain line"));
        // The menu is only recorded, never executed modally, so tests inspect it and trigger its
        // actions themselves.
        tree.ShowMenu = [this](QMenu* menu, const QPoint&) { shownMenu = menu; };
        tree.OnParamSelect = [this](TatParamTreeView*, TTreeNode* n, const QString& h, const QString& v) {
            // Nodes are tagged by pointer; any node other than n0 or n1, including ones a test
            // adds, is tagged "n2".
            events.push_back({QStringLiteral("select"), h, v, n == n0 ? "n0" : n == n1 ? "n1" : "n2"});
        };
        tree.OnParamChanged = [this](TatParamTreeView*, TTreeNode*, const QString& h, const QString& o,
                                     const QString& v) {
            events.push_back({QStringLiteral("changed"), h, o, v});
        };
        // The view must be shown, active and exposed before synthetic clicks land and before
        // focus-loss commits can happen.
        tree.show();
        QApplication::setActiveWindow(&tree);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        tree.setFocus();
    }

    // A viewport point on the anchor `href` of the node, found by hit-testing along the label.
    QPoint anchorPoint(TTreeNode* node, const QString& href) {
        // The scan stops 600 pixels past the label's left edge. The returned point is 3 pixels
        // inside the first hit, so the click lands on the anchor rather than its edge; e.g. a
        // first hit at x=40 clicks at 43. A missing anchor fails the test and yields (0,0).
        const TRect label = tree.LabelRect(node);
        const int y = (label.Top + label.Bottom) / 2;
        for (int x = label.Left; x < label.Left + 600; ++x)
            if (tree.HitTestNode(node, x, y).Href == href)
                return {x + 3, y};
        ADD_FAILURE() << "no anchor " << href.toStdString();
        return {};
    }
    void click(TTreeNode* node, const QString& href) {
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, anchorPoint(node, href));
    }
    // Reads the anchor's raw markup text, so entities stay encoded (e.g. "a&lt;b"), unlike
    // GetAnchorValue, which decodes them.
    QString anchor(TTreeNode* node, const QString& href) { return GetAnchorText(node->Text(), href).Text; }

    TatParamTreeView tree;
    TTreeNode* n0 = nullptr;
    TTreeNode* n1 = nullptr;
    TTreeNode* n2 = nullptr;
    QMenu* shownMenu = nullptr;
    std::vector<Event> events;
};

// Uses a fresh view rather than the fixture's, whose item height was changed to 22.
TEST_F(ParamTreeView, DefaultsAreThoseOfTheStoredLayout) {
    TatParamTreeView t;
    EXPECT_FALSE(t.AdvanceOnReturn());
    EXPECT_FALSE(t.EditAutoSize());
    EXPECT_EQ(t.EmptyParam(), "?");
    EXPECT_TRUE(t.Hover());
    EXPECT_EQ(t.HoverColor(), 0x008000u);
    EXPECT_EQ(t.HoverFontColor(), 0xFFFFFFu);
    EXPECT_EQ(t.ItemHeight(), 16);
    EXPECT_EQ(t.SelectionColor(), clHighlight);
    EXPECT_EQ(t.SelectionFontColor(), clHighlightText);
    EXPECT_FALSE(t.ShowSelection());
    EXPECT_EQ(t.ParamColor(), 0x008000u);
    EXPECT_FALSE(t.ParamHint());
    EXPECT_EQ(t.ShadowColor(), 0x808080u);
    EXPECT_EQ(t.ShadowOffset(), 1);
    EXPECT_TRUE(t.ShowFocusBorder());
    EXPECT_EQ(t.Version(), "1.3.0.0");
    EXPECT_TRUE(t.WordWrap());
    EXPECT_FALSE(t.ParamListSorted());
}

TEST_F(ParamTreeView, NodesKeepTextDataOrderAndShowPlainText) {
    int obj = 0;
    TTreeNode* child = tree.AddChild(n0, QStringLiteral("a <A HREF=\"X\">b</A>"), &obj);
    EXPECT_EQ(child->Parent(), n0);
    EXPECT_EQ(child->Level(), 1);
    // AbsoluteIndex counts depth-first: n0=0, its child=1, n1=2, n2=3, which also gives NodeCount
    // 4 and NodeAt(3)==n2.
    EXPECT_EQ(child->AbsoluteIndex(), 1);
    EXPECT_EQ(n1->AbsoluteIndex(), 2);
    EXPECT_EQ(tree.FindNodeByData(&obj), child);
    EXPECT_EQ(child->text(0), "a b");
    EXPECT_EQ(tree.NodeCount(), 4);
    EXPECT_EQ(tree.NodeAt(3), n2);
    // naInsert places n2 before n0, making it the first top-level line.
    tree.MoveNode(n2, n0, TNodeAttachMode::naInsert);
    EXPECT_EQ(tree.TopLevel(0), n2);
    n2->Delete();
    EXPECT_EQ(tree.NodeCount(), 3);
}

TEST_F(ParamTreeView, ToggleFlipsBetweenItsTwoValues) {
    // Each toggle click raises select with the new value, then changed(old, new), without opening
    // any editor.
    click(n0, "TG");
    EXPECT_EQ(anchor(n0, "TG"), "FALSE");
    click(n0, "TG");
    EXPECT_EQ(anchor(n0, "TG"), "TRUE");
    const std::vector<Event> want{{"select", "TG", "FALSE", "n0"},
                                  {"changed", "TG", "TRUE", "FALSE"},
                                  {"select", "TG", "TRUE", "n0"},
                                  {"changed", "TG", "FALSE", "TRUE"}};
    EXPECT_EQ(events, want);
    EXPECT_FALSE(tree.Editing());
}

TEST_F(ParamTreeView, MenuBuildsSubMenusAndWritesTheChosenValueEncoded) {
    click(n0, "MN");
    ASSERT_EQ(shownMenu, tree.PopupMenu());
    const QList<QAction*> top = shownMenu->actions();
    ASSERT_EQ(top.size(), 4);
    ASSERT_NE(top[0]->menu(), nullptr);
    EXPECT_EQ(top[0]->text(), "A");
    ASSERT_EQ(top[0]->menu()->actions().size(), 2);
    EXPECT_EQ(top[0]->menu()->actions()[1]->data().toString(), "A2");
    // QAction treats a single & as a mnemonic marker, so the ampersand is doubled to display
    // literally.
    EXPECT_EQ(top[2]->text(), "R&&D"); // shown as R&D, no mnemonic

    struct Case {
        QAction* action;
        QString written; // into the markup
        QString value;   // as the builder reads it back
    };
    // `written` is the entity-encoded form stored in the markup; `value` is what GetAnchorValue
    // decodes it back to.
    const Case cases[] = {{top[0]->menu()->actions()[0], "A1", "A1"},
                          {top[1], "B", "B"},
                          {top[2], "R&amp;D", "R&D"},
                          {top[3], "x &lt; y", "x < y"}};
    for (const Case& c : cases) {
        events.clear();
        // Each trigger changes the anchor, so the old value is re-read per case; e.g. case B
        // expects changed("A1", "B").
        const QString old = anchor(n0, "MN");
        c.action->trigger();
        EXPECT_EQ(anchor(n0, "MN"), c.written);
        EXPECT_EQ(tree.GetAnchorValue(n0, "MN"), c.value);
        const std::vector<Event> want{{"select", "MN", c.written, "n0"}, {"changed", "MN", old, c.written}};
        EXPECT_EQ(events, want);
    }
    // The surrounding markup is intact.
    EXPECT_EQ(StripMarkup(n0->Text()), "Show TRUE from x &lt; y");
}

TEST_F(ParamTreeView, PopupHandlerSuppliesValuesOrCancelsTheMenu) {
    // With sorting on, the handler sees "#sm#A1" first because '#' sorts before letters.
    tree.SetParamListSorted(true);
    QStringList seen;
    tree.OnParamPopup = [&](TatParamTreeView*, TTreeNode*, const QString&, QStringList& values,
                            bool& doPopup) {
        seen = values;
        // Replacing the list means the menu is built from the handler's two values, not from
        // PROPS.
        values = QStringList{"one", "two"};
        doPopup = !seen.isEmpty() && seen.first() == "#sm#A1"; // sorted: the markers first
    };
    click(n0, "MN");
    EXPECT_EQ(seen.value(0), "#sm#A1");
    ASSERT_NE(shownMenu, nullptr);
    EXPECT_EQ(shownMenu->actions().size(), 2);
    shownMenu = nullptr;
    // A handler that clears doPopup suppresses the menu entirely, so ShowMenu is never called.
    tree.OnParamPopup = [&](TatParamTreeView*, TTreeNode*, const QString&, QStringList&, bool& doPopup) {
        doPopup = false;
    };
    click(n0, "MN");
    EXPECT_EQ(shownMenu, nullptr);
}

TEST_F(ParamTreeView, ListOpensOnTheCurrentValueAndCommitsTheClickedEntry) {
    click(n1, "LS");
    TPopupListBox* list = tree.ListBox();
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 3);
    // The list opens with the anchor's current value as current item and takes the focus.
    EXPECT_EQ(list->currentItem()->text(), "y");
    EXPECT_TRUE(list->hasFocus());
    const QRect z = list->visualItemRect(list->item(2));
    // Clicking row 2 commits "z" and closes the list, giving one select and one changed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, z.center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(anchor(n1, "LS"), "z");
    const std::vector<Event> want{{"select", "LS", "z", "n1"}, {"changed", "LS", "y", "z"}};
    EXPECT_EQ(events, want);
}

TEST_F(ParamTreeView, TextEditorCommitsOnEnterAndFocusLossAndRestoresOnEscape) {
    QString prepared = "unset";
    // Captures the value handed to OnParamEditStart before the editor is filled.
    tree.OnParamEditStart = [&](TatParamTreeView*, TTreeNode*, const QString&, QString& v) { prepared = v; };
    click(n1, "ED");
    TPopupEdit* edit = tree.Edit();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_TRUE(tree.Editing());
    EXPECT_EQ(prepared, ""); // EmptyParam reaches editors as empty
    EXPECT_EQ(edit->text(), "");
    // The typed "<" is stored entity-encoded, and the changed event reports the old "?" and the
    // encoded new value.
    QTest::keyClicks(edit, "a<b");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_FALSE(tree.Editing());
    EXPECT_EQ(anchor(n1, "ED"), "a&lt;b");
    EXPECT_EQ(events.back(), (Event{"changed", "ED", "?", "a&lt;b"}));

    // The editor shows the text as typed, not its markup form.
    click(n1, "ED");
    EXPECT_EQ(edit->text(), "a<b");
    QTest::keyClicks(edit, "zzz");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_FALSE(tree.Editing());
    EXPECT_EQ(anchor(n1, "ED"), "a&lt;b");

    // A click elsewhere commits what was typed; an empty value is written as EmptyParam.
    click(n1, "ED");
    edit->clear();
    events.clear();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(n2).center());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(anchor(n1, "ED"), "?");
    EXPECT_EQ(events.front(), (Event{"select", "ED", "?", "n1"}));
}

TEST_F(ParamTreeView, SameValueIsSelectedButNotChanged) {
    click(n1, "ED");
    // Pressing Return on the untouched editor writes "?" over "?", so only select is raised, not
    // changed.
    QTest::keyClick(tree.Edit(), Qt::Key_Return);
    const std::vector<Event> want{{"select", "ED", "?", "n1"}};
    EXPECT_EQ(events, want);
}

TEST_F(ParamTreeView, EditorValueLandsOnTheNodeItWasOpenedOn) {
    click(n1, "ED");
    QTest::keyClicks(tree.Edit(), "v");
    // The selection moves to n0 before the editor loses focus, yet the value still lands on n1,
    // where the editor opened.
    tree.SetSelected(n0); // selection moves before the editor loses the focus
    tree.setFocus();
    EXPECT_EQ(anchor(n1, "ED"), "v");
    EXPECT_EQ(n0->Text(), kToggleMenu);
}

TEST_F(ParamTreeView, EditorOfADeletedNodeCommitsNowhere) {
    // Giving n0 an ED anchor of its own shows that the orphaned value is not redirected to the
    // same href on the newly selected line.
    n0->SetText(kEditList);
    click(n1, "ED");
    QTest::keyClicks(tree.Edit(), "v");
    n1->Delete(); // the owner rebuilt its lines while the editor was open
    tree.SetSelected(n0);
    tree.setFocus();
    EXPECT_FALSE(tree.Edit()->isVisible());
    EXPECT_EQ(anchor(n0, "ED"), "?");
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(tree.Editing());
}

TEST_F(ParamTreeView, NumberDateAndMaskEditorsCommitTheirValues) {
    // The date is formatted with the current locale's short format, so the test holds under any
    // locale.
    const QString date = QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat);
    TTreeNode* n =
        tree.AddChild(nullptr, QStringLiteral("<A HREF=\"SP\" CLASS=\"SPIN\">12</A> "
                                              "<A HREF=\"DT\" CLASS=\"DATE\">%1</A> "
                                              "<A HREF=\"MK\" CLASS=\"MASK\" PROPS=\"000-00;1;_\">123-45</A>")
                                   .arg(date));
    click(n, "SP");
    ASSERT_TRUE(tree.SpinEdit()->isVisible());
    EXPECT_EQ(tree.SpinEdit()->value(), 12);
    // Key Up steps the spin value 12 → 13; Return commits it.
    QTest::keyClick(tree.SpinEdit(), Qt::Key_Up);
    QTest::keyClick(tree.SpinEdit(), Qt::Key_Return);
    EXPECT_EQ(anchor(n, "SP"), "13");

    click(n, "DT");
    ASSERT_TRUE(tree.DatePicker()->isVisible());
    EXPECT_EQ(tree.DatePicker()->date(), QDate(2024, 3, 5));
    tree.DatePicker()->setDate(QDate(2024, 3, 6));
    QTest::keyClick(tree.DatePicker(), Qt::Key_Return);
    EXPECT_EQ(anchor(n, "DT"), QLocale().toString(QDate(2024, 3, 6), QLocale::ShortFormat));

    // An incomplete mask keeps the editor open and commits nothing.
    click(n, "MK");
    TPopupMaskEdit* mask = tree.MaskEdit();
    ASSERT_TRUE(mask->isVisible());
    EXPECT_EQ(mask->text(), "123-45");
    mask->setText("12");
    QTest::keyClick(mask, Qt::Key_Return);
    EXPECT_TRUE(mask->isVisible());
    mask->setText("98765");
    QTest::keyClick(mask, Qt::Key_Return);
    EXPECT_FALSE(mask->isVisible());
    EXPECT_EQ(anchor(n, "MK"), "987-65");
}

TEST_F(ParamTreeView, ClasslessQueryCustomAndFolderAnchorsGoThroughTheirHandlers) {
    TTreeNode* n =
        tree.AddChild(nullptr, QStringLiteral("<A HREF=\"NC\">one</A> <A HREF=\"QY\" CLASS=\"QUERY\">q</A> "
                                              "<A HREF=\"CU\" CLASS=\"CUSTOM\" PROPS=\"p&amp;q\">c</A> "
                                              "<A HREF=\"DR\" CLASS=\"DIR\">/tmp</A>"));
    // A classless anchor does nothing until OnParamClick is set, which may rewrite the value in
    // place.
    click(n, "NC"); // no handler: nothing happens
    EXPECT_EQ(anchor(n, "NC"), "one");
    tree.OnParamClick = [](TatParamTreeView*, TTreeNode*, const QString&, QString& v) { v = "two"; };
    click(n, "NC");
    EXPECT_EQ(anchor(n, "NC"), "two");

    // A QUERY anchor passes its current value "q" to the handler, which appends "!".
    tree.OnParamQuery = [](TatParamTreeView*, TTreeNode*, const QString&, QString& v) { v += "!"; };
    click(n, "QY");
    EXPECT_EQ(anchor(n, "QY"), "q!");

    QString props;
    // A CUSTOM anchor gets its PROPS decoded ("p&amp;q" → "p&q") and a non-empty anchor rectangle.
    // The handler commits its own result through CommitValue.
    tree.OnParamCustomEdit = [&](TatParamTreeView* t, TTreeNode*, const QString& h, const QString&,
                                 const QString& p, const TRect& r) {
        props = p;
        EXPECT_GT(r.Width(), 0);
        t->CommitValue(h, "done");
    };
    click(n, "CU");
    EXPECT_EQ(props, "p&q");
    EXPECT_EQ(anchor(n, "CU"), "done");

    QString start;
    // A DIR anchor hands its current value to FolderDialog as the start folder; the returned path
    // is stored entity-encoded.
    tree.FolderDialog = [&](TatParamTreeView*, const QString& s) {
        start = s;
        return QStringLiteral("/var/x&y");
    };
    click(n, "DR");
    EXPECT_EQ(start, "/tmp");
    EXPECT_EQ(anchor(n, "DR"), "/var/x&amp;y");
    EXPECT_FALSE(tree.Editing());
}

TEST_F(ParamTreeView, KeyboardMovesBetweenAnchorsAndEnterRunsTheFocusedOne) {
    // FocusedAnchor is an index among the selected line's anchors; n0 has two, so Right stops at
    // 1.
    tree.SetSelected(n0);
    EXPECT_EQ(tree.FocusedAnchor(), 0);
    QTest::keyClick(&tree, Qt::Key_Right);
    EXPECT_EQ(tree.FocusedAnchor(), 1);
    QTest::keyClick(&tree, Qt::Key_Right); // already the last
    EXPECT_EQ(tree.FocusedAnchor(), 1);
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_EQ(tree.FocusedAnchor(), 0);
    // Return runs the focused toggle; keypad Enter runs the focused menu anchor the same way.
    QTest::keyClick(&tree, Qt::Key_Return);
    EXPECT_EQ(anchor(n0, "TG"), "FALSE");
    QTest::keyClick(&tree, Qt::Key_Right);
    QTest::keyClick(&tree, Qt::Key_Enter);
    EXPECT_EQ(shownMenu, tree.PopupMenu());
    // Moving to a node with fewer anchors starts again at its first.
    tree.SetSelected(n2);
    EXPECT_EQ(tree.FocusedAnchor(), 0);
}

TEST_F(ParamTreeView, AdvanceOnReturnWrapsFromTheLastAnchorToTheFirst) {
    tree.SetAdvanceOnReturn(true);
    TTreeNode* last = tree.AddChild(nullptr, QStringLiteral("x <A HREF=\"E1\" CLASS=\"EDIT\">a</A>"));
    // After the commit, the advance moves to the next anchor of the same line, the LIST, and runs
    // it.
    click(n1, "ED");
    QTest::keyClicks(tree.Edit(), "v");
    QTest::keyClick(tree.Edit(), Qt::Key_Return);
    // The next anchor is the list of the same line, which opens.
    EXPECT_EQ(anchor(n1, "ED"), "v");
    EXPECT_EQ(tree.FocusedAnchor(), 1);
    EXPECT_TRUE(tree.ListBox()->isVisible());
    QTest::keyClick(tree.ListBox(), Qt::Key_Escape);

    // `last` is the final line and E1 its only anchor, so the advance wraps to n0's first anchor,
    // a toggle, and flips it.
    click(last, "E1");
    QTest::keyClick(tree.Edit(), Qt::Key_Return);
    EXPECT_EQ(tree.Selected(), n0);
    EXPECT_EQ(tree.FocusedAnchor(), 0);
    EXPECT_EQ(anchor(n0, "TG"), "FALSE"); // the first anchor is a toggle, run by the advance
}

TEST_F(ParamTreeView, EnterAndExitAreRaisedOncePerAnchorVisit) {
    std::vector<Event> seen;
    tree.OnParamEnter = [&](TatParamTreeView*, TTreeNode*, const QString& h, const QString& v) {
        seen.push_back({"enter", h, v, {}});
    };
    tree.OnParamExit = [&](TatParamTreeView*, TTreeNode*, const QString& h, const QString& v) {
        seen.push_back({"exit", h, v, {}});
    };
    // Two moves within TG produce a single enter; moving onto n2's plain text raises exit, and ED
    // raises enter with its raw "?".
    QTest::mouseMove(tree.viewport(), anchorPoint(n0, "TG"));
    QTest::mouseMove(tree.viewport(), anchorPoint(n0, "TG") + QPoint(2, 0));
    EXPECT_EQ(tree.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(tree.viewport(), tree.visualItemRect(n2).center());
    EXPECT_NE(tree.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(tree.viewport(), anchorPoint(n1, "ED"));
    const std::vector<Event> want{
        {"enter", "TG", "TRUE", {}}, {"exit", "TG", "TRUE", {}}, {"enter", "ED", "?", {}}};
    EXPECT_EQ(seen, want);
}

// Pixels of the hover background inside a rectangle.
int hoverPixels(const QImage& img, const QRect& area) {
    const QRect r = area.intersected(img.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() < 40 && c.green() > 110 && c.green() < 150 && c.blue() < 40;
        }
    return n;
}

TEST_F(ParamTreeView, HoverColoursOnlyTheAnchorUnderTheMouse) {
    // Anchors default to the same green as the hover background, so they are drawn blue here to
    // keep anchor text out of the count.
    tree.SetParamColor(clBlue);
    const QPoint tg = anchorPoint(n0, "TG");
    const QPoint mn = anchorPoint(n0, "MN");
    const QRect line = tree.visualItemRect(n0).adjusted(0, 0, 400, 0);
    // `left` ends 10 pixels before the MN point and covers TG. `right` starts 3 pixels left of the
    // MN point, which is the anchor's first hit pixel.
    const QRect left(line.left(), line.top(), mn.x() - 10 - line.left(), line.height());
    const QRect right(mn.x() - 3, line.top(), line.right() - mn.x(), line.height());

    QImage before = tree.viewport()->grab().toImage();
    EXPECT_EQ(hoverPixels(before, line), 0);

    QTest::mouseMove(tree.viewport(), tg);
    QImage img = tree.viewport()->grab().toImage();
    EXPECT_GT(hoverPixels(img, left), 20);
    EXPECT_EQ(hoverPixels(img, right), 0);

    QTest::mouseMove(tree.viewport(), mn);
    img = tree.viewport()->grab().toImage();
    EXPECT_EQ(hoverPixels(img, left), 0);
    EXPECT_GT(hoverPixels(img, right), 20);

    // With hover off, no background is drawn even though the mouse still rests on MN.
    tree.SetHover(false);
    img = tree.viewport()->grab().toImage();
    EXPECT_EQ(hoverPixels(img, line), 0);
}

TEST_F(ParamTreeView, CheckControlTogglesOnRelease) {
    TTreeNode* n =
        tree.AddChild(nullptr, QStringLiteral("Use <CONTROL TYPE=\"CHECK\" ID=\"c1\" VALUE=\"true\" "
                                              "WIDTH=\"16\"> now"));
    const TRect label = tree.LabelRect(n);
    const int y = (label.Top + label.Bottom) / 2;
    std::optional<QPoint> on;
    // The scan finds the check control by its non-empty ControlId and clicks 2 pixels inside it.
    for (int x = label.Left; x < label.Left + 200 && !on; ++x)
        if (!tree.HitTestNode(n, x, y).ControlId.isEmpty())
            on = QPoint(x + 2, y);
    ASSERT_TRUE(on.has_value());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, *on);
    // Each click flips the control's VALUE attribute, written upper-case regardless of the
    // original "true".
    EXPECT_TRUE(n->Text().contains("VALUE=\"FALSE\""));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, *on);
    EXPECT_TRUE(n->Text().contains("VALUE=\"TRUE\""));
}

TEST_F(ParamTreeView, HintsShowTheAnchorHintThroughTheHandler) {
    tree.SetParamHint(true);
    TTreeNode* n = tree.AddChild(nullptr, QStringLiteral("<A HREF=\"H1\" HINT=\"the hint\">a</A>"));
    QString got;
    tree.OnParamHint = [&](TatParamTreeView*, TTreeNode*, const QString&, QString& text, bool& show) {
        got = text;
        show = false;
    };
    const QPoint p = anchorPoint(n, "H1");
    // Sends the tooltip request directly. The handler receives the anchor's HINT attribute and
    // clears `show`, so no tooltip appears.
    QHelpEvent help(QEvent::ToolTip, p, tree.viewport()->mapToGlobal(p));
    QApplication::sendEvent(tree.viewport(), &help);
    EXPECT_EQ(got, "the hint");
}

TEST_F(ParamTreeView, AdvanceFollowsLinesWhoseHrefsRepeat) {
    // Builder lines reuse their href codes line after line; the advance goes on from the line edited.
    tree.SetAdvanceOnReturn(true);
    const QString line = QStringLiteral("<A HREF=\"CVAL\" CLASS=\"EDIT\">%1</A> or <A HREF=\"CNT\">x</A>");
    TTreeNode* a = tree.AddChild(nullptr, line.arg("a"));
    TTreeNode* b = tree.AddChild(nullptr, line.arg("b"));
    // Both lines share hrefs; the advance continues from b, the edited line, to its CNT anchor,
    // and line a keeps its value.
    click(b, "CVAL");
    QTest::keyClick(tree.Edit(), Qt::Key_Return);
    EXPECT_EQ(tree.Selected(), b);
    EXPECT_EQ(tree.FocusedAnchor(), 1);
    EXPECT_EQ(anchor(a, "CVAL"), "a");
}

TEST_F(ParamTreeView, HandlerErrorsAreShownAndEndEditing) {
    ScriptedPrompts prompts;
    // ScriptedPrompts records shown messages instead of opening dialogs.
    tree.SetPrompts(&prompts);
    tree.OnParamChanged = [](TatParamTreeView*, TTreeNode*, const QString&, const QString&, const QString&) {
        throw Exception(QStringLiteral("One or more tables not linked"));
    };
    // Both the toggle and the editor commit raise the throwing handler, giving two prompts; the
    // editor still closes.
    click(n0, "TG");
    click(n1, "ED");
    QTest::keyClicks(tree.Edit(), "v");
    QTest::keyClick(tree.Edit(), Qt::Key_Return);
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].text, "One or more tables not linked");
    EXPECT_FALSE(tree.Editing());
    EXPECT_FALSE(tree.Edit()->isVisible());
}

TEST_F(ParamTreeView, TextEditorWidensWithEditAutoSize) {
    tree.SetEditAutoSize(true);
    click(n1, "ED");
    const int before = tree.Edit()->width();
    QTest::keyClicks(tree.Edit(), "a much longer value than the anchor had");
    // Auto-size widens the editor as text grows, and clearing the text keeps the widened size.
    EXPECT_GT(tree.Edit()->width(), before);
    const int grown = tree.Edit()->width();
    tree.Edit()->clear();
    EXPECT_EQ(tree.Edit()->width(), grown); // never shrinks
}

TEST_F(ParamTreeView, LinesWrapToTheirHeightOrKeepAFixedOne) {
    QString longText;
    for (int i = 0; i < 30; ++i)
        longText += QStringLiteral("word <A HREF=\"H%1\">anchor</A> ").arg(i);
    TTreeNode* n = tree.AddChild(nullptr, longText);
    const int one = tree.visualItemRect(n0).height();
    EXPECT_EQ(one, 22); // ItemHeight
    // Thirty anchors wrap to more than two rows of 22 pixels. SetHeight fixes a height; 0 returns
    // to automatic height, which without wrap is one row.
    EXPECT_GT(tree.visualItemRect(n).height(), 2 * one);
    n->SetHeight(40);
    EXPECT_EQ(tree.visualItemRect(n).height(), 40);
    n->SetHeight(0);
    tree.SetWordWrap(false);
    EXPECT_EQ(tree.visualItemRect(n).height(), one);
}

TEST_F(ParamTreeView, DraggingALineAsksTheOwnerAndDrops) {
    std::vector<std::pair<TTreeNode*, TTreeNode*>> asked, dropped;
    tree.OnDragOver = [&](TatParamTreeView*, TTreeNode* from, TTreeNode* to, bool& accept) {
        asked.emplace_back(from, to);
        accept = to == n0;
    };
    tree.OnDragDrop = [&](TatParamTreeView* t, TTreeNode* from, TTreeNode* to) {
        dropped.emplace_back(from, to);
        t->MoveNode(from, to, TNodeAttachMode::naInsert);
    };
    auto drag = [&](TTreeNode* from, TTreeNode* to) {
        // Starting 150 pixels right of center keeps the press off any anchor, so the gesture
        // becomes a drag rather than an anchor click.
        const QPoint start = tree.visualItemRect(from).center() + QPoint(150, 0); // past the text
        const QPoint end = tree.visualItemRect(to).center() + QPoint(150, 0);
        QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, start);
        // The move event reports the held left button so the view treats it as a drag.
        QMouseEvent move(QEvent::MouseMove, end, tree.viewport()->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &move);
        QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, end);
    };
    // OnDragOver is asked for both drags but accepts only n0 as a target; the accepted drop moves
    // n2 before n0.
    drag(n2, n1); // refused
    drag(n2, n0);
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].first, n2);
    EXPECT_EQ(tree.TopLevel(0), n2);
}

TEST_F(ParamTreeView, ListEnterWithoutChoiceClosesWithoutValue) {
    click(n1, "LS");
    TPopupListBox* list = tree.ListBox();
    list->clearSelection();
    // With no current row, Return closes the list without committing or raising any event.
    list->setCurrentRow(-1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(anchor(n1, "LS"), "y");
    EXPECT_TRUE(events.empty());
}

TEST_F(ParamTreeView, AdvanceGoesOnFromTheLineTheOwnerSelectsAfterARebuild) {
    tree.SetAdvanceOnReturn(true);
    TTreeNode* rebuilt = nullptr;
    // The handler copies the text first, because Clear deletes the node the editor was on, then
    // rebuilds and selects the copy.
    tree.OnParamChanged = [&](TatParamTreeView* t, TTreeNode* node, const QString&, const QString&,
                              const QString&) {
        const QString text = node->Text();
        t->Clear();
        t->AddChild(nullptr, kToggleMenu);
        rebuilt = t->AddChild(nullptr, text);
        t->SetSelected(rebuilt);
    };
    click(n1, "ED");
    QTest::keyClicks(tree.Edit(), "w");
    QTest::keyClick(tree.Edit(), Qt::Key_Return);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(anchor(rebuilt, "ED"), "w");
    EXPECT_EQ(tree.Selected(), rebuilt);
    // The advance continues from the owner's newly selected line, at its LIST anchor, which opens.
    EXPECT_EQ(tree.FocusedAnchor(), 1);
    EXPECT_TRUE(tree.ListBox()->isVisible());
}

TEST_F(ParamTreeView, SelectedLineTakesTheSelectionColoursOnlyWithShowSelection) {
    tree.SetSelected(n2);
    // The probe lies 300 pixels into the row, past the short "plain line" text, so it samples
    // background only.
    const QPoint probe(tree.visualItemRect(n2).left() + 300, tree.visualItemRect(n2).center().y());
    auto colour = [&] { return tree.viewport()->grab().toImage().pixelColor(probe); };
    // Although n2 is selected, without ShowSelection its row keeps the palette's Base colour.
    EXPECT_EQ(colour(), tree.palette().color(QPalette::Base)); // the view's own highlight stays hidden
    tree.SetShowSelection(true);
    tree.SetSelectionColor(clRed);
    EXPECT_EQ(colour(), QColor(Qt::red));
}

// QtInputMask turns edit masks into QLineEdit masks. The cases show 0 and 9 swapped, L→A and a→n;
// the middle save-literals field is dropped while the blank character is kept; "!" and escaped
// literals pass through.
TEST(PopupMask, EditMasksBecomeQtInputMasks) {
    const struct {
        const char* edit;
        const char* qt;
    } cases[] = {
        {"000-00;1;_", "999-99;_"},
        {"!99/99/0000;1;_", "!00/00/9999;_"},
        {"LLaa", "AAnn"},
        {"\\A00", "\\A99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtInputMask(c.edit), QString::fromLatin1(c.qt)) << c.edit;
}

} // namespace
