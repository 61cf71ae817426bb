/*
 * Draws onto a borrowed QPainter for the IDrawSurface interface. The surface keeps its own font,
 * pen, brush and current position, and applies them to the painter only inside each drawing call.
 * Calls that change the painter's pen, font or transform wrap those changes in save and restore.
 * SetClipRect is the exception: its saved state stays until the matching ClearClip or the
 * destructor. Font metrics are built lazily against the painter's device and dropped whenever
 * SetFont changes the font.
 */
#include "platform/gui/PainterSurface.h"

#include "platform/gui/ColorMap.h"
#include "platform/gui/TImageList.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>

namespace {

// Keeps the origin and clamps a negative width or height to zero, so an inverted rectangle becomes
// empty.
QRect toQRect(const TRect& r) {
    return QRect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

// Expands tabs to the next multiple of 8 characters, as single-line text drawing does.
QString expandTabs(const QString& text) {
    // Text without tabs is returned unchanged. Otherwise each tab pads to the next stop counted on
    // the output built so far. For "ab", a tab, then "c", two characters are already out, so the
    // tab adds six spaces and "c" lands at column 8.
    if (!text.contains(QLatin1Char('\t')))
        return text;
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\t'))
            out += QString(8 - out.size() % 8, QLatin1Char(' '));
        else
            out += c;
    }
    return out;
}

} // namespace

// metrics_ is still empty here, so SetFont skips its equality shortcut and builds qfont_ from the
// default font state.
TPainterSurface::TPainterSurface(QPainter& painter, const QWidget* styleWidget)
    : painter_(painter), styleWidget_(styleWidget) {
    SetFont(font_);
}

TPainterSurface::~TPainterSurface() {
    // Pops any clip levels that SetClipRect left without a matching ClearClip, so the painter's
    // saved-state stack is balanced for its owner.
    while (clipDepth_ > 0)
        ClearClip();
}

void TPainterSurface::SetFont(const TFontState& font) {
    // Without the metrics_ test, the constructor's call would return before qfont_ is ever set up.
    if (font == font_ && metrics_)
        return;
    font_ = font;
    qfont_ = QFont(font.Name);
    // Sizes outside what fonts can render are held to sane bounds.
    qfont_.setPointSize(std::clamp(font.Size, 1, 1000));
    qfont_.setBold(font.Bold);
    qfont_.setItalic(font.Italic);
    qfont_.setUnderline(font.Underline);
    qfont_.setStrikeOut(font.StrikeOut);
    // The cached metrics no longer match the font; metrics() rebuilds them on next use.
    metrics_.reset();
}

const QFontMetrics& TPainterSurface::metrics() {
    if (!metrics_)
        metrics_.emplace(qfont_, painter_.device());
    return *metrics_;
}

int TPainterSurface::TextWidth(const QString& text) {
    return metrics().horizontalAdvance(text);
}

int TPainterSurface::TextHeight(const QString&) {
    return metrics().height();
}

TRect TPainterSurface::DrawText(const TRect& rect, const QString& text, unsigned flags) {
    const QFontMetrics& fm = metrics();
    QString shown;
    int mnemonic = -1;
    // Unless tfNoPrefix is set, ampersands are mnemonic markers. "&&" yields one "&", "&x" drops
    // the ampersand and records x's index in the shown text, and a lone trailing "&" is dropped.
    // For "Save &As" the shown text is "Save As" with mnemonic 5. If there are several markers,
    // the last one wins.
    if (flags & tfNoPrefix) {
        shown = text;
    } else {
        shown.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) {
                shown += text[i];
            } else if (i + 1 < text.size()) {
                if (text[i + 1] == QLatin1Char('&')) {
                    shown += QLatin1Char('&');
                    ++i;
                } else {
                    mnemonic = int(shown.size());
                }
            }
        }
    }
    if (flags & tfExpandTabs)
        shown = expandTabs(shown);
    int width = fm.horizontalAdvance(shown);
    // Text is shortened only when tfEndEllipsis is set and it overflows. The underline is then
    // dropped, because its index may no longer point at the same character.
    if ((flags & tfEndEllipsis) && width > rect.Width()) {
        shown = fm.elidedText(shown, Qt::ElideRight, std::max(0, rect.Width()));
        width = fm.horizontalAdvance(shown);
        mnemonic = -1;
    }
    // The box placed for the measured width and line height is both the area whose background is
    // filled and the value returned.
    const TRect extent = PlacedTextBox(rect, width, fm.height(), flags);
    const int x = extent.Left;
    const int top = extent.Top;

    // The matching restore undoes the clip, pen, font and transform changes below, leaving the
    // caller's painter state as it was.
    painter_.save();
    // Rotated text is neither clipped to the rectangle nor given a background fill.
    if (font_.Orientation == 0)
        painter_.setClipRect(toQRect(rect), Qt::IntersectClip);
    if (brushColor_ != clNone && font_.Orientation == 0)
        painter_.fillRect(toQRect(extent), ToQColor(brushColor_));
    painter_.setFont(qfont_);
    painter_.setPen(ToQColor(font_.Color));
    const int baseline = top + fm.ascent();
    // Orientation is in tenths of a degree and is negated for Qt's clockwise angles. For example,
    // 900 turns the text 90 degrees counterclockwise about the start of its baseline. Rotated text
    // gets no mnemonic underline.
    if (font_.Orientation != 0) {
        painter_.translate(x, baseline);
        painter_.rotate(-font_.Orientation / 10.0);
        painter_.drawText(QPoint(0, 0), shown);
    } else {
        painter_.drawText(QPoint(x, baseline), shown);
        // The underline starts at the advance of the text before the marked character, spans that
        // character's advance, and lies at least one pixel below the baseline.
        if (mnemonic >= 0 && mnemonic < shown.size()) {
            const int ux = x + fm.horizontalAdvance(shown.left(mnemonic));
            const int uw = fm.horizontalAdvance(shown.at(mnemonic));
            const int uy = baseline + std::max(1, fm.underlinePos());
            painter_.drawLine(ux, uy, ux + uw - 1, uy);
        }
    }
    painter_.restore();
    return extent;
}

void TPainterSurface::Rectangle(const TRect& rect) {
    if (rect.IsEmpty())
        return;
    // The interior is filled first (nothing is filled with a clNone brush), then the outline is
    // drawn over it.
    FillRect(rect);
    if (penColor_ == clNone)
        return;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setBrush(Qt::NoBrush);
    QPen pen(ToQColor(penColor_));
    pen.setWidth(std::max(1, penWidth_));
    pen.setJoinStyle(Qt::MiterJoin);
    painter_.setPen(pen);
    // The outline rectangle is one pixel smaller because Qt strokes up to x + width. A
    // 10-pixel-wide rectangle at column 0 therefore gets a 1-pixel outline on columns 0 through 9,
    // inside its bounds.
    painter_.drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
    painter_.restore();
}

void TPainterSurface::FillRect(const TRect& rect) {
    if (brushColor_ == clNone || rect.IsEmpty())
        return;
    painter_.fillRect(toQRect(rect), ToQColor(brushColor_));
}

void TPainterSurface::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void TPainterSurface::LineTo(int x, int y) {
    // A clNone pen draws nothing, but the current position still moves to the end point.
    if (penColor_ != clNone) {
        painter_.save();
        painter_.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(ToQColor(penColor_));
        pen.setWidth(std::max(1, penWidth_));
        painter_.setPen(pen);
        painter_.drawLine(penX_, penY_, x, y);
        painter_.restore();
    }
    penX_ = x;
    penY_ = y;
}

void TPainterSurface::DrawFocusRect(const TRect& rect) {
    if (rect.IsEmpty())
        return;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setBrush(Qt::NoBrush);
    // The focus outline is always dotted clWindowText, independent of the surface's pen, using the
    // same one-pixel-smaller geometry as Rectangle.
    QPen pen(ToQColor(clWindowText));
    pen.setStyle(Qt::DotLine);
    painter_.setPen(pen);
    painter_.drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
    painter_.restore();
}

void TPainterSurface::GradientFill(const TRect& rect, TColor from, TColor to, bool vertical) {
    if (rect.IsEmpty())
        return;
    // The gradient runs from the left edge to the right edge, or, when vertical, from the top edge
    // to the bottom edge.
    QLinearGradient g(rect.Left, rect.Top, vertical ? rect.Left : rect.Right,
                      vertical ? rect.Bottom : rect.Top);
    g.setColorAt(0, ToQColor(from));
    g.setColorAt(1, ToQColor(to));
    painter_.fillRect(toQRect(rect), g);
}

void TPainterSurface::DrawImageList(const TImageList& images, int index, int x, int y) {
    const QImage img = images.Image(index);
    if (!img.isNull())
        painter_.drawImage(QPoint(x, y), img);
}

void TPainterSurface::DrawImage(int x, int y, const QImage& image) {
    if (!image.isNull())
        painter_.drawImage(QPoint(x, y), image);
}

void TPainterSurface::StretchDrawImage(const TRect& rect, const QImage& image) {
    if (!image.isNull() && !rect.IsEmpty())
        painter_.drawImage(toQRect(rect), image);
}

void TPainterSurface::SetClipRect(const TRect& rect) {
    // Each call saves the painter state and counts one clip level. The new clip is intersected
    // with any existing one, so nested clips only narrow the area. Pair every call with ClearClip.
    painter_.save();
    ++clipDepth_;
    painter_.setClipRect(toQRect(rect), painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void TPainterSurface::ClearClip() {
    // Extra calls beyond the open levels are ignored, so no state this surface did not save is
    // restored.
    if (clipDepth_ == 0)
        return;
    --clipDepth_;
    painter_.restore();
}

void TPainterSurface::DrawControlPart(TControlPart part, const TRect& rect, const TControlState& state) {
    if (rect.IsEmpty())
        return;
    QStyle* style = styleWidget_ ? styleWidget_->style() : QApplication::style();
    QStyleOptionButton opt;
    opt.rect = toQRect(rect);
    // Parts are always drawn enabled. Pressed chooses sunken over raised, and Checked chooses the
    // on or off indicator.
    opt.state = QStyle::State_Enabled;
    if (state.Hot)
        opt.state |= QStyle::State_MouseOver;
    if (state.Pressed)
        opt.state |= QStyle::State_Sunken;
    else
        opt.state |= QStyle::State_Raised;
    opt.state |= state.Checked ? QStyle::State_On : QStyle::State_Off;
    if (state.Flat)
        opt.features |= QStyleOptionButton::Flat;
    if (styleWidget_)
        opt.palette = styleWidget_->palette();
    else
        opt.palette = QApplication::palette();
    switch (part) {
    case TControlPart::cpCheckBox:
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &painter_, styleWidget_);
        break;
    case TControlPart::cpRadioButton:
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &opt, &painter_, styleWidget_);
        break;
    case TControlPart::cpPushButton:
        style->drawControl(QStyle::CE_PushButtonBevel, &opt, &painter_, styleWidget_);
        break;
    // The down arrow is drawn 3 pixels inside each edge of the tool-button panel.
    case TControlPart::cpComboButton: {
        style->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &painter_, styleWidget_);
        QStyleOption arrow(opt);
        arrow.rect = opt.rect.adjusted(3, 3, -3, -3);
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter_, styleWidget_);
        break;
    }
    }
}

int TPainterSurface::PixelsPerInchX() const {
    // Falls back to 96 when the painter has no device.
    return painter_.device() ? painter_.device()->logicalDpiX() : 96;
}

int TPainterSurface::PixelsPerInchY() const {
    return painter_.device() ? painter_.device()->logicalDpiY() : 96;
}

QImage TPainterSurface::FileIcon(const QString& name, bool large) {
    if (name.isEmpty())
        return {};
    QFileIconProvider provider;
    QIcon icon;
    bool isNumber = false;
    // A name that parses as an integer is never looked up as a file. Values 0 to 6 pick a generic
    // icon by position in kinds (0 is Computer, 5 is Folder), and any other number gives a null
    // image.
    const int number = name.toInt(&isNumber);
    if (isNumber) {
        static const QAbstractFileIconProvider::IconType kinds[] = {
            QAbstractFileIconProvider::Computer, QAbstractFileIconProvider::Desktop,
            QAbstractFileIconProvider::Trashcan, QAbstractFileIconProvider::Network,
            QAbstractFileIconProvider::Drive,    QAbstractFileIconProvider::Folder,
            QAbstractFileIconProvider::File};
        if (number < 0 || number >= int(std::size(kinds)))
            return {};
        icon = provider.icon(kinds[number]);
    } else {
        icon = provider.icon(QFileInfo(name));
    }
    const int side = large ? 32 : 16;
    return icon.pixmap(side, side).toImage();
}
