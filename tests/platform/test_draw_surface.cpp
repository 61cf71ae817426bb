/*
 * Checks the drawing layer. It covers colour conversion between stored values and QColor, text
 * layout on the fixed-metric TTestDrawSurface, pixels painted by TPainterSurface into a QImage,
 * and cutting an image strip into a TImageList. Canvas owns the image, the painter and the
 * surface, and the tests call done() before reading pixels.
 */
#include "platform/gui/ColorMap.h"
#include "platform/gui/PainterSurface.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TestDrawSurface.h"

#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

TEST(ColorMap, StoredValuesToQtColours) {
    // Stored values put red in the low byte, so 0x0000FF is red. System colours resolve through
    // the application's active palette, and clNone maps to and from full transparency.
    EXPECT_EQ(ToQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(0x563412), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(ToQColor(clNone).alpha(), 0);
    const QPalette pal = QGuiApplication::palette();
    EXPECT_EQ(ToQColor(clHighlight), pal.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(ToQColor(clHighlightText), pal.color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(ToQColor(clWindow), pal.color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(FromQColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(FromQColor(QColor(Qt::transparent)), clNone);
}

TEST(TestDrawSurface, MnemonicsEllipsisAndPlacement) {
    TTestDrawSurface s; // 6 x 13 per character at 8 points
    const struct {
        const char* text;
        unsigned flags;
        const char* shown;
        int mnemonic;
    } cases[] = {
        {"&File", tfLeft, "File", 0},
        {"a&&b", tfLeft, "a&b", -1},
        {"a&b&", tfLeft, "ab", 1},
        {"&File", tfNoPrefix, "&File", -1},
        {"abcdefghij", tfEndEllipsis, "abcd...", -1},
    };
    // Each case draws into a 42-wide rect, room for 42 / 6 = 7 characters, so the ellipsis case
    // keeps "abcd" plus "...". A single & marks the next shown character as the mnemonic, && shows
    // one &, a trailing & is dropped, and tfNoPrefix keeps & as text.
    for (const auto& c : cases) {
        s.DrawText({0, 0, 42, 20}, QString::fromLatin1(c.text), c.flags);
        EXPECT_EQ(s.Ops.back().Shown, QString::fromLatin1(c.shown)) << c.text;
        EXPECT_EQ(s.Ops.back().Mnemonic, c.mnemonic) << c.text;
    }
    // "ab" measures 12 by 13. tfBottom places its top at 30 - 13 = 17, and tfRight places its left
    // edge at 100 - 12 = 88.
    EXPECT_EQ(s.DrawText({10, 0, 100, 30}, QStringLiteral("ab"), tfBottom), (TRect{10, 17, 22, 30}));
    EXPECT_EQ(s.DrawText({10, 0, 100, 30}, QStringLiteral("ab"), tfRight), (TRect{88, 0, 100, 13}));
    TFontState big;
    big.Size = 12;
    // At 12 points the expected metrics are 9 per character, giving 18 for "ab", and 19 high.
    s.SetFont(big);
    EXPECT_EQ(s.TextWidth(QStringLiteral("ab")), 18);
    EXPECT_EQ(s.TextHeight(QStringLiteral("gh")), 19);
}

struct Canvas {
    QImage img{60, 30, QImage::Format_RGB32};
    QPainter painter;
    std::unique_ptr<TPainterSurface> s;
    Canvas() {
        img.fill(Qt::white);
        painter.begin(&img);
        s = std::make_unique<TPainterSurface>(painter);
        TFontState f;
        f.Name = QStringLiteral("DejaVu Sans");
        f.Size = 10;
        f.Color = clBlack;
        s->SetFont(f);
    }
    // Destroys the surface before ending the painter, so the image is read only once painting has
    // finished.
    QImage done() {
        s.reset();
        painter.end();
        return img;
    }
};

// Counts matching pixels in the half-open rect: Left to Right - 1 across, Top to Bottom - 1 down.
int countColour(const QImage& img, const TRect& r, QColor colour) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x)
            n += QColor(img.pixel(x, y)) == colour;
    return n;
}

TEST(PainterSurface, TextOnOpaqueOrClearBackground) {
    Canvas c;
    c.s->SetBrushColor(clYellow);
    // With a yellow brush the text box is painted as background. The returned rect is the text's
    // own size, bottom-aligned in the row.
    const TRect opaque = c.s->DrawText({0, 0, 60, 15}, QStringLiteral("ab"), tfSingleLine | tfBottom);
    c.s->SetBrushColor(clNone);
    // With clNone no background is painted, which leaves no yellow in the second row.
    const TRect clear = c.s->DrawText({0, 15, 60, 30}, QStringLiteral("ab"), tfSingleLine | tfBottom);
    EXPECT_EQ(opaque.Width(), c.s->TextWidth(QStringLiteral("ab")));
    EXPECT_EQ(opaque.Bottom, 15);
    EXPECT_EQ(opaque.Height(), c.s->TextHeight(QStringLiteral("ab")));
    const QImage img = c.done();
    EXPECT_GT(countColour(img, opaque, Qt::yellow), 10);
    EXPECT_EQ(countColour(img, clear, Qt::yellow), 0);
    EXPECT_GT(countColour(img, clear, Qt::white), 0);
}

TEST(PainterSurface, MnemonicAmpersandsAndEllipsis) {
    Canvas c;
    const int amp = c.s->TextWidth(QStringLiteral("&"));
    // "&&" shows one ampersand, unless tfNoPrefix keeps both.
    EXPECT_EQ(c.s->DrawText({0, 0, 60, 15}, QStringLiteral("&&"), tfSingleLine).Width(), amp);
    EXPECT_EQ(c.s->DrawText({0, 0, 60, 15}, QStringLiteral("&&"), tfSingleLine | tfNoPrefix).Width(),
              2 * amp);
    const TRect cut = c.s->DrawText({0, 0, 30, 15}, QStringLiteral("a long text that does not fit"),
                                    tfSingleLine | tfEndEllipsis);
    // The text cut with an ellipsis still fits the 30-wide rect.
    EXPECT_LE(cut.Width(), 30);
    EXPECT_GT(cut.Width(), 0);
}

TEST(PainterSurface, RectangleOutlineFillAndClip) {
    Canvas c;
    c.s->SetPen(clRed);
    c.s->SetBrushColor(clBlue);
    // Red outline with blue fill, covering pixels 2 to 11 on each axis.
    c.s->Rectangle({2, 2, 12, 12});
    // While the clip is set, the lime fill from x = 15 to 40 paints only x = 20 to 29. clLime
    // compares equal to Qt::green.
    c.s->SetClipRect({20, 0, 30, 30});
    c.s->SetBrushColor(clLime);
    c.s->FillRect({15, 0, 40, 10});
    c.s->ClearClip();
    c.s->FillRect({45, 0, 50, 10});
    const QImage img = c.done();
    EXPECT_EQ(QColor(img.pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(11, 11)), QColor(Qt::red));
    EXPECT_EQ(QColor(img.pixel(12, 12)), QColor(Qt::white)); // right and bottom lie outside
    EXPECT_EQ(QColor(img.pixel(6, 6)), QColor(Qt::blue));
    EXPECT_EQ(QColor(img.pixel(17, 5)), QColor(Qt::white)); // clipped away
    EXPECT_EQ(QColor(img.pixel(25, 5)), QColor(Qt::green));
    EXPECT_EQ(QColor(img.pixel(47, 5)), QColor(Qt::green)); // the clip is gone again
}

TEST(ImageList, StripCutIntoImagesWithTransparentColour) {
    // A 48-wide strip holds three 16 by 16 images on a magenta background. The black pixel at (20,
    // 3) falls in image 1 at (4, 3).
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    strip.setPixel(20, 3, qRgb(0, 0, 0));
    TImageList list(16, 16);
    // Magenta pixels become fully transparent, while the black pixel stays opaque.
    EXPECT_EQ(list.AddStrip(strip, 0xFF00FF), 3);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(qAlpha(list.Image(0).pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(list.Image(1).pixel(4, 3)), 255);
    // Indexes outside 0 to 2 return a null image instead of throwing.
    EXPECT_TRUE(list.Image(3).isNull());
    EXPECT_TRUE(list.Image(-1).isNull());
}

} // namespace
