#pragma once

#include "platform/TColor.h"
#include "platform/TRect.h"

#include <QString>

class IDrawSurface;
class TImageList;
class THTMLPictureCache;
class TPictureContainer;

// Dialect switches of the one markup engine. The builder's tree uses the defaults; the HTML list box
// uses ListBox().
struct MarkupOptions {
    bool Controls = true;            // "<CONTROL ...>" embeds edit boxes, check boxes and buttons
    bool BodyCornerPictures = false; // the body tag knows BGTOPLEFT and BGTOPRIGHT
    bool PictureWrap = false;        // a picture tag with WRAP gives the line back its text height

    static MarkupOptions Tree() { return {}; }
    static MarkupOptions ListBox() { return {false, true, true}; }
};

// Inputs of one RenderMarkup call.
struct MarkupRenderRequest {
    IDrawSurface* Surface = nullptr; // its font on entry is the base font
    QString Text;
    TRect Bounds;
    const TImageList* Images = nullptr; // "idx:" pictures
    int PointX = -1;                    // point to hit-test
    int PointY = -1;
    int FocusIndex = -1;  // drawing: 0-based focused anchor; with ReportFocusRect: 1-based anchor number
    int HoverNumber = -1; // 1-based anchor under the mouse
    int ShadowOffset = 0;
    bool CheckOnly = false;   // the second pass of each line measures and hit-tests instead of drawing
    bool MeasureOnly = false; // only the measuring pass runs
    bool PrintMode = false;   // pictures stretched by ScaleFactor
    bool Selected = false;    // colours in the markup are ignored
    bool BlinkVisible = true;
    bool HoverMode = false; // only anchor HoverNumber gets the hover colours
    bool WordWrap = true;   // off: one line per line break, cut with an ellipsis
    bool ButtonDown = false;
    bool ReportFocusRect = false; // anchor FocusIndex reports its rectangle as if under the point
    double ScaleFactor = 1.0;
    TColor AnchorColor = clBlue;
    TColor HoverColor = clNone;
    TColor HoverFontColor = clNone;
    TColor ShadowColor = clGray;
    THTMLPictureCache* PictureCache = nullptr;
    const TPictureContainer* PictureContainer = nullptr;
    int LineSpacing = 0;
    MarkupOptions Options;
};

// Outputs of one RenderMarkup call.
struct MarkupRenderResult {
    bool Hit = false;
    QString AnchorTarget; // not cleared by the call: pass it empty; "ctrl" for a control
    QString FocusTarget;
    int Width = 0;
    int Height = 0;
    int AnchorCount = 0;
    int AnchorUnderPoint = -1;
    // The anchor's part on the line where it ends. Left is counted from the line's left edge when
    // the anchor began on that line; top, right and bottom are surface coordinates. Not cleared.
    TRect AnchorRect;
    TRect ControlRect;
    QString ControlId;
    QString ControlValue;
    QString ControlType;
};

// Lays the markup out in Bounds, draws it (or only measures and hit-tests it) and returns Hit.
// Leaves the surface's font, pen and brush as they were on entry. Never throws for any markup.
bool RenderMarkup(const MarkupRenderRequest& request, MarkupRenderResult& result);
