#pragma once

#include "platform/TColor.h"
#include "platform/TRect.h"

#include <QImage>
#include <QString>

class TImageList;

// The font of a drawing surface. Size is in points; Orientation turns the text counter-clockwise in
// tenths of a degree (0: upright).
struct TFontState {
    QString Name = QStringLiteral("Tahoma");
    int Size = 8;
    TColor Color = clWindowText;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Orientation = 0;

    bool operator==(const TFontState&) const = default;
};

// Flags of IDrawSurface::DrawText. Horizontal and vertical placement are 0 (left, top) unless set.
enum TTextFlag : unsigned {
    tfLeft = 0x0,
    tfCenter = 0x1,
    tfRight = 0x2,
    tfTop = 0x0,
    tfVCenter = 0x4,
    tfBottom = 0x8,
    tfSingleLine = 0x20,
    tfExpandTabs = 0x40,
    tfNoPrefix = 0x800,     // show "&" as it is instead of as a mnemonic marker
    tfEndEllipsis = 0x8000, // cut text that does not fit with "..."
    tfExternalLeading = 0x200,
};

// Where a single line of text WIDTH by HEIGHT stands in RECT under FLAGS' horizontal and vertical
// placement; it may stick out of RECT.
inline TRect PlacedTextBox(const TRect& rect, int width, int height, unsigned flags) {
    int x = rect.Left;
    if (flags & tfRight)
        x = rect.Right - width;
    else if (flags & tfCenter)
        x = rect.Left + (rect.Width() - width) / 2;
    int top = rect.Top;
    if (flags & tfBottom)
        top = rect.Bottom - height;
    else if (flags & tfVCenter)
        top = rect.Top + (rect.Height() - height) / 2;
    return TRect{x, top, x + width, top + height};
}

// Parts of standard controls drawn inside text (markup controls, tree check boxes, drop-down buttons).
enum class TControlPart { cpPushButton, cpCheckBox, cpRadioButton, cpComboButton };

struct TControlState {
    bool Checked = false;
    bool Hot = false;     // under the mouse
    bool Pressed = false; // mouse button held on it
    bool Flat = false;
};

// Where the markup renderer, the tree view, the list box and the code editor draw and measure.
// Coordinates are device pixels; rectangles exclude their right and bottom edges (see TRect).
//
// State: a current font, a pen (colour, width) for outlines and lines, and a brush colour for fills.
// A brush colour of clNone is the clear brush: fills then draw nothing, and text is drawn
// transparently; with a brush colour, text is drawn on an opaque background of that colour.
//
// Implementations: TPainterSurface (over a QPainter, for widgets and images) and TTestDrawSurface
// (fixed character metrics, records every operation, for tests).
class IDrawSurface {
public:
    virtual ~IDrawSurface() = default;

    virtual TFontState Font() const = 0;
    virtual void SetFont(const TFontState& font) = 0;
    void SetFontColor(TColor color) {
        TFontState f = Font();
        f.Color = color;
        SetFont(f);
    }

    virtual TColor PenColor() const = 0;
    virtual int PenWidth() const = 0;
    virtual void SetPen(TColor color, int width = 1) = 0;
    virtual TColor BrushColor() const = 0;
    virtual void SetBrushColor(TColor color) = 0;

    // Extent of a single line of text in the current font (no mnemonic or tab processing).
    virtual int TextWidth(const QString& text) = 0;
    virtual int TextHeight(const QString& text) = 0;

    // Draws one line of text into `rect` (clipped to it) by the TTextFlag flags. Unless tfNoPrefix,
    // a single "&" is not shown and underlines the next character, and "&&" shows one "&".
    // Returns the rectangle the drawn text covers: left at the drawn text's start, right at its end.
    virtual TRect DrawText(const TRect& rect, const QString& text, unsigned flags) = 0;

    // Outline with the pen (when it has a colour) and inside filled with the brush.
    virtual void Rectangle(const TRect& rect) = 0;
    // Fills with the brush only.
    virtual void FillRect(const TRect& rect) = 0;
    virtual void MoveTo(int x, int y) = 0;
    // A pen line from the current position; the end point becomes the current position.
    virtual void LineTo(int x, int y) = 0;
    virtual void DrawFocusRect(const TRect& rect) = 0;
    // A colour ramp from `from` to `to`, left to right or, with vertical, top to bottom.
    virtual void GradientFill(const TRect& rect, TColor from, TColor to, bool vertical) = 0;

    // Image `index` of the list at (x, y); nothing when the index is outside the list.
    virtual void DrawImageList(const TImageList& images, int index, int x, int y) = 0;
    virtual void DrawImage(int x, int y, const QImage& image) = 0;
    virtual void StretchDrawImage(const TRect& rect, const QImage& image) = 0;

    // Narrows the clip to `rect` until the matching ClearClip.
    virtual void SetClipRect(const TRect& rect) = 0;
    virtual void ClearClip() = 0;

    // A standard control part in the current style.
    virtual void DrawControlPart(TControlPart part, const TRect& rect, const TControlState& state) = 0;

    virtual int PixelsPerInchX() const = 0;
    virtual int PixelsPerInchY() const = 0;

    // The desktop's icon for a file, folder or file type, or a number for a standard icon
    // (0 computer, 1 desktop, 2 trash, 3 network, 4 drive, 5 folder, 6 file). Small is 16 pixels
    // at 96 pixels per inch, large 32. A null image when there is none.
    virtual QImage FileIcon(const QString& name, bool large) = 0;
};
