/*
 * Exercises picture loading and picture drawing in the markup engine. THTMLPicture is decoded from
 * bytes, files and addresses, including GIF frame selection, and THTMLPictureCache is looked up by
 * resource address. RenderMarkup draws IMG and BODY pictures onto a TTestDrawSurface that records
 * each drawing call as an op. Pictures reach the renderer through the request, either from the
 * cache, keyed by address, or from a TPictureContainer, keyed by name. Inputs are built in memory:
 * a hand-assembled three-frame GIF and PNGs encoded by QImage. Drawn positions assume text
 * starting at x 1 with 6 pixels per character.
 */
#include "markup/RenderMarkup.h"
#include "markup/THTMLPictureCache.h"
#include "markup/TPictureContainer.h"
#include "platform/Exception.h"
#include "platform/gui/TestDrawSurface.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Kind = TTestDrawSurface::TOpKind;

// A GIF with a 4x4 logical screen and three frames: red over the whole screen, green 2x2 at (1,1),
// blue over the whole screen. Pixels are LZW-coded with a clear code before every pair, so that
// every code stays 3 bits wide.
QByteArray threeFrameGif() {
    // Appends the parts in stream order: signature, screen width and height, the screen flag byte
    // and two more bytes, the palette, three frames and the trailer.
    QByteArray d("GIF89a");
    // Appends a 16-bit value low byte first, the byte order GIF uses for sizes and offsets; for 4
    // it adds 0x04 then 0x00.
    auto word = [&d](int v) {
        d.append(char(v & 0xFF));
        d.append(char((v >> 8) & 0xFF));
    };
    word(4);
    word(4);
    d.append(char(0x91)); // global colour table of 4 entries
    d.append(char(0));
    d.append(char(0));
    // Four RGB triples in palette order, so colour indexes 0, 1 and 2 are red, green and blue; the
    // fourth entry is not used by any frame.
    const unsigned char palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    d.append(reinterpret_cast<const char*>(palette), sizeof palette);
    // Appends one frame: the gce bytes, the image descriptor with the frame's position and size,
    // then its LZW data as a single sub-block. The length byte is bits.size(), so a frame must
    // encode to at most 255 bytes; a 4x4 frame needs 10.
    auto frame = [&](int left, int top, int w, int h, int colour) {
        const unsigned char gce[] = {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00};
        d.append(reinterpret_cast<const char*>(gce), sizeof gce);
        d.append(char(0x2C));
        word(left);
        word(top);
        word(w);
        word(h);
        d.append(char(0));
        d.append(char(2)); // minimum code size
        std::vector<int> codes;
        // Emits a clear code and then up to two pixels of the one colour on each pass. With a
        // minimum code size of 2, GIF puts the clear code at 4 and end of information at 5. The
        // table is reset before it can grow past eight entries, so the code width never leaves 3
        // bits. An odd pixel count would end with a clear and a single pixel.
        for (int i = 0; i < w * h; i += 2) {
            codes.push_back(4); // clear
            codes.push_back(colour);
            if (i + 1 < w * h)
                codes.push_back(colour);
        }
        codes.push_back(5); // end of information
        QByteArray bits;
        int acc = 0, n = 0;
        // Packs the 3-bit codes least significant bit first and flushes each full byte. For the
        // 2x2 green frame, the codes 4,1,1,4,1,1,5 make 21 bits and give the bytes 76 and 152,
        // plus 20 from the 5 leftover bits.
        for (int code : codes) {
            acc |= code << n;
            n += 3;
            while (n >= 8) {
                bits.append(char(acc & 0xFF));
                acc >>= 8;
                n -= 8;
            }
        }
        if (n > 0)
            bits.append(char(acc & 0xFF));
        d.append(char(bits.size()));
        d.append(bits);
        d.append(char(0));
    };
    frame(0, 0, 4, 4, 0);
    frame(1, 1, 2, 2, 1);
    frame(0, 0, 4, 4, 2);
    d.append(char(0x3B));
    return d;
}

// Encodes a solid w x h picture as PNG through QImage, giving the loaders a non-GIF format of
// known size.
QByteArray pngBytes(int w, int h, Qt::GlobalColor colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

TEST(HTMLPicture, GifWithThreeFramesShowsTheSelectedFrame) {
    THTMLPicture pic;
    pic.LoadFromBytes(threeFrameGif());
    // Frames count from 1, and a freshly loaded GIF sits on the first, which covers the whole 4x4
    // screen.
    EXPECT_EQ(pic.FrameCount(), 3);
    EXPECT_EQ(pic.Frame(), 1);
    EXPECT_EQ(pic.FrameWidth(), 4);
    EXPECT_EQ(pic.FrameHeight(), 4);
    EXPECT_EQ(QColor(pic.Image().pixel(0, 0)), QColor(Qt::red));

    int changes = 0;
    // SetFrame reports each change through OnFrameChange. Frame 2 then yields only its own 2x2
    // pixels, with its offset given separately by FrameLeft and FrameTop rather than composited
    // onto the screen.
    pic.OnFrameChange = [&changes](THTMLPicture*) { ++changes; };
    pic.SetFrame(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pic.FrameLeft(), 1);
    EXPECT_EQ(pic.FrameTop(), 1);
    ASSERT_EQ(pic.Image().size(), QSize(2, 2));
    EXPECT_EQ(QColor(pic.Image().pixel(0, 0)), QColor(Qt::green));
    EXPECT_EQ(QColor(pic.Image().pixel(1, 1)), QColor(Qt::green));

    // NextFrame steps from 2 to 3 and then wraps from the last frame back to 1, returning true
    // both times.
    EXPECT_TRUE(pic.NextFrame());
    EXPECT_EQ(pic.Frame(), 3);
    EXPECT_EQ(QColor(pic.Image().pixel(3, 3)), QColor(Qt::blue));
    EXPECT_TRUE(pic.NextFrame());
    EXPECT_EQ(pic.Frame(), 1);
}

TEST(HTMLPicture, NonGifHasNoFrames) {
    THTMLPicture pic;
    // -1 marks a picture without frames, both before any load and after loading a PNG. Frame width
    // then falls back to the picture width, and NextFrame does nothing and returns false.
    EXPECT_EQ(pic.FrameCount(), -1);
    pic.LoadFromBytes(pngBytes(3, 2, Qt::red));
    EXPECT_EQ(pic.FrameCount(), -1);
    EXPECT_EQ(pic.Width(), 3);
    EXPECT_EQ(pic.FrameWidth(), 3);
    EXPECT_FALSE(pic.NextFrame());
}

TEST(HTMLPicture, DecodingErrorsCarryTheirMessagesAndLeaveThePictureEmpty) {
    const struct {
        QByteArray data;
        const char* message;
    } cases[] = {
        {QByteArray(), "Empty image stream created"},
        {QByteArray("this is no picture at all"), "Could not load image. Invalid format"},
        {pngBytes(4, 4, Qt::red).left(40), "Could not load image"},
    };
    // Each case uses a fresh picture, and the exception message must match exactly. A failed
    // decode keeps neither an image nor the raw bytes. The last case is a valid PNG cut to its
    // first 40 bytes.
    for (const auto& c : cases) {
        THTMLPicture pic;
        try {
            pic.LoadFromBytes(c.data);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
        EXPECT_TRUE(pic.Empty());
        EXPECT_TRUE(pic.Data().isEmpty());
    }
}

TEST(HTMLPicture, FileLoadsThatFailLeaveItEmptyWithoutError) {
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    THTMLPicture pic;
    // The scheme is matched regardless of letter case. A file that is not a picture, or that does
    // not exist, leaves the picture empty instead of throwing.
    EXPECT_NO_THROW(pic.LoadFromURL(QStringLiteral("FILE://") + text));
    EXPECT_TRUE(pic.Empty());
    EXPECT_NO_THROW(pic.LoadFromFile(dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(pic.Empty());

    const QString png = dir.filePath(QStringLiteral("Pic.png"));
    QFile p(png);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(pngBytes(5, 6, Qt::blue));
    p.close();
    // A readable picture loads through the same path, and Source keeps the address exactly as
    // passed.
    pic.LoadFromURL(QStringLiteral("file://") + png);
    EXPECT_FALSE(pic.Empty());
    EXPECT_EQ(pic.Width(), 5);
    EXPECT_EQ(pic.Source, QStringLiteral("file://") + png);
}

TEST(HTMLPictureCache, ResourcePicturesLoadOnceAndIgnoreLetterCase) {
    THTMLPictureCache cache;
    THTMLPicture* pic = cache.GetPicture(QStringLiteral("RES://TEST_RED.PNG"));
    ASSERT_NE(pic, nullptr);
    EXPECT_FALSE(pic->Empty());
    EXPECT_EQ(pic->Width(), 20);
    EXPECT_EQ(pic->Height(), 10);
    // A second request for the same address returns the same object without adding an entry.
    // FindPicture only matches the exact letter case.
    EXPECT_EQ(cache.GetPicture(QStringLiteral("RES://TEST_RED.PNG")), pic);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.FindPicture(QStringLiteral("res://test_red.png")), nullptr); // lookups are exact

    // A resource that is no picture, or that is missing, still yields a non-null entry, just an
    // empty one. At most three entries exist, so asking Items for index 5 throws EListError.
    EXPECT_TRUE(cache.GetPicture(QStringLiteral("res://not_a_picture.txt"))->Empty());
    EXPECT_TRUE(cache.GetPicture(QStringLiteral("RES://missing.png"))->Empty());
    EXPECT_THROW(cache.Items(5), EListError);
}

TEST(HTMLPictureCache, NetworkAddressesStayEmpty) {
    THTMLPictureCache cache;
    THTMLPicture* pic = nullptr;
    // Through the cache, a network address neither throws nor starts a load: the entry is empty
    // and not Busy.
    EXPECT_NO_THROW(pic = cache.GetPicture(QStringLiteral("HTTP://EXAMPLE.COM/A.PNG")));
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(pic->Empty());
    EXPECT_FALSE(pic->Busy);

    THTMLPicture direct; // asynchronous by default: marked busy, still nothing loaded
    // Loading the same kind of address directly records Source and sets Busy, but no image arrives
    // during the test.
    direct.LoadFromURL(QStringLiteral("https://example.com/b.png"));
    EXPECT_TRUE(direct.Busy);
    EXPECT_TRUE(direct.Empty());
    EXPECT_EQ(direct.Source, QStringLiteral("https://example.com/b.png"));
}

TEST(HTMLPicture, AssignCopiesBytesAndStartsAtFrameOne) {
    THTMLPicture gif;
    gif.LoadFromBytes(threeFrameGif());
    // The source sits on frame 3 and the target on frame 2 before Assign. This shows the copy
    // restarts at frame 1 whatever either was showing; red at (0,0) confirms frame 1's pixels.
    gif.SetFrame(3);
    THTMLPicture copy;
    copy.SetFrame(2);
    copy.Assign(&gif);
    EXPECT_EQ(copy.Frame(), 1);
    EXPECT_EQ(copy.Data(), gif.Data());
    EXPECT_EQ(QColor(copy.Image().pixel(0, 0)), QColor(Qt::red));
    // Assigning null clears both the image and the bytes.
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_TRUE(copy.Data().isEmpty());
}

// Fixture that wires one surface, cache and container into the request, so markup can name
// pictures by address or by container name, inside 300x200 bounds.
struct PictureRender {
    TTestDrawSurface surface;
    THTMLPictureCache cache;
    TPictureContainer container;
    MarkupRenderRequest rq;
    MarkupRenderResult rs;
    PictureRender() {
        rq.Surface = &surface;
        rq.Bounds = {0, 0, 300, 200};
        rq.PictureCache = &cache;
        rq.PictureContainer = &container;
    }
    // Each draw resets the result and the recorded ops, so assertions see only that draw's calls.
    void draw(const QString& text) {
        rq.Text = text;
        rs = {};
        surface.ClearOps();
        RenderMarkup(rq, rs);
    }
    // Returns the first text op showing exactly the given string. When there is none, it records a
    // failure and returns a default op so the test can go on.
    TTestDrawSurface::TOp text(const QString& shown) {
        for (const auto& o : surface.Ops)
            if (o.Kind == Kind::okText && o.Shown == shown)
                return o;
        ADD_FAILURE() << "no text " << shown.toStdString();
        return {};
    }
};

TEST(MarkupPictures, SourcesByAddressAndByName) {
    PictureRender r;
    // 'a' takes 6 pixels from x 1, so the picture starts at 7, and 'b' follows after the picture's
    // 20 pixels.
    r.draw(QStringLiteral("a<IMG src=\"RES://test_red.png\">b"));
    auto images = r.surface.OpsOf(Kind::okImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].ImageSize, QSize(20, 10));
    EXPECT_EQ(images[0].Rect.Left, 7);
    EXPECT_EQ(r.text(QStringLiteral("b")).Rect.Left, 7 + 20);

    // A network picture draws nothing and takes no width, so 'b' moves back to 7.
    r.draw(QStringLiteral("a<IMG src=\"http://example.com/x.png\">b"));
    EXPECT_TRUE(r.surface.OpsOf(Kind::okImage).empty());
    EXPECT_EQ(r.text(QStringLiteral("b")).Rect.Left, 7);

    // A container picture is found by name; alone on the line, its 30 pixels set the result
    // height.
    r.container.AddPicture(QStringLiteral("logo"))->LoadFromBytes(pngBytes(8, 30, Qt::blue));
    r.draw(QStringLiteral("<IMG src=\"logo\">"));
    EXPECT_EQ(r.rs.Height, 30);
    // width and height attributes draw a stretched image in a 40x20 box from x 1, and the
    // following text starts at its right edge, 41. An unknown name takes no room at all.
    r.draw(QStringLiteral("<IMG src=\"logo\" width=\"40\" height=\"20\">x"));
    images = r.surface.OpsOf(Kind::okStretchImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Rect, (TRect{1, 0, 41, 20}));
    EXPECT_EQ(r.text(QStringLiteral("x")).Rect.Left, 41);
    r.draw(QStringLiteral("<IMG src=\"nologo\">x"));
    EXPECT_EQ(r.text(QStringLiteral("x")).Rect.Left, 1);
}

TEST(MarkupPictures, AnimatedPictureClearsItsScreenAndDrawsTheFrameAtItsOffset) {
    PictureRender r;
    r.container.AddPicture(QStringLiteral("anim"))->LoadFromBytes(threeFrameGif());
    // The container lookup ignores letter case here, so 'ANIM' finds the picture added as 'anim'.
    r.container.FindPicture(QStringLiteral("ANIM"))->SetFrame(2);
    r.surface.SetBrushColor(clWhite);
    r.draw(QStringLiteral("<IMG src=\"anim\">x"));
    // With frame 2 selected, the whole 4x4 logical screen at x 1..5 is first filled with the
    // surface's current brush. The 2x2 frame is then drawn one pixel right and down, at (2,1), and
    // the text after it starts at the screen's right edge, 5.
    const auto fills = r.surface.OpsOf(Kind::okFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Brush, clWhite);
    EXPECT_EQ(fills[0].Rect, (TRect{1, 0, 5, 4}));
    const auto images = r.surface.OpsOf(Kind::okImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Rect, (TRect{2, 1, 4, 3}));
    EXPECT_EQ(r.text(QStringLiteral("x")).Rect.Left, 5);
}

TEST(MarkupPictures, AltPictureShowsWhileThePointerIsOnThePicture) {
    PictureRender r;
    r.container.AddPicture(QStringLiteral("off"))->LoadFromBytes(pngBytes(10, 10, Qt::red));
    r.container.AddPicture(QStringLiteral("on"))->LoadFromBytes(pngBytes(12, 10, Qt::green));
    // The point (5,5) lies on the 10x10 picture inside the anchor, so the alt picture is drawn in
    // its place. It is recognised by its 12-pixel width, and it is the only image drawn.
    r.rq.PointX = 5;
    r.rq.PointY = 5;
    r.draw(QStringLiteral("<A HREF=\"go\"><IMG src=\"off\" alt=\"on\"></A>"));
    const auto images = r.surface.OpsOf(Kind::okImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].ImageSize, QSize(12, 10));
}

TEST(MarkupPictures, BodyBackgroundAndColour) {
    PictureRender r;
    r.rq.Bounds = {0, 0, 50, 40};
    r.container.AddPicture(QStringLiteral("tile"))->LoadFromBytes(pngBytes(8, 8, Qt::blue));
    // With 50x40 bounds, this records one clip, one image the full size of the bounds from the 8x8
    // tile, and one yellow fill of the bounds. The text is then drawn with the yellow background
    // as its brush.
    r.draw(QStringLiteral("<BODY background=\"tile\" bgcolor=\"clYellow\">text"));
    ASSERT_EQ(r.surface.OpsOf(Kind::okClip).size(), 1u);
    const auto images = r.surface.OpsOf(Kind::okImage);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].ImageSize, QSize(50, 40));
    const auto fills = r.surface.OpsOf(Kind::okFill);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].Brush, clYellow);
    EXPECT_EQ(fills[0].Rect, r.rq.Bounds);
    EXPECT_EQ(r.text(QStringLiteral("text")).Brush, clYellow);

    // Corner pictures belong to the list box's engine only.
    r.container.AddPicture(QStringLiteral("corner"))->LoadFromBytes(pngBytes(6, 6, Qt::red));
    // bgtopright draws nothing under the default options. With ListBox options, the 6x6 picture is
    // placed in the top-right corner, from 50 - 6 = 44 to 50.
    r.draw(QStringLiteral("<BODY bgtopright=\"corner\">x"));
    EXPECT_TRUE(r.surface.OpsOf(Kind::okImage).empty());
    r.rq.Options = MarkupOptions::ListBox();
    r.draw(QStringLiteral("<BODY bgtopright=\"corner\">x"));
    ASSERT_EQ(r.surface.OpsOf(Kind::okImage).size(), 1u);
    EXPECT_EQ(r.surface.OpsOf(Kind::okImage)[0].Rect, (TRect{44, 0, 50, 6}));
}

} // namespace
