/*
 * Records each drawing call as an operation carrying a snapshot of the font, pen and brush at that
 * moment, and derives text metrics from the font size alone. DrawText repeats the mnemonic and
 * ellipsis handling in whole-character units, so tests can check the shown text, the underlined
 * index and the returned extent. OpsOf and DrawnText read the recorded list back.
 */
#include "platform/gui/TestDrawSurface.h"

#include "platform/gui/TImageList.h"

#include <algorithm>

TTestDrawSurface::TOp TTestDrawSurface::op(TOpKind kind, const TRect& rect) const {
    TOp o;
    o.Kind = kind;
    o.Rect = rect;
    o.Font = font_;
    o.Pen = pen_;
    o.Brush = brush_;
    return o;
}

int TTestDrawSurface::CharWidth() const {
    // Uses integer arithmetic with a floor of 1: 8 points gives 6, and any size of 1 or less still
    // gives 1.
    return std::max(1, font_.Size * 3 / 4);
}

int TTestDrawSurface::TextWidth(const QString& text) {
    return int(text.size()) * CharWidth();
}

int TTestDrawSurface::TextHeight(const QString&) {
    return font_.Size + font_.Size / 2 + 1;
}

TRect TTestDrawSurface::DrawText(const TRect& rect, const QString& text, unsigned flags) {
    TOp o = op(TOpKind::okText, rect);
    o.Text = text;
    o.Flags = flags;
    QString shown;
    if (flags & tfNoPrefix) {
        shown = text;
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) {
                shown += text[i];
            } else if (i + 1 < text.size()) {
                if (text[i + 1] == QLatin1Char('&')) {
                    shown += QLatin1Char('&');
                    ++i;
                } else {
                    o.Mnemonic = int(shown.size());
                }
            }
        }
    }
    const int cw = CharWidth();
    // Overflowing text keeps as many whole characters as fit beside a three-character "...". With
    // 6-pixel characters and a 40-pixel rectangle, "Hello world" (66 pixels) keeps (40 - 18) / 6 =
    // 3 characters and shows "Hel...".
    if ((flags & tfEndEllipsis) && shown.size() * cw > rect.Width()) {
        const qsizetype keep = std::max<qsizetype>(0, (rect.Width() - 3 * cw) / cw);
        shown = shown.left(keep) + QStringLiteral("...");
        // A mnemonic on a dropped character, or on the ellipsis itself, is cleared.
        if (o.Mnemonic >= keep)
            o.Mnemonic = -1;
    }
    o.Shown = shown;
    // The extent is measured on the shown text, so after elision it uses the shortened length.
    o.Extent = PlacedTextBox(rect, int(shown.size()) * cw, TextHeight(shown), flags);
    Ops.push_back(o);
    return o.Extent;
}

void TTestDrawSurface::Rectangle(const TRect& rect) {
    Ops.push_back(op(TOpKind::okRectangle, rect));
}

void TTestDrawSurface::FillRect(const TRect& rect) {
    Ops.push_back(op(TOpKind::okFill, rect));
}

void TTestDrawSurface::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void TTestDrawSurface::LineTo(int x, int y) {
    // Recorded whatever the pen colour; afterwards the current position moves to the end point.
    Ops.push_back(op(TOpKind::okLine, {penX_, penY_, x, y}));
    penX_ = x;
    penY_ = y;
}

void TTestDrawSurface::DrawFocusRect(const TRect& rect) {
    Ops.push_back(op(TOpKind::okFocusRect, rect));
}

void TTestDrawSurface::GradientFill(const TRect& rect, TColor from, TColor to, bool vertical) {
    TOp o = op(TOpKind::okGradient, rect);
    o.From = from;
    o.To = to;
    // The direction goes into Flags: 1 for vertical, 0 for horizontal.
    o.Flags = vertical ? 1 : 0;
    Ops.push_back(o);
}

void TTestDrawSurface::DrawImageList(const TImageList& images, int index, int x, int y) {
    // An index outside the list records nothing, just as the painter surface draws nothing for it.
    if (index < 0 || index >= images.Count())
        return;
    TOp o = op(TOpKind::okImageList, {x, y, x + images.Width(), y + images.Height()});
    o.Index = index;
    o.ImageSize = QSize(images.Width(), images.Height());
    Ops.push_back(o);
}

void TTestDrawSurface::DrawImage(int x, int y, const QImage& image) {
    TOp o = op(TOpKind::okImage, {x, y, x + image.width(), y + image.height()});
    o.ImageSize = image.size();
    Ops.push_back(o);
}

void TTestDrawSurface::StretchDrawImage(const TRect& rect, const QImage& image) {
    TOp o = op(TOpKind::okStretchImage, rect);
    o.ImageSize = image.size();
    Ops.push_back(o);
}

void TTestDrawSurface::SetClipRect(const TRect& rect) {
    Ops.push_back(op(TOpKind::okClip, rect));
}

void TTestDrawSurface::ClearClip() {
    // Recorded with an empty rectangle; no clip nesting is tracked.
    Ops.push_back(op(TOpKind::okClearClip, {}));
}

void TTestDrawSurface::DrawControlPart(TControlPart part, const TRect& rect, const TControlState& state) {
    TOp o = op(TOpKind::okControlPart, rect);
    o.Part = part;
    o.State = state;
    Ops.push_back(o);
}

QImage TTestDrawSurface::FileIcon(const QString& name, bool large) {
    if (name.isEmpty())
        return {};
    const int side = large ? 32 : 16;
    // Any non-empty name gives a plain white square, and only its side depends on large.
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::white);
    return img;
}

std::vector<TTestDrawSurface::TOp> TTestDrawSurface::OpsOf(TOpKind kind) const {
    std::vector<TOp> out;
    std::copy_if(Ops.begin(), Ops.end(), std::back_inserter(out),
                 [kind](const TOp& o) { return o.Kind == kind; });
    return out;
}

QString TTestDrawSurface::DrawnText() const {
    QString out;
    for (const TOp& o : Ops)
        if (o.Kind == TOpKind::okText)
            out += o.Shown;
    return out;
}
