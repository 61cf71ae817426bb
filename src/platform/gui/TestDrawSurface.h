#pragma once

#include "platform/gui/DrawSurface.h"

#include <QSize>
#include <vector>

// A drawing surface with fixed metrics that draws nothing and records every operation, so that
// layout and drawing can be checked exactly in tests.
//
// Metrics for a font of Size points: every character is CharWidth() = max(1, Size * 3 / 4) pixels
// wide (6 at 8 points, 9 at 12 points) and every text is TextHeight = Size + Size / 2 + 1 pixels high
// (13 at 8 points, 19 at 12 points). 96 pixels per inch. File icons are blank 16 or 32 pixel squares.
class TTestDrawSurface : public IDrawSurface {
public:
    enum class TOpKind {
        okText,
        okRectangle,
        okFill,
        okLine,
        okFocusRect,
        okGradient,
        okImageList,
        okImage,
        okStretchImage,
        okClip,
        okClearClip,
        okControlPart
    };

    // One recorded operation, with the surface state it was drawn in.
    struct TOp {
        TOpKind Kind;
        TRect Rect;          // target rectangle; a line's start and end as (Left, Top) - (Right, Bottom)
        QString Text;        // text as passed
        QString Shown;       // text as it would appear (mnemonics and ellipsis applied)
        TRect Extent;        // covered by drawn text
        unsigned Flags = 0;  // text flags
        TFontState Font;     // font at the time
        TColor Pen = clNone; // pen colour at the time
        TColor Brush = clNone;
        TColor From = clNone; // gradient colours
        TColor To = clNone;
        int Index = -1;  // image-list index
        QSize ImageSize; // drawn image size
        TControlPart Part = TControlPart::cpPushButton;
        TControlState State;
        int Mnemonic = -1; // index in Shown of the underlined character
    };

    TFontState Font() const override { return font_; }
    void SetFont(const TFontState& font) override { font_ = font; }
    TColor PenColor() const override { return pen_; }
    int PenWidth() const override { return penWidth_; }
    void SetPen(TColor color, int width = 1) override {
        pen_ = color;
        penWidth_ = width;
    }
    TColor BrushColor() const override { return brush_; }
    void SetBrushColor(TColor color) override { brush_ = color; }

    int CharWidth() const;
    int TextWidth(const QString& text) override;
    int TextHeight(const QString& text) override;
    TRect DrawText(const TRect& rect, const QString& text, unsigned flags) override;

    void Rectangle(const TRect& rect) override;
    void FillRect(const TRect& rect) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void DrawFocusRect(const TRect& rect) override;
    void GradientFill(const TRect& rect, TColor from, TColor to, bool vertical) override;

    void DrawImageList(const TImageList& images, int index, int x, int y) override;
    void DrawImage(int x, int y, const QImage& image) override;
    void StretchDrawImage(const TRect& rect, const QImage& image) override;

    void SetClipRect(const TRect& rect) override;
    void ClearClip() override;

    void DrawControlPart(TControlPart part, const TRect& rect, const TControlState& state) override;

    int PixelsPerInchX() const override { return 96; }
    int PixelsPerInchY() const override { return 96; }
    QImage FileIcon(const QString& name, bool large) override;

    // Recorded operations, in order.
    std::vector<TOp> Ops;
    void ClearOps() { Ops.clear(); }
    // The recorded operations of one kind.
    std::vector<TOp> OpsOf(TOpKind kind) const;
    // All drawn text as it would appear, in drawing order.
    QString DrawnText() const;

private:
    TOp op(TOpKind kind, const TRect& rect) const;

    TFontState font_;
    TColor pen_ = clBlack;
    int penWidth_ = 1;
    TColor brush_ = clWhite;
    int penX_ = 0;
    int penY_ = 0;
};
