// The builder's tree as a user sees it: its inline editors and list show their selected value in the
// palette's selection colours (the tree's hidden highlight is for its own lines); the focused line
// has a focus mark; without word wrap the tree scrolls sideways to an anchor past its right edge; a
// red "(undefined)" is readable on the selection. Read from grabbed pixels.
#include "platform/gui/ColorMap.h"
#include "widgets/TPopupEditors.h"
#include "widgets/TatParamTreeView.h"

#include <QApplication>
#include <QLocale>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts with an empty tree; each test adds its own lines.
class TreeReadable : public ::testing::Test {
protected:
    void SetUp() override {
        tree.resize(700, 240);
        tree.SetItemHeight(22);
        tree.show();
        QApplication::setActiveWindow(&tree);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
        tree.setFocus();
    }
    // Scans the whole viewport width and returns (-1,-1) when the anchor is not visible. The
    // sideways-scroll test uses this to prove an anchor lies off-screen.
    QPoint anchorPoint(TTreeNode* node, const QString& href) {
        const TRect label = tree.LabelRect(node);
        const int y = (label.Top + label.Bottom) / 2;
        for (int x = 0; x < tree.viewport()->width(); ++x)
            if (tree.HitTestNode(node, x, y).Href == href)
                return {x + 3, y};
        return {-1, -1};
    }
    void click(TTreeNode* node, const QString& href) {
        const QPoint at = anchorPoint(node, href);
        ASSERT_GE(at.x(), 0) << href.toStdString();
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, at);
    }
    TatParamTreeView tree;
};

// Accepts the application palette's Highlight from either the Active or the Inactive group, so the
// check holds in either window state.
bool highlight(const QColor& c) {
    const QPalette app = QApplication::palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        if (c == app.color(group, QPalette::Highlight))
            return true;
    return false;
}

// The selection shows: pixels of the palette's highlight, and inside its span other pixels (the
// selected text drawn on it).
void expectReadableSelection(QWidget* w, const QRect& area, const char* what) {
    // The grabbed image is in device pixels, so logical coordinates are scaled by the device pixel
    // ratio. Highlight pixels give the selection's horizontal span. Then, in a 9-row band around
    // the area's middle, light non-highlight pixels count as text. For example, a highlight
    // spanning x 4..40 is searched over x 4..40, y mid-4..mid+4.
    SCOPED_TRACE(what);
    const QImage img = w->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    int lit = 0, ink = 0;
    int left = INT_MAX, right = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (highlight(img.pixelColor(QPoint(x, y) * dpr))) {
                ++lit;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GT(lit, 20) << "the selected value is drawn on the palette's highlight";
    const int mid = (area.top() + area.bottom()) / 2;
    for (int y = mid - 4; y <= mid + 4; ++y)
        for (int x = left; x <= right; ++x) {
            const QColor c = img.pixelColor(QPoint(x, y) * dpr);
            ink += !highlight(c) && c.lightness() > 150;
        }
    EXPECT_GT(ink, 5) << "the selected text stands out on the highlight";
}

} // namespace

TEST_F(TreeReadable, EveryInlineEditorShowsItsValueSelectedReadably) {
    const QString date = QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat);
    TTreeNode* n = tree.AddChild(
        nullptr,
        QStringLiteral("<A HREF=\"ED\" CLASS=\"EDIT\">Hello</A> <A HREF=\"SP\" CLASS=\"SPIN\">12345</A> "
                       "<A HREF=\"DT\" CLASS=\"DATE\">%1</A> <A HREF=\"LS\" CLASS=\"LIST\" "
                       "PROPS=\"alpha|beta|gamma\">beta</A>")
            .arg(date));
    // The tree's own selection colours are set to dark green and white; the checks expect the
    // editors to use the palette highlight instead.
    tree.SetShowSelection(true);
    tree.SetSelectionColor(0x006400);
    tree.SetSelectionFontColor(clWhite);

    click(n, "ED");
    ASSERT_TRUE(tree.Edit()->isVisible());
    EXPECT_EQ(tree.Edit()->selectedText(), "Hello");
    expectReadableSelection(tree.Edit(), tree.Edit()->rect().adjusted(2, 2, -2, -2), "text");
    QTest::keyClick(tree.Edit(), Qt::Key_Escape);

    click(n, "SP");
    ASSERT_TRUE(tree.SpinEdit()->isVisible());
    // Trimming 20 pixels on the right leaves out the spin buttons and the date drop-down.
    expectReadableSelection(tree.SpinEdit(), tree.SpinEdit()->rect().adjusted(2, 2, -20, -2), "number");
    QTest::keyClick(tree.SpinEdit(), Qt::Key_Escape);

    click(n, "DT");
    ASSERT_TRUE(tree.DatePicker()->isVisible());
    expectReadableSelection(tree.DatePicker(), tree.DatePicker()->rect().adjusted(2, 2, -20, -2), "date");
    QTest::keyClick(tree.DatePicker(), Qt::Key_Escape);

    click(n, "LS");
    TPopupListBox* list = tree.ListBox();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->currentItem()->text(), "beta");
    // Only the current entry's rectangle in the list's viewport is examined.
    expectReadableSelection(list->viewport(), list->visualItemRect(list->currentItem()), "list entry");
    QTest::keyClick(list, Qt::Key_Escape);
}

TEST_F(TreeReadable, TheFocusedLineHasAFocusMark) {
    TTreeNode* a = tree.AddChild(nullptr, QStringLiteral("first line"));
    TTreeNode* b = tree.AddChild(nullptr, QStringLiteral("second line"));
    (void)a;
    tree.SetSelected(b);
    // Counts exact-colour pixels on the top row of b's rectangle between x 300 and 600, past the
    // line's text. A dotted mark lights about every other pixel, so more than 50 of the 300.
    auto markPixels = [&](const QColor& colour) {
        const QImage img = tree.viewport()->grab().toImage();
        const QRect r = tree.visualItemRect(b);
        int n = 0;
        for (int x = 300; x < 600; ++x)
            n += img.pixelColor(QPoint(x, r.top()) * img.devicePixelRatio()) == colour;
        return n;
    };
    tree.setFocus();
    QApplication::processEvents();
    EXPECT_GT(markPixels(ToQColor(clWindowText)), 50); // dotted: about every other pixel
    // Without focus, no mark is drawn.
    tree.clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(markPixels(ToQColor(clWindowText)), 0);

    // On the selection the mark takes the selection's text colour.
    tree.SetShowSelection(true);
    tree.SetSelectionColor(0x006400);
    tree.SetSelectionFontColor(clWhite);
    tree.setFocus();
    QApplication::processEvents();
    EXPECT_GT(markPixels(QColor(Qt::white)), 50);
}

TEST_F(TreeReadable, WithoutWordWrapTheTreeScrollsSidewaysToAFarAnchor) {
    tree.SetWordWrap(false);
    // Two hundred x's push FAR beyond the 700-pixel view, so anchorPoint returns -1 until the bar
    // is scrolled to its end.
    TTreeNode* n = tree.AddChild(nullptr, QStringLiteral("where ") + QString(200, QLatin1Char('x')) +
                                              QStringLiteral(" is <A HREF=\"FAR\" CLASS=\"EDIT\">far</A>"));
    QApplication::processEvents();
    EXPECT_EQ(anchorPoint(n, "FAR").x(), -1); // past the right edge
    QScrollBar* bar = tree.horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    click(n, "FAR");
    ASSERT_TRUE(tree.Edit()->isVisible());
    EXPECT_EQ(tree.Edit()->text(), "far");
    QTest::keyClick(tree.Edit(), Qt::Key_Escape);

    // With word wrap the line wraps and nothing scrolls sideways.
    tree.SetWordWrap(true);
    QApplication::processEvents();
    EXPECT_FALSE(tree.horizontalScrollBar()->isVisible());
}

TEST_F(TreeReadable, UndefinedIsReadableOnTheSelection) {
    TTreeNode* n =
        tree.AddChild(nullptr, QStringLiteral("City is <A HREF=\"V\" CLASS=\"EDIT\"><FONT color=\"#FF0000\">"
                                              "(<B>undefined</B>)</FONT></A>"));
    tree.SetShowSelection(true);
    tree.SetSelectionColor(0x006400); // dark green
    tree.SetSelectionFontColor(clWhite);
    // Counts pixels passing a colour test over the row's first 300 pixels, which covers the whole
    // "(undefined)" anchor.
    auto count = [&](auto&& test) {
        const QImage img = tree.viewport()->grab().toImage();
        const QRect r = tree.visualItemRect(n);
        int k = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.left() + 300; ++x)
                k += test(img.pixelColor(QPoint(x, y) * img.devicePixelRatio()));
        return k;
    };
    auto red = [](const QColor& c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    auto light = [](const QColor& c) { return c.lightness() > 200; };
    EXPECT_GT(count(red), 10); // not selected: red on white
    tree.SetSelected(n);
    QApplication::processEvents();
    // Once the line is selected, no red remains; the anchor is drawn in the selection's white text
    // colour instead.
    EXPECT_EQ(count(red), 0);
    EXPECT_GT(count(light), 40); // drawn in the selection's text colour
}
