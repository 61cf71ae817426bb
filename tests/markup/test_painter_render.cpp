/*
 * Draws a sentence holding one picture and two anchors onto a real QImage through a
 * QPainter-backed surface. It then checks that pixels in the anchor colour fall only inside the
 * anchor rectangles the renderer itself reports, that the picture lands at the line's start, and
 * that a hit test inside an anchor returns its target. The anchor rectangles come from CheckOnly
 * passes with ReportFocusRect, so the pixel checks and the hit tests rest on the renderer's own
 * geometry rather than on hand-measured offsets.
 */
#include "markup/RenderMarkup.h"
#include "platform/gui/PainterSurface.h"
#include "platform/gui/TImageList.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A pixel counts when it is strongly red with little green or blue, which also admits antialiased
// edge shades. Black text, the white fill and the green picture never qualify.
bool isAnchorRed(QRgb p) {
    return qRed(p) > 160 && qGreen(p) < 90 && qBlue(p) < 90;
}

// Counts anchor-coloured pixels inside [left, right) x [top, bottom).
int redPixels(const QImage& img, int left, int top, int right, int bottom) {
    int n = 0;
    // The loop limits are clamped to the image, so a rectangle reaching past its edges reads no
    // pixel outside it.
    for (int y = std::max(0, top); y < std::min(img.height(), bottom); ++y)
        for (int x = std::max(0, left); x < std::min(img.width(), right); ++x)
            n += isAnchorRed(img.pixel(x, y));
    return n;
}

TEST(PainterRender, BuilderSentenceDrawsAnchorsInTheirColourAndHitTests) {
    QImage img(900, 30, QImage::Format_RGB32);
    img.fill(Qt::white);
    TImageList icons(16, 16);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    icons.Add(icon);

    const QString sentence = QStringLiteral(
        "<IMG src=\"idx:0\">Select <B>all</B> rows from <A HREF=\"TNAM\" CLASS=\"EDIT\">Customers</A> "
        "where <B>any</B> of <A HREF=\"CONDS\" CLASS=\"MENU\">these conditions</A> apply");
    const TRect bounds{0, 0, 900, 30};

    QPainter painter(&img);
    TPainterSurface surface(painter);
    TFontState font;
    font.Name = QStringLiteral("DejaVu Sans");
    font.Size = 9;
    font.Color = clBlack;
    surface.SetFont(font);

    MarkupRenderRequest rq;
    rq.Surface = &surface;
    rq.Text = sentence;
    rq.Bounds = bounds;
    rq.Images = &icons;
    rq.AnchorColor = clRed;
    MarkupRenderResult rs;
    RenderMarkup(rq, rs);
    EXPECT_EQ(rs.AnchorCount, 2);

    // Where the two anchors lie, from the renderer's own report.
    TRect anchors[2];
    for (int i = 0; i < 2; ++i) {
        MarkupRenderRequest q = rq;
        q.CheckOnly = true;
        q.ReportFocusRect = true;
        // FocusIndex is 1-based here; AnchorUnderPoint equal to i + 1 confirms that the reported
        // rectangle belongs to that anchor.
        q.FocusIndex = i + 1;
        MarkupRenderResult r;
        RenderMarkup(q, r);
        ASSERT_EQ(r.AnchorUnderPoint, i + 1);
        // Left comes counted from the line's left edge, which is one pixel in.
        anchors[i] = {r.AnchorRect.Left + bounds.Left + 1, r.AnchorRect.Top, r.AnchorRect.Right,
                      r.AnchorRect.Bottom};
        ASSERT_GT(anchors[i].Width(), 10);
    }
    // The painter is ended before pixels are read, so all drawing has reached the image.
    painter.end();

    for (const TRect& a : anchors)
        EXPECT_GT(redPixels(img, a.Left, a.Top, a.Right, a.Bottom), 20);
    // Nothing else is drawn in the anchor colour.
    const int total = redPixels(img, 0, 0, img.width(), img.height());
    // Each rectangle is counted separately, so the sum equals the total only if no red pixel lies
    // outside both rectangles.
    EXPECT_EQ(total,
              redPixels(img, anchors[0].Left, anchors[0].Top, anchors[0].Right, anchors[0].Bottom) +
                  redPixels(img, anchors[1].Left, anchors[1].Top, anchors[1].Right, anchors[1].Bottom));
    // The picture is drawn at the line's start.
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(Qt::green));

    // A point in the middle of the second anchor's text reports its target.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p2(&scratch);
    TPainterSurface measure(p2);
    measure.SetFont(font);
    MarkupRenderRequest hit = rq;
    hit.Surface = &measure;
    hit.CheckOnly = true;
    hit.PointX = (anchors[1].Left + anchors[1].Right) / 2;
    // Four pixels above the rectangle's bottom keeps the point inside the anchor's row.
    hit.PointY = anchors[1].Bottom - 4;
    MarkupRenderResult hr;
    EXPECT_TRUE(RenderMarkup(hit, hr));
    EXPECT_EQ(hr.AnchorTarget, QStringLiteral("CONDS"));
    EXPECT_EQ(hr.AnchorUnderPoint, 2);

    // A point 30 pixels past the second anchor's right edge is over no anchor, and RenderMarkup is
    // expected to return false.
    hit.PointX = anchors[1].Right + 30;
    MarkupRenderResult miss;
    EXPECT_FALSE(RenderMarkup(hit, miss));
}

} // namespace
