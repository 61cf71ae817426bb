/*
 * Declares a drawing surface that keeps its font, pen, brush and pen position itself and applies
 * them to a borrowed QPainter during each call. The painter is held by reference and must outlive
 * the surface, since the destructor still uses it to undo open clip levels.
 */
#pragma once

#include "platform/gui/DrawSurface.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <optional>

class QWidget;

// A drawing surface over a QPainter. Control parts are drawn with the style of `styleWidget`
// (the application style when none). The painter's own pen, brush and font are set as needed.
class TPainterSurface : public IDrawSurface {
public:
    // styleWidget may be null and is not owned; it only supplies the style and palette for control
    // parts.
    explicit TPainterSurface(QPainter& painter, const QWidget* styleWidget = nullptr);
    ~TPainterSurface() override;

    TFontState Font() const override { return font_; }
    void SetFont(const TFontState& font) override;
    TColor PenColor() const override { return penColor_; }
    int PenWidth() const override { return penWidth_; }
    void SetPen(TColor color, int width = 1) override {
        penColor_ = color;
        penWidth_ = width;
    }
    TColor BrushColor() const override { return brushColor_; }
    void SetBrushColor(TColor color) override { brushColor_ = color; }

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

    int PixelsPerInchX() const override;
    int PixelsPerInchY() const override;
    QImage FileIcon(const QString& name, bool large) override;

    // Gives direct access to the wrapped painter. A pen, brush or font set on it is not seen by
    // the surface, which applies its own values again in its drawing calls.
    QPainter& Painter() { return painter_; }

private:
    const QFontMetrics& metrics();

    QPainter& painter_;
    const QWidget* styleWidget_;
    TFontState font_;
    QFont qfont_;
    // Empty until metrics() first needs it, and again after each font change.
    std::optional<QFontMetrics> metrics_;
    TColor penColor_ = clBlack;
    int penWidth_ = 1;
    TColor brushColor_ = clWhite;
    int penX_ = 0;
    int penY_ = 0;
    // Number of painter states saved by SetClipRect and not yet restored by ClearClip.
    int clipDepth_ = 0;
};
