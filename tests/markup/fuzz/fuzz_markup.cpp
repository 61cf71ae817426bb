// libFuzzer target for the markup engine: layout, hit tests and drawing on the test surface, and the
// string operations. Build and run with tests/markup/fuzz/run.sh.
#include "markup/MarkupText.h"
#include "markup/RenderMarkup.h"
#include "markup/THTMLPictureCache.h"
#include "markup/TPictureContainer.h"
#include "platform/gui/TImageList.h"
#include "platform/gui/TestDrawSurface.h"

#include <QBuffer>
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

namespace {

// Encodes a solid red image of the given size as PNG bytes, so a picture can be loaded from bytes;
// "LOGO" uses a 7x5 one.
QByteArray pictureBytes(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// State built once in LLVMFuzzerInitialize and reused by every input. It holds three 16x16 green
// images, a container with "LOGO" loaded and "EMPTY" left without data, and a picture cache.
struct Shared {
    TImageList images{16, 16};
    TPictureContainer container;
    THTMLPictureCache cache;
    Shared() {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::green);
        for (int i = 0; i < 3; ++i)
            images.Add(img);
        container.AddPicture(QStringLiteral("LOGO"))->LoadFromBytes(pictureBytes(7, 5));
        container.AddPicture(QStringLiteral("EMPTY"));
    }
};

// Set by LLVMFuzzerInitialize. LLVMFuzzerTestOneInput dereferences it, so the initializer must run
// first.
Shared* shared = nullptr;

// Aborting rather than returning makes libFuzzer record the input as a crash.
void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

// The platform variable is set before the QGuiApplication is built, since the platform is chosen
// at construction. The object is static so it lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    shared = new Shared;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first six bytes are parameters and the rest is the text, so shorter inputs are skipped.
    if (size < 6)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t more = data[1];
    // Ranges: width 0..510 in steps of 2, px -20..490, py -10..245, focus -1..4 (data[5] % 6 gives
    // 0..5, minus 1).
    const int width = data[2] * 2;
    const int px = data[3] * 2 - 20;
    const int py = data[4] - 10;
    const int focus = int(data[5] % 6) - 1;
    // Texts are 8-bit strings: each byte is the character of that code.
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 6), qsizetype(size - 6));

    TTestDrawSurface surface;
    MarkupRenderRequest rq;
    rq.Surface = &surface;
    rq.Text = text;
    // For example, data[2] = 50 gives width 100, so the box spans x 3..103 and y 2..122.
    rq.Bounds = {3, 2, 3 + width, 2 + 120};
    rq.Images = (more & 1) ? &shared->images : nullptr;
    rq.PictureContainer = &shared->container;
    rq.PictureCache = (more & 2) ? &shared->cache : nullptr;
    rq.WordWrap = flags & 1;
    rq.HoverMode = flags & 2;
    rq.Selected = flags & 4;
    rq.BlinkVisible = flags & 8;
    rq.ButtonDown = flags & 16;
    rq.PrintMode = flags & 32;
    rq.Options = (flags & 64) ? MarkupOptions::ListBox() : MarkupOptions::Tree();
    rq.HoverColor = (flags & 128) ? clYellow : clNone;
    rq.HoverFontColor = (more & 4) ? clRed : clNone;
    // The top three bits of more give 0..7, so HoverNumber ranges over -1..6.
    rq.HoverNumber = int(more >> 5) - 1;
    rq.ShadowOffset = 2;
    // Bit 8 of more drives both LineSpacing and ReportFocusRect in the check pass.
    rq.LineSpacing = (more & 8) ? 3 : 0;
    rq.ScaleFactor = 1.5;
    rq.FocusIndex = focus;
    rq.PointX = px;
    rq.PointY = py;
    surface.SetBrushColor((more & 16) ? clWhite : clNone);
    // Kept to require that all three passes leave the surface's font and brush as they found them.
    const TFontState entryFont = surface.Font();
    const TColor entryBrush = surface.BrushColor();

    // Measure, then check, then draw, as the controls do.
    MarkupRenderResult measured;
    rq.MeasureOnly = true;
    RenderMarkup(rq, measured);
    // With LineSpacing only 0 or 3, this requires a positive measured height for every input,
    // empty text included.
    require(measured.Height > 0 || rq.LineSpacing < 0);
    MarkupRenderResult checked;
    rq.MeasureOnly = false;
    rq.CheckOnly = true;
    rq.ReportFocusRect = (more & 8) != 0;
    RenderMarkup(rq, checked);
    MarkupRenderResult drawn;
    rq.CheckOnly = false;
    rq.ReportFocusRect = false;
    RenderMarkup(rq, drawn);
    require(surface.Font() == entryFont);
    require(surface.BrushColor() == entryBrush);

    // String operations.
    StripMarkup(text, false);
    StripMarkup(text, true);
    require(DecodeMarkupText(EncodeMarkupText(text)) == text);
    // The target is the anchor found under the point by the check pass, or else the text's first
    // four characters. This way both real and arbitrary names reach the anchor functions.
    const QString target = checked.AnchorTarget.isEmpty() ? text.left(4) : checked.AnchorTarget;
    const TAnchorText anchor = GetAnchorText(text, target);
    QString edited = text;
    const bool changed = SetAnchorText(edited, target, QStringLiteral("new <text>"));
    // A reported no-change must leave the string untouched, and a reported change requires
    // GetAnchorText to have found that anchor.
    require(changed || edited == text);
    require(!changed || anchor.Found);
    GetAnchorAttributes(text, target);
    QString withControl = text;
    const bool rewrote = SetControlValue(withControl, drawn.ControlId.isEmpty() ? target : drawn.ControlId,
                                         QStringLiteral("<v>"));
    require(rewrote || withControl == text);
    SplitBarList(text);
    // These calls are checked only for not crashing; their results are ignored.
    ColorFromName(text);
    ColorFromHex(text);
    ReadMarkupNumber(text, 0, nullptr);
    return 0;
}
