/*
 * Checks RenderMarkup layout, drawing and hit testing against a TTestDrawSurface that records each
 * drawing call as an op with its rectangle, font and colours. Each test fills a
 * MarkupRenderRequest and renders through the Render fixture. It then reads back either the
 * recorded ops or MarkupRenderResult fields: size, anchor under the point, focus target and
 * control details. Expected coordinates come from the fixed metrics below, with text starting at x
 * 1 inside the bounds. Request flags set by the fixture's helpers stay set for later draws on the
 * same fixture.
 */
#include "markup/MarkupText.h"
#include "markup/RenderMarkup.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TestDrawSurface.h"

#include <gtest/gtest.h>

namespace {

using Op = TTestDrawSurface::TOp;
using Kind = TTestDrawSurface::TOpKind;

// The test surface at its default font: 6 pixels per character, 13 pixels per line.
constexpr int CW = 6;
constexpr int LH = 13;

// Keeps one surface, request and result across calls. draw clears the previous result and recorded
// ops before rendering and returns RenderMarkup's result, which the check tests use as the hit
// flag.
struct Render {
    TTestDrawSurface surface;
    MarkupRenderRequest rq;
    MarkupRenderResult rs;

    Render() {
        rq.Surface = &surface;
        rq.Bounds = {0, 0, 300, 200};
    }
    bool draw(const QString& text) {
        rq.Text = text;
        rs = {};
        surface.ClearOps();
        return RenderMarkup(rq, rs);
    }
    // Sets CheckOnly and the point but never clears them. A later draw on the same fixture stays
    // in check mode unless the test resets CheckOnly, as the control tests do.
    bool check(const QString& text, int x, int y) {
        rq.CheckOnly = true;
        rq.PointX = x;
        rq.PointY = y;
        return draw(text);
    }
    // MeasureOnly likewise stays set once measure has run, which is why the word-wrap test clears
    // it before drawing.
    bool measure(const QString& text) {
        rq.MeasureOnly = true;
        return draw(text);
    }
    std::vector<Op> texts() const { return surface.OpsOf(Kind::okText); }
    // The first text op showing `shown`.
    Op text(const QString& shown) const {
        for (const Op& o : surface.Ops)
            if (o.Kind == Kind::okText && o.Shown == shown)
                return o;
        ADD_FAILURE() << "no text " << shown.toStdString();
        return {};
    }
};

// Builds a list of count identical green w x h pictures, so an idx: source is valid exactly when
// its index is below count.
TImageList images(int count, int w = 16, int h = 16) {
    TImageList list(w, h);
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::green);
    for (int i = 0; i < count; ++i)
        list.Add(img);
    return list;
}

TEST(RenderMarkup, EmptyTextIsOneTextLineHighWithoutWidthOrHit) {
    Render r;
    // Even empty text reports one line of height, but zero width, no anchors and -1 for the anchor
    // under the point.
    EXPECT_FALSE(r.check(QString(), 5, 5));
    EXPECT_EQ(r.rs.Height, LH);
    EXPECT_EQ(r.rs.Width, 0);
    EXPECT_EQ(r.rs.AnchorCount, 0);
    EXPECT_EQ(r.rs.AnchorUnderPoint, -1);
}

TEST(RenderMarkup, UnbrokenLongWordStaysOnOneLine) {
    Render r;
    r.rq.Bounds = {0, 0, 100, 200};
    // 40 characters make 240 pixels, wider than the 100-pixel bounds. With no space to break at,
    // the word is drawn as one op on a single line, and the measured width keeps all 240.
    const QString word(40, QLatin1Char('w'));
    r.draw(word);
    EXPECT_EQ(r.rs.Height, LH);
    ASSERT_EQ(r.texts().size(), 1u);
    EXPECT_EQ(r.texts()[0].Text, word);
    r.measure(word);
    EXPECT_EQ(r.rs.Width, 40 * CW);
}

TEST(RenderMarkup, WordWrapBreaksAtSpacesAndWidthDropsTheTrailingSpace) {
    Render r;
    r.rq.Bounds = {0, 0, 61, 200}; // 60 pixels for the lines: "aaaa bbbb " is 60, does not fit
    // Lines break at a space: 'aaaa ' stays on the first line and 'bbbb cccc' fills the second.
    // The width is the widest line without its trailing space, 9 * 6 = 54. 'cccc' starts after
    // 'bbbb ' at 1 + 30, with its bottom at the second line's 26.
    r.measure(QStringLiteral("aaaa bbbb cccc"));
    EXPECT_EQ(r.rs.Height, 2 * LH);
    EXPECT_EQ(r.rs.Width, 9 * CW);
    r.rq.MeasureOnly = false;
    r.draw(QStringLiteral("aaaa bbbb cccc"));
    const auto t = r.texts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2].Text, QStringLiteral("cccc"));
    EXPECT_EQ(t[2].Rect.Left, 1 + 5 * CW);
    EXPECT_EQ(t[2].Rect.Bottom, 2 * LH);
}

TEST(RenderMarkup, WithoutWordWrapTextIsCutWithAnEllipsisOnOneLine) {
    Render r;
    r.rq.Bounds = {0, 0, 61, 200};
    // Without word wrap only the first line is laid out. Its last op is cut with an end ellipsis,
    // text after BR is never drawn, and the height stays one line.
    r.rq.WordWrap = false;
    r.draw(QStringLiteral("first second third<BR>next line"));
    EXPECT_EQ(r.rs.Height, LH);
    const auto t = r.texts();
    ASSERT_FALSE(t.empty());
    EXPECT_TRUE(t.back().Flags & tfEndEllipsis);
    EXPECT_TRUE(t.back().Shown.endsWith(QStringLiteral("...")));
    EXPECT_FALSE(r.surface.DrawnText().contains(QStringLiteral("next")));
}

TEST(RenderMarkup, Entities) {
    const struct {
        const char* markup;
        const char* drawn; // as shown after mnemonic processing
    } cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&AMP;", "&"},
        {"&lt;B&gt;x", "<B>x"},
        {"&quot;q&quot; &copy; &euro;", "\"q\" \u00A9 \u20AC"},
        {"a&nbsp;b", "a b"},
        {"&amp;quot; &amp;amp;", "&quot; &amp;"}, // each entity is decoded once
    };
    // Each case renders into a fresh fixture without wrapping and compares the concatenation of
    // all drawn text; '&AMP;' shows that some entity names match in any letter case.
    for (const auto& c : cases) {
        Render r;
        r.rq.WordWrap = false;
        r.draw(QString::fromUtf8(c.markup));
        EXPECT_EQ(r.surface.DrawnText(), QString::fromUtf8(c.drawn)) << c.markup;
        for (const Op& o : r.texts())
            EXPECT_FALSE(o.Font.Bold) << c.markup; // "&lt;B&gt;" never opens a tag
    }
    // Upper-case "&NBSP;" is not decoded: it reaches the surface as written.
    Render r;
    r.draw(QStringLiteral("&NBSP;"));
    ASSERT_EQ(r.texts().size(), 1u);
    EXPECT_EQ(r.texts()[0].Text, QStringLiteral("&NBSP;"));
}

TEST(RenderMarkup, BoldContinuesAcrossLineBreakUntilClosed) {
    Render r;
    // Bold opened before BR stays on for 'two' on the second line. The space after </B> is drawn
    // as its own op without bold.
    r.draw(QStringLiteral("<B>one<BR>two</B> three"));
    EXPECT_TRUE(r.text(QStringLiteral("one")).Font.Bold);
    EXPECT_TRUE(r.text(QStringLiteral("two")).Font.Bold);
    EXPECT_FALSE(r.text(QStringLiteral(" ")).Font.Bold);
    EXPECT_FALSE(r.text(QStringLiteral("three")).Font.Bold);
    EXPECT_EQ(r.text(QStringLiteral("two")).Rect.Bottom, 2 * LH);
    EXPECT_EQ(r.rs.Height, 2 * LH);
}

const QString kAnchor = QStringLiteral("Show <A HREF=\"TNAM\" CLASS=\"EDIT\">Customers</A> table");

TEST(RenderMarkup, AnchorHitAndMiss) {
    // The line starts at x 1; "Show " is 30 pixels, the anchor 54.
    Render r;
    // x 51 lies 20 pixels into the anchor and y 6 is within the 13-pixel line. The anchor is
    // numbered from 1, and its rectangle ends at 1 + 30 + 54 = 85.
    EXPECT_TRUE(r.check(kAnchor, 1 + 30 + 20, 6));
    EXPECT_EQ(r.rs.AnchorTarget, QStringLiteral("TNAM"));
    EXPECT_EQ(r.rs.AnchorUnderPoint, 1);
    EXPECT_EQ(r.rs.AnchorCount, 1);
    EXPECT_EQ(r.rs.AnchorRect, (TRect{30, 0, 1 + 84, LH}));

    Render beside;
    // x 91 is past the anchor's end at 85, and y 18 is below the single line, so both points miss
    // and leave no target.
    EXPECT_FALSE(beside.check(kAnchor, 1 + 90, 6));
    EXPECT_TRUE(beside.rs.AnchorTarget.isEmpty());
    Render below;
    EXPECT_FALSE(below.check(kAnchor, 1 + 50, LH + 5));
}

TEST(RenderMarkup, AnchorHitOnlyInsideTheTextBandOfATallLine) {
    const TImageList list = images(1, 16, 40);
    const QString text = QStringLiteral("<IMG src=\"idx:0\"><A HREF=\"X\">link</A>");
    // Text stands at the bottom of the 40 pixel line: 27..40.
    Render r;
    r.rq.Images = &list;
    // x 27 lies over 'link', which follows the 16-pixel picture. y 33 is inside the text band and
    // y 10 is above it, even though the line is 40 pixels tall.
    EXPECT_TRUE(r.check(text, 1 + 16 + 10, 33));
    EXPECT_EQ(r.rs.AnchorTarget, QStringLiteral("X"));
    EXPECT_FALSE(r.check(text, 1 + 16 + 10, 10)); // above the band
    EXPECT_EQ(r.rs.Height, 40);

    // With the picture aligned to the top the text band is 0..13.
    const QString top = QStringLiteral("<IMG src=\"idx:0\" align=\"top\"><A HREF=\"X\">link</A>");
    EXPECT_TRUE(r.check(top, 1 + 16 + 10, 6));
    EXPECT_FALSE(r.check(top, 1 + 16 + 10, 30)); // below the band
}

TEST(RenderMarkup, AnchorPictureIsHitAnywhere) {
    const TImageList list = images(1, 16, 40);
    Render r;
    r.rq.Images = &list;
    // Point (9,10) is on the picture but above where the text band would be. A picture inside an
    // anchor is hit over its whole height, while the same picture outside an anchor gives no hit.
    EXPECT_TRUE(r.check(QStringLiteral("<A HREF=\"pic\"><IMG src=\"idx:0\"></A>"), 1 + 8, 10));
    EXPECT_EQ(r.rs.AnchorTarget, QStringLiteral("pic"));
    EXPECT_FALSE(r.check(QStringLiteral("<IMG src=\"idx:0\">"), 1 + 8, 10)); // not in an anchor
}

TEST(RenderMarkup, AnchorOnSecondLineReportsItsRectangle) {
    Render r;
    r.rq.Bounds = {0, 0, 61, 200};
    const QString text = QStringLiteral("aaaa <A HREF=\"t\">bbbb cccc</A>");
    // With 60 usable pixels, 'aaaa ' fills the first line and the anchor's 'bbbb cccc' the second,
    // 54 pixels wide; point (13,19) falls on 'bbbb'.
    EXPECT_TRUE(r.check(text, 1 + 12, LH + 6));
    EXPECT_EQ(r.rs.AnchorTarget, QStringLiteral("t"));
    // Began on the line before: left is the line's left edge.
    EXPECT_EQ(r.rs.AnchorRect, (TRect{1, LH, 1 + 54, 2 * LH}));
}

TEST(RenderMarkup, HoverModeColoursOnlyTheHoveredAnchor) {
    // With HoverNumber 2, only the second of the three anchors gets the hover font colour and
    // background; the others keep the anchor colour and no brush. Anchors are underlined, but the
    // spaces between them are not.
    const QString text = QStringLiteral("<A HREF=\"1\">one</A> <A HREF=\"2\">two</A> <A HREF=\"3\">six</A>");
    Render r;
    r.rq.AnchorColor = clBlue;
    r.rq.HoverColor = clYellow;
    r.rq.HoverFontColor = clRed;
    r.rq.HoverMode = true;
    r.rq.HoverNumber = 2;
    r.draw(text);
    EXPECT_EQ(r.text(QStringLiteral("one")).Font.Color, clBlue);
    EXPECT_EQ(r.text(QStringLiteral("one")).Brush, clNone);
    EXPECT_EQ(r.text(QStringLiteral("two")).Font.Color, clRed);
    EXPECT_EQ(r.text(QStringLiteral("two")).Brush, clYellow);
    EXPECT_EQ(r.text(QStringLiteral("six")).Font.Color, clBlue);
    EXPECT_EQ(r.text(QStringLiteral("six")).Brush, clNone);
    EXPECT_TRUE(r.text(QStringLiteral("six")).Font.Underline);
    EXPECT_FALSE(r.text(QStringLiteral(" ")).Font.Underline);

    // Outside hover mode, every anchor gets the hover colour as its background and keeps the
    // anchor colour for its text; the spaces between them get no background.
    r.rq.HoverMode = false;
    r.draw(text);
    for (const char* word : {"one", "two", "six"}) {
        EXPECT_EQ(r.text(QString::fromLatin1(word)).Brush, clYellow) << word;
        EXPECT_EQ(r.text(QString::fromLatin1(word)).Font.Color, clBlue) << word;
    }
    EXPECT_EQ(r.text(QStringLiteral(" ")).Brush, clNone);
}

TEST(RenderMarkup, FontColourSizeAndFace) {
    Render r;
    // A hex colour and a colour name for red both compare equal to 0x0000FF, so the stored value
    // keeps red in its low byte. size 3 becomes 12 points and size 20 stays 20. After the closing
    // tags, text returns to 8-point Tahoma in clWindowText.
    r.draw(
        QStringLiteral("<FONT color=\"#FF0000\">hex</FONT><FONT color=\"clRed\">name</FONT>"
                       "<FONT size=\"3\" face=\"Courier New\">big</FONT><FONT size=\"20\">huge</FONT>after"));
    EXPECT_EQ(r.text(QStringLiteral("hex")).Font.Color, 0x0000FFu);
    EXPECT_EQ(r.text(QStringLiteral("name")).Font.Color, 0x0000FFu);
    EXPECT_EQ(r.text(QStringLiteral("big")).Font.Size, 12);
    EXPECT_EQ(r.text(QStringLiteral("big")).Font.Name, QStringLiteral("Courier New"));
    EXPECT_EQ(r.text(QStringLiteral("huge")).Font.Size, 20);
    const Op after = r.text(QStringLiteral("after"));
    EXPECT_EQ(after.Font.Size, 8);
    EXPECT_EQ(after.Font.Color, clWindowText);
    EXPECT_EQ(after.Font.Name, QStringLiteral("Tahoma"));
    // The tallest run sets the line height: 20 points are 31 pixels here.
    EXPECT_EQ(r.rs.Height, 31);

    // Selected: colours in the markup are ignored.
    r.rq.Selected = true;
    // In the selected state the surface's font colour, set here to clHighlightText before drawing,
    // wins over colours in the markup.
    r.surface.SetFontColor(clHighlightText);
    r.draw(QStringLiteral("<FONT color=\"#FF0000\">hex</FONT>"));
    EXPECT_EQ(r.text(QStringLiteral("hex")).Font.Color, clHighlightText);
}

TEST(RenderMarkup, ImageIndexOutOfRangeTakesNoRoom) {
    TImageList two = images(2);
    Render r;
    r.rq.Images = &two;
    // With two images the indexes run 0..1, so idx:2 draws nothing and takes no width. 'b' starts
    // right after 'a', and the measured width is two characters.
    r.draw(QStringLiteral("a<IMG src=\"idx:2\">b"));
    EXPECT_TRUE(r.surface.OpsOf(Kind::okImageList).empty());
    EXPECT_EQ(r.text(QStringLiteral("b")).Rect.Left, 1 + CW);
    r.rq.MeasureOnly = true;
    r.draw(QStringLiteral("a<IMG src=\"idx:2\">b"));
    EXPECT_EQ(r.rs.Width, 2 * CW);

    TImageList three = images(3);
    Render s;
    s.rq.Images = &three;
    // With three images, the same markup draws image 2 after 'a', pushes 'b' 16 pixels right, and
    // raises the line to the image's 16 pixels.
    s.draw(QStringLiteral("a<IMG src=\"idx:2\">b"));
    const auto drawn = s.surface.OpsOf(Kind::okImageList);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].Index, 2);
    EXPECT_EQ(drawn[0].Rect.Left, 1 + CW);
    EXPECT_EQ(s.text(QStringLiteral("b")).Rect.Left, 1 + CW + 16);
    EXPECT_EQ(s.rs.Height, 16);
}

TEST(RenderMarkup, RightAlignmentPersistsAfterTheClosingParagraphTag) {
    Render r;
    r.draw(QStringLiteral("<P align=\"right\">one</P>two<BR>three<P align=\"left\">four"));
    EXPECT_EQ(r.text(QStringLiteral("one")).Extent.Right, 300);
    EXPECT_EQ(r.text(QStringLiteral("two")).Extent.Right, 300);
    EXPECT_EQ(r.text(QStringLiteral("three")).Rect.Left, 1); // a later ALIGN rules its whole line
    EXPECT_EQ(r.text(QStringLiteral("four")).Rect.Left, 1 + 5 * CW);
}

TEST(RenderMarkup, CentreAlignmentAndIndent) {
    Render r;
    r.rq.Bounds = {0, 0, 101, 100};
    // The 100 usable pixels minus the 12 of 'ab' leave 88, halved to 44, so 'ab' starts at 45. The
    // indent of 10 moves 'cd' to 11.
    r.draw(QStringLiteral("<P align=\"center\">ab</P><P align=\"left\" indent=\"10\">cd"));
    EXPECT_EQ(r.text(QStringLiteral("ab")).Rect.Left, 1 + (100 - 12) / 2);
    EXPECT_EQ(r.text(QStringLiteral("cd")).Rect.Left, 1 + 10);
}

TEST(RenderMarkup, HiddenTextIsNotDrawnAndTakesNoWidth) {
    Render r;
    // Text inside Z is neither drawn nor measured: only 'a' and 'b' count, 12 pixels.
    r.draw(QStringLiteral("a<Z>hidden</Z>b"));
    EXPECT_EQ(r.surface.DrawnText(), QStringLiteral("ab"));
    r.rq.MeasureOnly = true;
    r.draw(QStringLiteral("a<Z>hidden</Z>b"));
    EXPECT_EQ(r.rs.Width, 2 * CW);
}

TEST(RenderMarkup, HiddenBlockAcrossLinesHidesOnlyWhatItEncloses) {
    Render r;
    // Everything between <Z> and </Z> on both lines is skipped, and 'def' continues the drawn text
    // directly after 'abc'.
    r.draw(QStringLiteral("abc<Z>x<BR>y</Z>def"));
    EXPECT_EQ(r.surface.DrawnText(), QStringLiteral("abcdef"));
}

TEST(RenderMarkup, CheckControlDrawsCheckedAndIsHit) {
    const QString text =
        QStringLiteral("Use <CONTROL TYPE=\"CHECK\" ID=\"c1\" VALUE=\"true\" WIDTH=\"16\"> now");
    Render r;
    // 'Use ' is 24 pixels wide, so the 16-pixel control cell spans x 25..41, and VALUE true draws
    // the single check-box part checked.
    r.draw(text);
    const auto parts = r.surface.OpsOf(Kind::okControlPart);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Part, TControlPart::cpCheckBox);
    EXPECT_TRUE(parts[0].State.Checked);
    // The line grows to the control's 16 pixels; the box hangs from x = 1 + 24.
    EXPECT_EQ(parts[0].Rect, (TRect{1 + 24 + 2, 16 - 15, 1 + 24 + 15, 16}));
    // 'now' starts after the control and the following space: 1 + 24 + 16 + 6 = 47.
    EXPECT_EQ(r.text(QStringLiteral("now")).Rect.Left, 1 + 24 + 16 + CW);

    // Hitting the control reports the fixed target 'ctrl', together with the control's id, type
    // and value, and its whole cell as ControlRect.
    EXPECT_TRUE(r.check(text, 1 + 24 + 8, 8));
    EXPECT_EQ(r.rs.AnchorTarget, QStringLiteral("ctrl"));
    EXPECT_EQ(r.rs.ControlId, QStringLiteral("c1"));
    EXPECT_EQ(r.rs.ControlType, QStringLiteral("CHECK"));
    EXPECT_EQ(r.rs.ControlValue, QStringLiteral("true"));
    EXPECT_EQ(r.rs.ControlRect, (TRect{1 + 24, 0, 1 + 24 + 16, 16}));

    // SetControlValue rewrites the tag in place, writing ID, VALUE and WIDTH before TYPE and
    // keeping the new value's letter case; 'FALSE' then draws the box unchecked.
    QString changed = text;
    ASSERT_TRUE(SetControlValue(changed, QStringLiteral("c1"), QStringLiteral("FALSE")));
    EXPECT_EQ(changed,
              QStringLiteral("Use <CONTROL ID=\"c1\" VALUE=\"FALSE\" WIDTH=\"16\" TYPE=\"CHECK\"> now"));
    // check left CheckOnly set, so it must be cleared before this draw records any ops.
    r.rq.CheckOnly = false;
    r.draw(changed);
    ASSERT_EQ(r.surface.OpsOf(Kind::okControlPart).size(), 1u);
    EXPECT_FALSE(r.surface.OpsOf(Kind::okControlPart)[0].State.Checked);
}

TEST(RenderMarkup, ControlsWithoutWidthAndListBoxEngineIgnoreThem) {
    Render r;
    // A control without WIDTH takes no room, so the width is that of 'a' and 'b' alone. With
    // ListBox options even a control with WIDTH is skipped: no rectangle is drawn and 'b' follows
    // 'a' at 7.
    r.measure(QStringLiteral("a<CONTROL TYPE=\"EDIT\" ID=\"e\">b"));
    EXPECT_EQ(r.rs.Width, 2 * CW);
    Render lb;
    lb.rq.Options = MarkupOptions::ListBox();
    lb.draw(QStringLiteral("a<CONTROL TYPE=\"EDIT\" ID=\"e\" WIDTH=\"50\">b"));
    EXPECT_TRUE(lb.surface.OpsOf(Kind::okRectangle).empty());
    EXPECT_EQ(lb.text(QStringLiteral("b")).Rect.Left, 1 + CW);
}

TEST(RenderMarkup, AbsurdSizesAreHeldToScreenRange) {
    Render r;
    // A huge control width, a huge negative picture width and a huge font size must not throw,
    // even with the hit point far off at x 40000.
    EXPECT_NO_THROW(
        r.check(QStringLiteral("a<CONTROL TYPE=\"EDIT\" ID=\"e\" WIDTH=\"99999999999\">b"
                               "<IMG src=\"idx:0\" width=\"-99999999999\"><FONT size=\"99999999\">c"),
                40000, 5));
    r.rq.CheckOnly = false;
    // The control width is held to 32767 and measured together with 'a' on the first line.
    r.measure(QStringLiteral("a<CONTROL TYPE=\"EDIT\" ID=\"e\" WIDTH=\"99999999999\">b"));
    EXPECT_EQ(r.rs.Width, CW + 32767); // "b" goes to the next line
}

TEST(RenderMarkup, PictureWrapInListBoxEngineKeepsTextLineHeight) {
    const TImageList tall = images(1, 16, 40);
    Render r;
    r.rq.Images = &tall;
    r.rq.Options = MarkupOptions::ListBox();
    // The ListBox engine keeps a wrapped picture out of the line height, leaving one text line of
    // 13; the default engine lets the 40-pixel picture set the height.
    r.measure(QStringLiteral("<IMG src=\"idx:0\" wrap>text"));
    EXPECT_EQ(r.rs.Height, LH);
    Render tree;
    tree.rq.Images = &tall;
    tree.measure(QStringLiteral("<IMG src=\"idx:0\" wrap>text"));
    EXPECT_EQ(tree.rs.Height, 40);
}

TEST(RenderMarkup, FocusedAnchorGetsFrameAndFocusTarget) {
    Render r;
    r.rq.FocusIndex = 1; // the second anchor
    // 'one' spans 1..19 and 'two' 25..43. The focus frame is drawn in gray without fill, one pixel
    // outside the anchor on each side, and FocusTarget is that anchor's HREF.
    r.draw(QStringLiteral("<A HREF=\"a\">one</A> <A HREF=\"b\">two</A>"));
    EXPECT_EQ(r.rs.FocusTarget, QStringLiteral("b"));
    const auto frames = r.surface.OpsOf(Kind::okRectangle);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Pen, clGray);
    EXPECT_EQ(frames[0].Brush, clNone);
    EXPECT_EQ(frames[0].Rect, (TRect{1 + 24 - 1, 0, 1 + 42 + 1, LH}));
}

TEST(RenderMarkup, ReportFocusRectGivesTheNumberedAnchor) {
    Render r;
    // With ReportFocusRect, the anchor picked by FocusIndex is reported even though the point
    // (-10,-10) hits nothing. Here index 2 gives the second anchor's number and rectangle, and
    // AnchorCount counts both anchors.
    r.rq.ReportFocusRect = true;
    r.rq.FocusIndex = 2;
    r.check(QStringLiteral("<A HREF=\"a\">one</A> <A HREF=\"b\">two</A>"), -10, -10);
    EXPECT_EQ(r.rs.AnchorUnderPoint, 2);
    EXPECT_EQ(r.rs.AnchorCount, 2);
    EXPECT_EQ(r.rs.AnchorRect, (TRect{24, 0, 1 + 42, LH}));
}

TEST(RenderMarkup, ShadowSubscriptAndErrorUnderline) {
    Render r;
    // Shadowed text is drawn twice: first in the shadow colour, shifted by ShadowOffset in both
    // directions, then in the normal colour at the unshifted place.
    r.rq.ShadowOffset = 2;
    r.rq.ShadowColor = clSilver;
    r.draw(QStringLiteral("<SHAD>s</SHAD>"));
    const auto t = r.texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Font.Color, clSilver);
    EXPECT_EQ(t[0].Rect, t[1].Rect.Translated(2, 2));
    EXPECT_EQ(t[1].Font.Color, clWindowText);

    // A subscript moves down by a quarter line, 13 / 4 = 3 pixels in integer division, and the
    // line grows by the same amount.
    r.draw(QStringLiteral("x<SUB>2</SUB>"));
    EXPECT_EQ(r.rs.Height, LH + LH / 4);
    EXPECT_EQ(r.text(QStringLiteral("2")).Rect.Bottom, r.text(QStringLiteral("x")).Rect.Bottom + LH / 4);

    // Text in E is underlined with red lines that reach at least to the end of its three
    // characters, x 19.
    r.draw(QStringLiteral("<E>bad</E>"));
    const auto lines = r.surface.OpsOf(Kind::okLine);
    ASSERT_FALSE(lines.empty());
    for (const Op& l : lines)
        EXPECT_EQ(l.Pen, clRed);
    EXPECT_GE(lines.back().Rect.Right, 1 + 3 * CW);
}

TEST(RenderMarkup, LeavesSurfaceStateAsFound) {
    Render r;
    TFontState font;
    font.Name = QStringLiteral("DejaVu Sans");
    font.Size = 10;
    r.surface.SetFont(font);
    r.surface.SetBrushColor(clAqua);
    r.surface.SetPen(clMaroon, 2);
    // Every tag here is left open, and several change the font and colours. Afterwards the surface
    // must again hold the font, brush and pen it had before, including the pen width of 2.
    r.draw(QStringLiteral("<B><I><FONT size=\"5\" face=\"X\" color=\"clRed\" bgcolor=\"clBlue\"><R a=\"90\">"
                          "<P bgcolor=\"clLime\"><HI>open <A HREF=\"x\">tags"));
    EXPECT_EQ(r.surface.Font(), font);
    EXPECT_EQ(r.surface.BrushColor(), clAqua);
    EXPECT_EQ(r.surface.PenColor(), clMaroon);
    EXPECT_EQ(r.surface.PenWidth(), 2);
}

TEST(RenderMarkup, BlinkTextVanishesIntoTheBackgroundWhenHidden) {
    Render r;
    r.surface.SetBrushColor(clWhite);
    // With BlinkVisible false, blink text is drawn in the surface's brush colour, white here, so
    // it blends into the background; text outside BLINK keeps its colour.
    r.rq.BlinkVisible = false;
    r.draw(QStringLiteral("<BLINK>b</BLINK>x"));
    EXPECT_EQ(r.text(QStringLiteral("b")).Font.Color, clWhite);
    EXPECT_EQ(r.text(QStringLiteral("x")).Font.Color, clWindowText);
}

TEST(RenderMarkup, LinesBelowTheBoundsAreNotDrawn) {
    Render r;
    r.rq.Bounds = {0, 0, 300, 20};
    r.draw(QStringLiteral("1<BR>2<BR>3<BR>4"));
    EXPECT_EQ(r.surface.DrawnText(), QStringLiteral("12"));
    r.measure(QStringLiteral("1<BR>2<BR>3<BR>4"));
    EXPECT_EQ(r.rs.Height, 4 * LH);
}

} // namespace
