/*
 * Lays out mini-HTML markup on a draw surface line by line, draws it, and reports the widest line,
 * the total height and what lies under a given point (anchor, picture or control). Run prepares
 * the text and then, for each line, calls lineRoutine twice. The first pass measures over the rest
 * of the text to find where the line ends and how wide and tall it is. Unless MeasureOnly is set,
 * a second pass runs over just that line's slice, placed by alignment and indent, and draws it
 * unless CheckOnly is set. Each pass keeps its own PassState so styles carry over between lines,
 * while the anchor, list and picture counters are rewound before the second pass. textRun,
 * openTag, closeTag and the tag helpers share LineCtx and the engine fields, and the surface's
 * font, pen and brush are restored at the end.
 */
#include "markup/RenderMarkup.h"

#include "markup/MarkupText.h"
#include "markup/THTMLPictureCache.h"
#include "markup/TPictureContainer.h"
#include "platform/gui/DrawSurface.h"
#include "platform/gui/TImageList.h"

#include <QBrush>
#include <QPainter>
#include <algorithm>

namespace {

// Set by a P tag's ALIGN and kept for all later lines until another P tag changes it; a closing P
// does not reset it.
enum class TAlign { Left, Right, Center };

// State that each of the two passes keeps for itself from line to line, so that a style opened on one
// line continues on the next in both passes.
struct PassState {
    // Surface font at the end of this pass's last line; Run puts it back on the surface before the
    // same pass runs on the next line.
    TFontState font;
    bool inAnchor = false;
    // Text between the first two double quotes of the last opening A tag, whatever attribute they
    // belong to; empty when the tag has no quoted value.
    QString target;
    // Offset of the anchor's start from the line's left edge, and the top of the line where the
    // anchor opened, both used by the closing A tag.
    int anchorStartX = 0;
    int anchorStartTop = 0;
    int anchorLine = -1; // serial of the line where the current anchor began
    // Set when the point fell on this anchor's text; the closing A tag then reports the anchor's
    // rectangle and number.
    bool anchorMarked = false;
    // Between Z and /Z: text runs still raise the line height but take no width and are not drawn.
    bool hidden = false;
    bool shadow = false;
    bool errorUnderline = false;
    // Font orientation before the last R tag, restored by /R; there is one slot, so R tags do not
    // nest.
    int savedOrientation = 0;
};

// What the line routine found on one line.
struct LineCtx {
    // Line rectangle: the running area in the measure pass, the aligned and indented one in the
    // drawing pass.
    TRect L;
    // Part of the line still free; its Left moves right as text, bullets, controls and pictures
    // take room.
    TRect W;
    // Width used so far, relative to L.Left.
    int x = 0;
    // Bottom that text sits on: L.Bottom minus the subscript extra.
    int B = 0;
    // Width of a trailing space on the last run kept; lineRoutine takes it off x at the end of the
    // line.
    int trailing = 0;
    bool drawing = false;
    // Set by BR, HR, /P, or under word wrap by a word that does not fit; the loop then stops
    // taking text.
    bool lineEnded = false;
    // Set when a control or picture does not fit, or by a second LI on the line; the tag is then
    // left in the text so it opens the next line.
    bool overflow = false;
    bool listItemSeen = false;
    // What the point hit on this line; Run turns these into rs_.Hit.
    bool onAnchorText = false;
    bool onPicture = false;
    bool onControl = false;
};

// A QString view of a tag: upper-cased for attribute search, and the original where values keep
// their letter case (the two have the same length except for rare letters that grow when
// upper-cased, in which case the upper-cased text serves for both).
struct TagText {
    QString upper;
    QString original;
    // Upper-casing can lengthen some letters; in that case positions in the two strings would
    // differ, so the upper-cased text stands in for both.
    TagText(QStringView tag) : upper(tag.toString().toUpper()), original(tag.toString()) {
        if (upper.size() != original.size())
            original = upper;
    }
    // Searches the upper-cased tag and, with keepCase, takes the same span from the original.
    // Example: for <IMG SRC="Pic.png">, value("SRC", true) gives "Pic.png", and value("SRC") gives
    // "PIC.PNG".
    QString value(const char* name, bool keepCase = false, bool* found = nullptr) const {
        QString v;
        qsizetype at = -1;
        const bool ok = FindMarkupAttribute(upper, QLatin1String(name), &v, &at);
        if (found)
            *found = ok;
        if (ok && keepCase)
            v = original.mid(at, v.size());
        return v;
    }
    // Presence only; the value is not read.
    bool has(const char* name) const { return FindMarkupAttribute(upper, QLatin1String(name), nullptr); }
};

// Sizes and positions from markup are held to what a screen can show, so that arithmetic on them
// cannot overflow.
int pixels(int value) {
    // Example: WIDTH="100000" becomes 32767, so sums such as x + width stay within int.
    return std::clamp(value, -32768, 32767);
}

TColor markupColor(const QString& value) {
    // "#FF0000" goes to ColorFromHex; anything else, such as the upper-cased "CLRED" that
    // TagText::value returns, goes to ColorFromName, which ignores case.
    return value.startsWith(QLatin1Char('#')) ? ColorFromHex(value) : ColorFromName(value);
}

// One instance per RenderMarkup call, holding the request, the result, the surface and all layout
// state for that call.
class MarkupEngine {
public:
    // Dereferences rq.Surface; RenderMarkup returns before this when the surface is null.
    MarkupEngine(const MarkupRenderRequest& rq, MarkupRenderResult& rs) : rq_(rq), rs_(rs), s_(*rq.Surface) {}

    bool Run();

private:
    // Lays out one line starting at p. On return, p is where the next line starts, and consumedEnd
    // is the end of the text actually placed on this line.
    void lineRoutine(QStringView src, qsizetype& p, qsizetype& consumedEnd, LineCtx& c, PassState& ps);
    qsizetype findTag(QStringView src, qsizetype from);
    // The last search for "<": lines of a long text without tags must not each scan to its end.
    const QChar* tagSrc_ = nullptr;
    // tagFrom_ is where the cached search began; tagAt_ is the "<" it found, or -1 when none
    // follows.
    qsizetype tagSrcSize_ = -1;
    qsizetype tagFrom_ = -1;
    qsizetype tagAt_ = -1;
    void textRun(QStringView src, qsizetype& p, qsizetype& consumedEnd, qsizetype runEnd, LineCtx& c,
                 PassState& ps);
    void openTag(QStringView tag, LineCtx& c, PassState& ps);
    void closeTag(QStringView tag, LineCtx& c, PassState& ps);
    void control(const TagText& t, LineCtx& c);
    void picture(const TagText& t, LineCtx& c, PassState& ps);
    void body(const TagText& t, LineCtx& c);
    void paragraph(const TagText& t, LineCtx& c);
    void place(int width, int height, LineCtx& c);
    // Resolves a picture name to a container or cache picture, or null.
    THTMLPicture* findPicture(const QString& source) const;
    void drawPictureAt(const QString& name, int corner); // 0 tiled, 1 top-left, 2 top-right

    // Reads, modifies and writes back the surface font, so a tag changes one property and keeps
    // the rest.
    template <class F> void modifyFont(F&& f) {
        TFontState font = s_.Font();
        f(font);
        s_.SetFont(font);
    }
    // Height of one text line in the current font; it is the starting line height, the base height
    // of controls and the band used for hit tests and focus frames.
    int gh() { return s_.TextHeight(QStringLiteral("gh")); }

    const MarkupRenderRequest& rq_;
    MarkupRenderResult& rs_;
    IDrawSurface& s_;

    // Font at entry; closing tags restore colour, name and size from it, and Run restores it at
    // the end.
    TFontState base_;
    // Brush at entry: restored at the end, used as the text colour of BL when BlinkVisible is
    // false, and used to back multi-frame pictures.
    TColor entryBrush_ = clNone;
    unsigned format_ = 0;

    // paragraph state
    TAlign align_ = TAlign::Left;
    // Pixels from a P tag's INDENT, added to the left of every following line after alignment.
    int indent_ = 0;
    // While set during drawing, each new line is first filled with the current brush, unless that
    // brush is clNone.
    bool paraBg_ = false;
    TColor paraSavedBrush_ = clNone;

    // UL nesting depth: each UL adds one level, and /UL removes one while it is at least 1; LI
    // indents by 12 pixels per level.
    int listLevel_ = 0;
    // Count of A tags opened so far, so inside an anchor it is that anchor's 1-based number.
    // Opening compares it with FocusIndex before counting, and HoverNumber after counting.
    int anchorCount_ = 0;
    int pictureCount_ = 0;
    // Number of the picture found under the point in the measure pass; in the drawing pass of the
    // same line that picture shows its ALT source. Example: with the point over the second IMG,
    // this becomes 2, and after the rewind the second IMG draws ALT.
    int pictureUnderPoint_ = -1;
    // Incremented once per line by Run, so closeTag can tell whether an anchor began on the
    // current line.
    int lineSerial_ = 0;

    // colours saved by tags, restored by their closing tags
    TColor hiSavedFont_ = clNone;
    TColor hiSavedBrush_ = clNone;
    bool hiSaved_ = false;
    TColor fontSavedBrush_ = clNone;
    TColor hoverSavedBrush_ = clNone;
    bool hoverBrushSaved_ = false;
    bool hoverApplied_ = false;

    // line measures
    int lineHeight_ = 0;
    // A quarter of the tallest subscript or superscript run on the line; both are added to the
    // line's height and shift text down or up.
    int subExtra_ = 0;
    int supExtra_ = 0;
    // How far text is raised above the line bottom after a picture with ALIGN TOP or MIDDLE.
    int textOffset_ = 0;
    // Cleared at the start of every line, so SUB and SUP do not carry over to the next line.
    bool sub_ = false;
    bool sup_ = false;

    // frame of the focused anchor as it grows
    bool focusOpen_ = false;
    TRect focusFrame_;
};

// A name without ":" is looked up in the picture container. One with "://" is fetched from the
// cache. Any other name with a colon, such as "C:\a.png", gives null, as does an empty name or a
// missing container or cache.
THTMLPicture* MarkupEngine::findPicture(const QString& source) const {
    if (source.isEmpty())
        return nullptr;
    if (!source.contains(QLatin1Char(':')))
        return rq_.PictureContainer ? rq_.PictureContainer->FindPicture(source) : nullptr;
    if (source.contains(QLatin1String("://")))
        return rq_.PictureCache ? rq_.PictureCache->GetPicture(source) : nullptr;
    return nullptr;
}

void MarkupEngine::drawPictureAt(const QString& name, int corner) {
    THTMLPicture* pic = findPicture(name);
    if (!pic || pic->Empty() || pic->Width() <= 0 || pic->Height() <= 0)
        return;
    const TRect& b = rq_.Bounds;
    if (b.IsEmpty())
        return;
    // Clip to the bounds so a tile or a corner picture cannot paint outside them.
    s_.SetClipRect(b);
    if (corner == 0) {
        // Tiled once into an image of the area instead of one draw per tile.
        const int w = std::min(b.Width(), 4096);
        const int h = std::min(b.Height(), 4096);
        QImage tiled(w, h, QImage::Format_ARGB32_Premultiplied);
        tiled.fill(Qt::transparent);
        {
            QPainter p(&tiled);
            // An image brush repeats from the image origin, so the tiles start at the bounds'
            // top-left corner.
            p.fillRect(QRect(0, 0, w, h), QBrush(pic->Image()));
        }
        s_.DrawImage(b.Left, b.Top, tiled);
    } else {
        // Corner 2 places the picture so its right edge meets the bounds' right edge.
        const int left = corner == 1 ? b.Left : b.Right - pic->Width();
        pic->Draw(s_, {left, b.Top, left + pic->Width(), b.Top + pic->Height()});
    }
    s_.ClearClip();
}

// Reserves width for a control or picture. It refuses only an object that does not fit but is
// narrower than the line, so one wider than the whole line is still placed instead of moving to a
// new line forever. Example: line width 200 and x 150: width 80 overflows, width 250 is placed.
void MarkupEngine::place(int width, int height, LineCtx& c) {
    if (c.x + width > c.L.Width() && width < c.L.Width()) {
        c.overflow = true;
        return;
    }
    c.x += width;
    c.W.Left += width;
    lineHeight_ = std::max(lineHeight_, height);
}

// Handles the text from p to runEnd. It decodes the three entities left by prepareText, updates
// the line height (hidden text too), then advances x and hit-tests in the measure pass, or draws
// in the drawing pass. Finally it decides whether the run stays on this line.
void MarkupEngine::textRun(QStringView src, qsizetype& p, qsizetype& consumedEnd, qsizetype runEnd,
                           LineCtx& c, PassState& ps) {
    const QStringView raw = src.mid(p, runEnd - p);
    QString run = raw.toString();
    if (run.contains(QLatin1Char('&'))) {
        run.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        run.replace(QLatin1String("&lt;"), QLatin1String("<"));
        run.replace(QLatin1String("&gt;"), QLatin1String(">"));
    }
    // True when entities were decoded; the trailing-space width is then left as it was.
    const bool shortened = run.size() != raw.size();
    const int h = s_.TextHeight(run);
    if (sub_)
        subExtra_ = std::max(subExtra_, h / 4);
    if (sup_)
        supExtra_ = std::max(supExtra_, h / 4);
    lineHeight_ = std::max(lineHeight_, h);
    if (ps.hidden) {
        p = runEnd;
        consumedEnd = p;
        return;
    }
    const int w = s_.TextWidth(run);
    if (!c.drawing) {
        c.x += w;
        // Point x relative to the line; the test checks only that the point lies below the line's
        // top, and Run applies the vertical band later.
        const int px = rq_.PointX - c.L.Left;
        if (ps.inAnchor && c.x - w <= px && px <= c.x && c.L.Top < rq_.PointY) {
            rs_.AnchorTarget = ps.target;
            ps.anchorMarked = true;
            c.onAnchorText = true;
        }
    } else {
        // Text is raised by textOffset_, raised further for superscript, and lowered for
        // subscript.
        int dy = -textOffset_;
        if (sup_)
            dy -= supExtra_;
        if (sub_)
            dy += subExtra_;
        const TRect tr = TRect{c.W.Left, c.W.Top, c.W.Right, c.B}.Translated(0, dy);
        if (ps.shadow) {
            const TColor color = s_.Font().Color;
            s_.SetFontColor(rq_.ShadowColor);
            // The shadow is drawn first, offset right and down, so the text covers it.
            s_.DrawText(tr.Translated(rq_.ShadowOffset, rq_.ShadowOffset), run, format_);
            s_.SetFontColor(color);
        }
        // W.Left moves to the right edge of what was actually drawn, so the next run follows it.
        const TRect extent = s_.DrawText(tr, run, format_);
        // FocusTarget becomes the target of the anchor numbered FocusIndex + 1, the one whose
        // opening matched FocusIndex.
        if (ps.inAnchor && anchorCount_ == rq_.FocusIndex + 1)
            rs_.FocusTarget = ps.target;
        if (ps.errorUnderline) {
            const TColor pen = s_.PenColor();
            const int penWidth = s_.PenWidth();
            s_.SetPen(clRed, 1);
            // Zigzag of 2-pixel steps between B+1 and B-1, starting on an even x, with x that is a
            // multiple of 4 at B+1, so adjacent runs join. Example: Left 7 gives ex 6, at B-1,
            // then 8 at B+1. The double modulo keeps negative x right.
            int ex = extent.Left - (((extent.Left % 2) + 2) % 2);
            int y = (((ex % 4) + 4) % 4 == 0) ? c.B + 1 : c.B - 1;
            s_.MoveTo(ex, y);
            while (ex < extent.Right) {
                ex += 2;
                y = y == c.B + 1 ? c.B - 1 : c.B + 1;
                s_.LineTo(ex, y);
            }
            s_.SetPen(pen, penWidth);
        }
        c.W.Left = extent.Right;
    }
    const bool fits = c.x < c.L.Width() || (rq_.WordWrap && w >= c.L.Width());
    // Without wrap the run is always kept; the end-ellipsis flag set in Run shortens what
    // overruns.
    if (fits || !rq_.WordWrap) {
        p = runEnd;
        consumedEnd = p;
        // The width without a trailing space counts only runs that stay on this line.
        if (!shortened)
            c.trailing = run.endsWith(QLatin1Char(' ')) ? s_.TextWidth(QStringLiteral(" ")) : 0;
        if (!fits && !c.drawing)
            p = src.size(); // cut here; the ellipsis shows the rest is missing
    }
    // The run ends the line and gives its width back; p stays at its start, so the word begins the
    // next line.
    if (!fits && rq_.WordWrap) {
        c.lineEnded = true;
        c.x -= w;
    }
}

// Returns the next "<" at or after from. The cached answer is reused while the buffer is the same,
// from has not moved back, and the found "<" is not behind from. Example: "<" at 50: calls from
// 10, 20 and 50 reuse it, and from 51 searches again. A cached -1 means no tag remains and is
// reused.
qsizetype MarkupEngine::findTag(QStringView src, qsizetype from) {
    if (src.data() != tagSrc_ || src.size() != tagSrcSize_ || from < tagFrom_ ||
        (tagAt_ >= 0 && tagAt_ < from)) {
        tagSrc_ = src.data();
        tagSrcSize_ = src.size();
        tagFrom_ = from;
        tagAt_ = src.indexOf(QLatin1Char('<'), from);
    }
    return tagAt_;
}

void MarkupEngine::lineRoutine(QStringView src, qsizetype& p, qsizetype& consumedEnd, LineCtx& c,
                               PassState& ps) {
    c.W = c.L;
    // Subscript extra from the measure pass raises the bottom text sits on.
    c.B = c.L.Bottom - subExtra_;
    sub_ = sup_ = false;
    // A focused anchor that spans lines continues its frame from the top of each new line.
    if (c.drawing && focusOpen_)
        focusFrame_.Top = c.L.Top;
    // Repaints the paragraph background for each new line, with the height the measure pass found,
    // including LineSpacing.
    if (c.drawing && paraBg_ && s_.BrushColor() != clNone) {
        const TColor pen = s_.PenColor();
        s_.SetPen(s_.BrushColor());
        s_.Rectangle({rq_.Bounds.Left, c.L.Top, rq_.Bounds.Right, c.L.Top + lineHeight_});
        s_.SetPen(pen);
    }
    // -2 means not yet searched; -1 means no "<" remains. A search is repeated only when the known
    // tag lies behind p.
    qsizetype nextTag = -2;
    while (p < src.size() && !c.lineEnded && !c.overflow) {
        if (nextTag != -1 && nextTag < p) {
            nextTag = findTag(src, p);
        }
        qsizetype runEnd = nextTag < 0 ? src.size() : nextTag;
        // Under word wrap a run ends after its first space, so each word and its space can move to
        // the next line alone. Example: "ab cd<B>" from p gives the run "ab ".
        if (rq_.WordWrap) {
            const qsizetype sp = src.mid(p, runEnd - p).indexOf(QLatin1Char(' '));
            if (sp >= 0)
                runEnd = p + sp + 1;
        }
        if (runEnd > p)
            textRun(src, p, consumedEnd, runEnd, c, ps);
        if (p < src.size() && src[p] == QLatin1Char('<')) {
            const qsizetype remaining = src.size() - p;
            // A "<" with at most two characters left, such as "<B" at the end, is dropped with
            // them.
            if (remaining <= 2) {
                p = src.size();
            } else if (!c.lineEnded) {
                const qsizetype gt = src.indexOf(QLatin1Char('>'), p);
                // Without ">" the tag runs to the end of the text.
                const QStringView tag = gt < 0 ? src.mid(p) : src.mid(p, gt - p + 1);
                // "</" is a closing tag only with more than three characters left; otherwise it
                // goes to openTag.
                if (src[p + 1] == QLatin1Char('/') && remaining > 3)
                    closeTag(tag, c, ps);
                else
                    openTag(tag, c, ps);
                // On overflow p stays on the "<", so the tag is read again at the start of the
                // next line.
                if (!c.overflow) {
                    p = gt < 0 ? src.size() : gt + 1;
                    consumedEnd = p;
                }
            }
        }
    }
    // Takes off the trailing space's width; Width then holds the widest line seen by either pass.
    c.x -= c.trailing;
    rs_.Width = std::max(rs_.Width, c.x);
    // The focused anchor is still open at the end of the line: its part on this line is framed,
    // and the frame on the next line starts at that line's left edge.
    if (c.drawing && focusOpen_ && ps.inAnchor && anchorCount_ == rq_.FocusIndex + 1) {
        focusFrame_.Right = c.W.Left;
        focusFrame_.Bottom = c.B;
        s_.DrawFocusRect(focusFrame_.Inflated(1, 1));
        focusFrame_.Left = c.L.Left + 1;
    }
}

// Dispatches on the letter after "<" and, for some tags, the one after it, case ignored. Each tag
// changes the surface font, colours, engine fields or the line context. Tags whose first letter
// has no case, and anything after the letters tested, are not checked.
void MarkupEngine::openTag(QStringView tag, LineCtx& c, PassState& ps) {
    const QChar c1 = tag.size() > 1 ? tag[1].toUpper() : QChar();
    const QChar c2 = tag.size() > 2 ? tag[2].toUpper() : QChar();
    switch (c1.unicode()) {
    case 'A': {
        // The focus frame starts at the anchor whose 0-based index is FocusIndex, zero width at
        // the current position.
        if (c.drawing && anchorCount_ == rq_.FocusIndex) {
            focusOpen_ = true;
            focusFrame_ = {c.W.Left, c.W.Top, c.W.Left, c.W.Top};
        }
        modifyFont([](TFontState& f) { f.Underline = true; });
        ++anchorCount_;
        hoverApplied_ = false;
        // Without HoverMode, hover colours go to every anchor while drawing; with it, only to the
        // anchor numbered HoverNumber.
        if (c.drawing && (!rq_.HoverMode || rq_.HoverNumber == anchorCount_)) {
            hoverApplied_ = true;
            hoverBrushSaved_ = false;
            if (rq_.HoverColor != clNone) {
                hoverSavedBrush_ = s_.BrushColor();
                hoverBrushSaved_ = true;
                s_.SetBrushColor(rq_.HoverColor);
            }
            if (rq_.HoverFontColor != clNone)
                s_.SetFontColor(rq_.HoverFontColor);
        }
        const bool hoverFont =
            rq_.HoverFontColor != clNone && rq_.HoverMode && rq_.HoverNumber == anchorCount_;
        // AnchorColor applies unless Selected is set or this anchor shows the hover font colour.
        if (!rq_.Selected && !hoverFont)
            s_.SetFontColor(rq_.AnchorColor);
        ps.target.clear();
        const qsizetype q1 = tag.indexOf(QLatin1Char('"'));
        if (q1 >= 0) {
            const qsizetype q2 = tag.indexOf(QLatin1Char('"'), q1 + 1);
            if (q2 >= 0)
                ps.target = tag.mid(q1 + 1, q2 - q1 - 1).toString();
        }
        ps.inAnchor = true;
        // Start position and line are recorded so closeTag can report the anchor's rectangle.
        ps.anchorStartX = c.x;
        ps.anchorStartTop = c.L.Top;
        ps.anchorLine = lineSerial_;
        ps.anchorMarked = false;
        break;
    }
    case 'B':
        // "<B>" bold, "<BR" line end, "<BL" text drawn in the entry brush colour while
        // BlinkVisible is false, "<BO" body.
        if (c2 == QLatin1Char('>')) {
            modifyFont([](TFontState& f) { f.Bold = true; });
        } else if (c2 == QLatin1Char('R')) {
            c.lineEnded = true;
        } else if (c2 == QLatin1Char('L')) {
            if (!rq_.BlinkVisible)
                s_.SetFontColor(entryBrush_);
        } else if (c2 == QLatin1Char('O')) {
            body(TagText(tag), c);
        }
        break;
    case 'C':
        // Controls take room and are drawn only when Options.Controls is set; otherwise the tag is
        // ignored.
        if (rq_.Options.Controls)
            control(TagText(tag), c);
        break;
    case 'E':
        // Set only while drawing; the measure pass never marks text.
        if (c.drawing)
            ps.errorUnderline = true;
        break;
    case 'F': {
        const TagText t(tag);
        bool found = false;
        // FACE keeps its letter case; an empty FACE leaves the font name.
        const QString face = t.value("FACE", true, &found);
        if (found && !face.isEmpty())
            modifyFont([&face](TFontState& f) { f.Name = face; });
        const QString color = t.value("COLOR");
        // Selected text keeps its colours, so COLOR and BGCOLOR are skipped.
        if (!rq_.Selected && !color.isEmpty())
            s_.SetFontColor(markupColor(color));
        const QString bg = t.value("BGCOLOR");
        if (c.drawing && !rq_.Selected && !bg.isEmpty()) {
            // The brush before BGCOLOR is saved for /FONT; one slot, so nested FONT tags restore
            // only the last one.
            fontSavedBrush_ = s_.BrushColor();
            s_.SetBrushColor(markupColor(bg));
        }
        qsizetype at = -1;
        // SIZE 1 to 5 maps to 8, 10, 12, 14, 16; any other positive number is the size itself,
        // capped at 1000. Example: "3" gives 12, "20" gives 20, "0" changes nothing.
        if (FindMarkupAttribute(t.upper, QLatin1String("SIZE"), nullptr, &at)) {
            static const int sizes[] = {8, 10, 12, 14, 16};
            int size = std::min(ReadMarkupNumber(t.upper, at), 1000);
            if (size >= 1 && size <= 5)
                size = sizes[size - 1];
            // A size that is not a positive number leaves the font as it is.
            if (size >= 1)
                modifyFont([size](TFontState& f) { f.Size = size; });
        }
        break;
    }
    case 'H':
        if (c2 == QLatin1Char('I')) {
            // One saved slot; a second HI before /HI overwrites the colours saved by the first.
            if (c.drawing) {
                hiSavedFont_ = s_.Font().Color;
                hiSavedBrush_ = s_.BrushColor();
                hiSaved_ = true;
                s_.SetBrushColor(clHighlight);
                s_.SetFontColor(clHighlightText);
            }
        } else if (c2 == QLatin1Char('R')) {
            c.lineEnded = true;
            if (c.drawing) {
                const TColor pen = s_.PenColor();
                const int width = s_.PenWidth();
                s_.SetPen(clBlack, 1);
                // The rule runs across the whole line one pixel below the text bottom.
                s_.MoveTo(c.L.Left, c.B + 1);
                s_.LineTo(c.L.Right, c.B + 1);
                s_.SetPen(pen, width);
            }
        }
        break;
    case 'I':
        if (c2 == QLatin1Char('>')) {
            modifyFont([](TFontState& f) { f.Italic = true; });
        } else if (c2 == QLatin1Char('N')) {
            // Moves x forward to X pixels, never back. Example: x 30, X="50" gives x 50 and W.Left
            // at Bounds.Left + 50; with x 60 nothing changes. An invalid number is ignored.
            const TagText t(tag);
            bool found = false;
            const QString v = t.value("X", false, &found);
            bool valid = false;
            const int n = pixels(ReadMarkupNumber(v, 0, &valid));
            if (found && valid && c.x < n) {
                c.x = n;
                c.W.Left = rq_.Bounds.Left + n;
            }
        } else if (c2 == QLatin1Char('M')) {
            picture(TagText(tag), c, ps);
        }
        break;
    case 'L': {
        // One LI per line: a second one overflows and starts the next line.
        if (c.listItemSeen) {
            c.overflow = true;
            break;
        }
        c.listItemSeen = true;
        // Indents by 12 pixels per list level and draws the bullet 12 pixels left of the text.
        // Example: level 2 adds 24 to x, the bullet at W.Left + 12 and text from W.Left + 24.
        c.x += listLevel_ * 12;
        c.W.Left += listLevel_ * 12 - 12;
        if (c.drawing) {
            const TFontState font = s_.Font();
            modifyFont([](TFontState& f) { f.Name = QStringLiteral("Symbol"); });
            // Symbol's bullet glyph on odd levels, a circle on even ones.
            const QString bullet = (listLevel_ % 2) ? QString(QChar(0x2022)) : QStringLiteral("o");
            s_.DrawText({c.W.Left, c.W.Top, c.W.Right, c.B}, bullet, format_);
            s_.SetFont(font);
        }
        c.W.Left += 12;
        break;
    }
    case 'P':
        paragraph(TagText(tag), c);
        break;
    case 'R': {
        const TagText t(tag);
        // A degrees become tenths of a degree, held to ±3600. Example: A="90" gives 900; clamping
        // in 64 bits keeps large values from overflowing.
        const int angle = ReadMarkupNumber(t.value("A"));
        ps.savedOrientation = s_.Font().Orientation;
        modifyFont([angle](TFontState& f) {
            f.Orientation = int(std::clamp<qint64>(qint64(angle) * 10, -3600, 3600));
        });
        break;
    }
    case 'S':
        // "<S>" strikes out, "<SH" shadow, "<SUB>" and "<SUP>" raise or lower text until /SUB,
        // /SUP or the end of the line.
        if (c2 == QLatin1Char('>')) {
            modifyFont([](TFontState& f) { f.StrikeOut = true; });
        } else if (c2 == QLatin1Char('H')) {
            ps.shadow = true;
        } else if (tag.startsWith(QLatin1String("<SUB>"), Qt::CaseInsensitive)) {
            sub_ = true;
        } else if (tag.startsWith(QLatin1String("<SUP>"), Qt::CaseInsensitive)) {
            sup_ = true;
        }
        break;
    case 'U':
        // "<U>" underlines; any other U tag, such as UL, opens a list level.
        if (c2 == QLatin1Char('>'))
            modifyFont([](TFontState& f) { f.Underline = true; });
        else
            ++listLevel_;
        break;
    case 'Z':
        ps.hidden = true;
        break;
    default:
        break;
    }
}

// Dispatches on the letter after "</" and, for some tags, the next one, case ignored, undoing what
// openTag set.
void MarkupEngine::closeTag(QStringView tag, LineCtx& c, PassState& ps) {
    const QChar c2 = tag.size() > 2 ? tag[2].toUpper() : QChar();
    const QChar c3 = tag.size() > 3 ? tag[3].toUpper() : QChar();
    switch (c2.unicode()) {
    case 'A': {
        modifyFont([](TFontState& f) { f.Underline = false; });
        if (c.drawing && hoverApplied_) {
            if (hoverBrushSaved_)
                s_.SetBrushColor(hoverSavedBrush_);
            // The hover font colour is set again here, then replaced by the base colour below
            // unless Selected.
            if (rq_.HoverFontColor != clNone)
                s_.SetFontColor(rq_.HoverFontColor);
            hoverApplied_ = hoverBrushSaved_ = false;
        }
        if (!rq_.Selected)
            s_.SetFontColor(base_.Color);
        const bool wasInAnchor = ps.inAnchor;
        ps.inAnchor = false;
        // Reports the rectangle and number when the point was on this anchor's text, or when
        // ReportFocusRect is set and anchorCount_ equals FocusIndex.
        if ((wasInAnchor && ps.anchorMarked) || (rq_.ReportFocusRect && anchorCount_ == rq_.FocusIndex)) {
            // If the anchor began on this line, the rectangle starts where it opened; otherwise it
            // starts at this line's left edge and top.
            if (ps.anchorLine == lineSerial_)
                rs_.AnchorRect = {ps.anchorStartX, ps.anchorStartTop, c.L.Left + c.x, c.B};
            else
                rs_.AnchorRect = {c.L.Left, c.L.Top, c.L.Left + c.x, c.B};
            rs_.AnchorUnderPoint = anchorCount_;
        }
        ps.anchorMarked = false;
        // Closing the focused anchor frames its last part in gray, one text line tall above the
        // raised bottom, with pen and brush restored afterwards.
        if (c.drawing && focusOpen_ && anchorCount_ == rq_.FocusIndex + 1) {
            focusOpen_ = false;
            focusFrame_.Right = c.W.Left;
            focusFrame_.Bottom = c.B - textOffset_;
            focusFrame_.Top = focusFrame_.Bottom - gh();
            const TColor pen = s_.PenColor();
            const int width = s_.PenWidth();
            const TColor brush = s_.BrushColor();
            s_.SetPen(clGray, 1);
            s_.SetBrushColor(clNone);
            s_.Rectangle(focusFrame_.Inflated(1, 0));
            s_.SetPen(pen, width);
            s_.SetBrushColor(brush);
        }
        break;
    }
    case 'B':
        // "</B>" ends bold; any other /B tag, such as /BL, restores the base text colour.
        if (c3 == QLatin1Char('>'))
            modifyFont([](TFontState& f) { f.Bold = false; });
        else
            s_.SetFontColor(base_.Color);
        break;
    case 'E':
        if (c.drawing)
            ps.errorUnderline = false;
        break;
    case 'F':
        // Only name and size go back to the base font; bold, italic and the rest are left.
        modifyFont([this](TFontState& f) {
            f.Name = base_.Name;
            f.Size = base_.Size;
        });
        if (c.drawing && !rq_.Selected) {
            s_.SetFontColor(base_.Color);
            s_.SetBrushColor(fontSavedBrush_);
        }
        break;
    case 'H':
        // Restores only when HI saved colours in the drawing pass; /HR also lands here.
        if (c.drawing && hiSaved_) {
            s_.SetFontColor(hiSavedFont_);
            s_.SetBrushColor(hiSavedBrush_);
            hiSaved_ = false;
        }
        break;
    case 'I':
        modifyFont([](TFontState& f) { f.Italic = false; });
        break;
    case 'P':
        // Ends the line and, while drawing, restores the saved brush and stops the per-line
        // background; alignment and indent stay.
        c.lineEnded = true;
        if (c.drawing) {
            s_.SetBrushColor(paraSavedBrush_);
            paraBg_ = false;
        }
        break;
    case 'R':
        modifyFont([&ps](TFontState& f) { f.Orientation = ps.savedOrientation; });
        break;
    case 'S':
        // "/SU…" clears both SUB and SUP, "/SH" ends shadow, any other /S ends strike-out.
        if (c3 == QLatin1Char('U'))
            sub_ = sup_ = false;
        else if (c3 == QLatin1Char('H'))
            ps.shadow = false;
        else
            modifyFont([](TFontState& f) { f.StrikeOut = false; });
        break;
    case 'U':
        // "</U>", or /UL with no open level, removes the underline; otherwise one list level
        // closes.
        if (c3 == QLatin1Char('>') || listLevel_ < 1)
            modifyFont([](TFontState& f) { f.Underline = false; });
        else
            --listLevel_;
        break;
    case 'Z':
        ps.hidden = false;
        break;
    default:
        break;
    }
}

// Only the drawing pass paints. BACKGROUND is tiled over the bounds, and BGTOPLEFT and BGTOPRIGHT
// go in the corners when allowed.
void MarkupEngine::body(const TagText& t, LineCtx& c) {
    if (!c.drawing)
        return;
    bool found = false;
    const QString background = t.value("BACKGROUND", true, &found);
    if (found)
        drawPictureAt(background, 0);
    const QString bg = t.value("BGCOLOR");
    // BGCOLOR is upper-cased, so "clYellow" is checked as "CLYELLOW". A "#" anywhere selects hex
    // from that "#" on. The brush stays set, and is saved for /FONT too, so a FONT background
    // returns to the body colour.
    if (bg.contains(QLatin1String("CL")) || bg.contains(QLatin1Char('#'))) {
        const TColor color = bg.contains(QLatin1Char('#'))
                                 ? ColorFromHex(bg.mid(bg.indexOf(QLatin1Char('#'))))
                                 : ColorFromName(bg);
        s_.SetBrushColor(color);
        s_.FillRect(rq_.Bounds);
        fontSavedBrush_ = color;
    }
    if (rq_.Options.BodyCornerPictures) {
        const QString topLeft = t.value("BGTOPLEFT", true, &found);
        if (found)
            drawPictureAt(topLeft, 1);
        const QString topRight = t.value("BGTOPRIGHT", true, &found);
        if (found)
            drawPictureAt(topRight, 2);
    }
}

void MarkupEngine::paragraph(const TagText& t, LineCtx& c) {
    bool found = false;
    const QString align = t.value("ALIGN", false, &found);
    // RIGHT, LEFT and CENTER are tested in that order, so when the value holds several, the last
    // match wins.
    if (found) {
        if (align.contains(QLatin1String("RIGHT")))
            align_ = TAlign::Right;
        if (align.contains(QLatin1String("LEFT")))
            align_ = TAlign::Left;
        if (align.contains(QLatin1String("CENTER")))
            align_ = TAlign::Center;
    }
    const QString indent = t.value("INDENT", false, &found);
    if (found)
        indent_ = pixels(ReadMarkupNumber(indent));
    if (!c.drawing)
        return;
    const QString bg = t.value("BGCOLOR", false, &found);
    if (!found)
        return;
    // An empty BGCOLOR gives clNone.
    const TColor color = bg.isEmpty() ? clNone : markupColor(bg);
    const QString to = t.value("BGCOLORTO", false, &found);
    // With BGCOLORTO the current line is filled with a gradient, 2 pixels past its bottom, and the
    // brush is cleared so lineRoutine does not refill later lines.
    if (found) {
        const TColor colorTo = to.isEmpty() ? clNone : markupColor(to);
        s_.GradientFill({rq_.Bounds.Left, c.L.Top, rq_.Bounds.Right, c.B + 2}, color, colorTo, false);
        paraBg_ = true;
        s_.SetBrushColor(clNone);
    } else {
        // Without BGCOLORTO the line is filled with the colour, and lineRoutine refills each later
        // line until /P restores the saved brush.
        paraBg_ = true;
        paraSavedBrush_ = s_.BrushColor();
        s_.SetBrushColor(color);
        s_.SetPen(color);
        s_.Rectangle({rq_.Bounds.Left, c.L.Top, rq_.Bounds.Right, c.B});
    }
}

void MarkupEngine::control(const TagText& t, LineCtx& c) {
    // TYPE is compared upper-cased; ID and VALUE keep their case, and VALUE has &lt; and &gt;
    // decoded.
    QString type = t.value("TYPE").toUpper();
    const QString id = t.value("ID", true);
    const QString widthText = t.value("WIDTH");
    QString value = t.value("VALUE", true);
    value.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"));
    bool valid = false;
    int width = pixels(ReadMarkupNumber(widthText, 0, &valid));
    // Without a usable width the tag takes no room.
    if (widthText.isEmpty() || !valid || width < 0)
        return;
    // Default height is one text line plus 6. COMBO is 25, BUTTON and TOOLBTN are 26, and CHECK
    // and RADIO are 16 by 16 whatever WIDTH says.
    int height = gh() + 6;
    if (type == QLatin1String("COMBO")) {
        height = 25;
    } else if (type == QLatin1String("CHECK") || type == QLatin1String("RADIO")) {
        width = 16;
        height = 16;
    } else if (type == QLatin1String("BUTTON") || type == QLatin1String("TOOLBTN")) {
        height = 26;
    }
    // Checked only when VALUE is "true" in any case.
    const bool checked = value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
    const int px = rq_.PointX;
    const int py = rq_.PointY;
    // Point inside the box that rises height pixels from W.Bottom, in surface coordinates; this
    // chooses the hot and pressed looks.
    const bool under =
        c.W.Left < px && px <= c.W.Left + width - 1 && c.W.Bottom - height < py && py <= c.W.Bottom - 1;
    const bool pressed = under && rq_.ButtonDown;
    if (c.drawing) {
        const int lh = lineHeight_;
        const TRect& W = c.W;
        const TColor pen = s_.PenColor();
        const int penWidth = s_.PenWidth();
        const TColor brush = s_.BrushColor();
        if (type == QLatin1String("EDIT") || type == QLatin1String("COMBO")) {
            s_.SetPen(clGray, 1);
            s_.SetBrushColor(clNone);
            s_.Rectangle({W.Left, W.Bottom - lh + 3, W.Left + width, W.Bottom + 1});
            if (type == QLatin1String("EDIT")) {
                s_.DrawText({W.Left + 2, W.Bottom - lh + 4, W.Left + width, W.Bottom}, value,
                            tfSingleLine | tfNoPrefix);
            } else {
                s_.DrawText({W.Left + 2, W.Bottom - lh + 6, W.Left + width - 17, W.Bottom}, value,
                            tfSingleLine | tfNoPrefix);
                s_.DrawControlPart(TControlPart::cpComboButton,
                                   {W.Left + width - 19, W.Bottom - lh + 6, W.Left + width - 3, W.Bottom - 2},
                                   {false, under, false, false});
            }
        } else if (type == QLatin1String("CHECK")) {
            s_.DrawControlPart(TControlPart::cpCheckBox, {W.Left + 2, W.Bottom - 15, W.Left + 15, W.Bottom},
                               {checked, under, pressed, true});
        } else if (type == QLatin1String("RADIO")) {
            s_.DrawControlPart(TControlPart::cpRadioButton,
                               {W.Left + 2, W.Bottom - 14, W.Left + 14, W.Bottom},
                               {checked, under, pressed, true});
        } else if (type == QLatin1String("BUTTON") || type == QLatin1String("TOOLBTN")) {
            const TRect button{W.Left + 2, W.Bottom - 22, W.Left + width - 2, W.Bottom};
            s_.DrawControlPart(TControlPart::cpPushButton, button, {false, under, pressed, false});
            s_.SetBrushColor(clNone);
            if (type == QLatin1String("BUTTON")) {
                s_.DrawText(button.Inflated(-2, -2), value, tfSingleLine | tfCenter | tfVCenter | tfNoPrefix);
            } else if (!value.isEmpty() && rq_.Images) {
                // TOOLBTN's VALUE is an image index, centred on the button and moved one pixel
                // right and down while ButtonDown is set.
                const int o = (width - rq_.Images->Width() - 2) / 2;
                const int index = ReadMarkupNumber(value);
                if (rq_.ButtonDown)
                    s_.DrawImageList(*rq_.Images, index, button.Left + o + 1, button.Top + 4);
                else
                    s_.DrawImageList(*rq_.Images, index, button.Left + o, button.Top + 3);
            }
        }
        s_.SetPen(pen, penWidth);
        s_.SetBrushColor(brush);
    }
    // The reported hit uses a box from the line-relative x and from the line's top down; a hit
    // fills the control fields and sets the target "ctrl".
    const int rel = px - c.L.Left;
    if (c.x < rel && rel < c.x + width && c.W.Top < py && py < c.W.Top + height) {
        rs_.AnchorTarget = QStringLiteral("ctrl");
        rs_.ControlRect = {c.L.Left + c.x, c.W.Top, c.L.Left + c.x + width, c.W.Top + height};
        rs_.ControlValue = value;
        rs_.ControlId = id;
        rs_.ControlType = type;
        c.onControl = true;
    }
    place(width, height, c);
}

void MarkupEngine::picture(const TagText& t, LineCtx& c, PassState& ps) {
    // Pictures are counted in both passes, so their numbers match after Run rewinds the counter.
    ++pictureCount_;
    QString src = t.value("SRC", true);
    bool hasAlt = false;
    const QString alt = t.value("ALT", true, &hasAlt);
    if (hasAlt && pictureUnderPoint_ == pictureCount_)
        src = alt;
    const QString srcUpper = src.toUpper();
    bool found = false;
    const QString widthText = t.value("WIDTH", false, &found);
    const int showWidth = found ? pixels(ReadMarkupNumber(widthText)) : 0;
    const QString heightText = t.value("HEIGHT", false, &found);
    const int showHeight = found ? pixels(ReadMarkupNumber(heightText)) : 0;
    const int ppx = s_.PixelsPerInchX();
    const int ppy = s_.PixelsPerInchY();
    const double scale = rq_.ScaleFactor;
    int width = 0;
    int height = 0;
    const qsizetype idxAt = srcUpper.indexOf(QLatin1String("IDX:"));
    // Only one of the two prefixes is expected, and max takes whichever was found.
    const qsizetype sysAt =
        std::max(srcUpper.indexOf(QLatin1String("SSYS:")), srcUpper.indexOf(QLatin1String("LSYS:")));
    if (idxAt >= 0) {
        const int index = ReadMarkupNumber(srcUpper, idxAt + 4);
        if (rq_.Images && index >= 0 && index < rq_.Images->Count()) {
            // Sizes scale from 96 pixels per inch to the surface's. Example: a 16-pixel image at
            // 144 ppi takes 24 pixels.
            width = rq_.Images->Width() * ppx / 96;
            height = rq_.Images->Height() * ppy / 96;
            if (c.drawing) {
                // In print mode the image is stretched by ScaleFactor; on screen it is drawn at
                // its own size.
                if (rq_.PrintMode)
                    s_.StretchDrawImage(
                        {c.W.Left, c.W.Top, c.W.Left + int(width * scale), c.W.Top + int(height * scale)},
                        rq_.Images->Image(index));
                else
                    s_.DrawImageList(*rq_.Images, index, c.W.Left, c.W.Top);
            }
        }
    } else if (sysAt >= 0) {
        // "LSYS:" asks for the large icon and "SSYS:" the small one, for the path after the
        // five-character prefix.
        const bool large = srcUpper.at(sysAt) == QLatin1Char('L');
        const QImage icon = s_.FileIcon(src.mid(sysAt + 5), large);
        if (!icon.isNull()) {
            width = icon.width() * ppx / 96;
            height = icon.height() * ppy / 96;
            if (c.drawing) {
                if (rq_.PrintMode)
                    s_.StretchDrawImage(
                        {c.W.Left, c.W.Top, c.W.Left + int(width * scale), c.W.Top + int(height * scale)},
                        icon);
                else
                    s_.DrawImage(c.W.Left, c.W.Top, icon);
            }
        }
    } else if (THTMLPicture* pic = findPicture(src); pic && !pic->Empty()) {
        // Stretching needs both WIDTH and HEIGHT of at least 1; otherwise the picture is drawn at
        // its own size with its frame offsets.
        const bool sized = showWidth >= 1 && showHeight >= 1;
        if (c.drawing) {
            if (!sized) {
                // An animated picture gets its frame area filled with the entry brush first.
                if (pic->FrameCount() > 1 && entryBrush_ != clNone) {
                    const TColor brush = s_.BrushColor();
                    s_.SetBrushColor(entryBrush_);
                    s_.FillRect(
                        {c.W.Left, c.W.Top, c.W.Left + pic->FrameWidth(), c.W.Top + pic->FrameHeight()});
                    s_.SetBrushColor(brush);
                }
                const int left = c.W.Left + pic->FrameLeft();
                const int top = c.W.Top + pic->FrameTop();
                pic->Draw(s_, {left, top, left + pic->Width(), top + pic->Height()});
            } else {
                s_.StretchDrawImage({c.W.Left, c.W.Top, c.W.Left + showWidth, c.W.Top + showHeight},
                                    pic->Image());
            }
        }
        width = (sized ? showWidth : pic->FrameWidth()) * ppx / 96;
        height = (sized ? showHeight : pic->FrameHeight()) * ppy / 96;
    }
    // A picture counts as hit only inside an anchor; it then takes the anchor's target.
    const int rel = rq_.PointX - c.L.Left;
    if (c.x < rel && rel < c.x + width && c.W.Top < rq_.PointY && rq_.PointY < c.W.Top + height &&
        ps.inAnchor) {
        rs_.AnchorTarget = ps.target;
        pictureUnderPoint_ = pictureCount_;
        c.onPicture = true;
    }
    place(width, height, c);
    if (c.overflow)
        return;
    // ALIGN="TOP" raises text so it sits at the top of a tall line, and ALIGN="MIDDLE" halfway.
    // Example: lineHeight_ 40 and gh 16 give 24 or 12.
    if (t.upper.contains(QLatin1String("ALIGN"))) {
        if (t.upper.contains(QLatin1String("\"TOP")))
            textOffset_ = lineHeight_ - gh();
        else if (t.upper.contains(QLatin1String("\"MIDDLE")))
            textOffset_ = (lineHeight_ - gh()) / 2;
    }
    // WRAP puts the line height back to one text line, so the picture does not make the line
    // taller.
    if (rq_.Options.PictureWrap && t.upper.contains(QLatin1String("WRAP"))) {
        lineHeight_ = gh();
        textOffset_ = 0;
    }
}

// Decodes the listed entities in one left-to-right pass, without matching case; "&amp;" becomes
// "&&". Entities not listed, such as &lt;, &gt; and &nbsp;, are kept, so a decoded "<" cannot be
// taken for a tag; textRun and control decode them later.
QString prepareText(QString text) {
    if (text.contains(QLatin1Char('&'))) {
        static const struct {
            QLatin1String name;
            QStringView value;
        } entities[] = {
            {QLatin1String("&amp;"), u"&&"},      {QLatin1String("&quot;"), u"\""},
            {QLatin1String("&sect;"), u"\u00A7"}, {QLatin1String("&permil;"), u"\u2030"},
            {QLatin1String("&reg;"), u"\u00AE"},  {QLatin1String("&copy;"), u"\u00A9"},
            {QLatin1String("&para;"), u"\u00B6"}, {QLatin1String("&trade;"), u"\u2122"},
            {QLatin1String("&euro;"), u"\u20AC"},
        };
        // One pass from left to right: each entity is decoded once, and the cost stays linear.
        QString out;
        out.reserve(text.size() + 16);
        const QStringView in(text);
        qsizetype i = 0;
        while (i < in.size()) {
            const qsizetype amp = in.indexOf(QLatin1Char('&'), i);
            if (amp < 0) {
                out += in.mid(i);
                break;
            }
            out += in.mid(i, amp - i);
            i = amp;
            bool matched = false;
            for (const auto& e : entities) {
                if (in.mid(i, e.name.size()).compare(e.name, Qt::CaseInsensitive) == 0) {
                    out += e.value;
                    i += e.name.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                out += QLatin1Char('&');
                ++i;
            }
        }
        text = std::move(out);
    }
    // Only the first "<#" marker: it is removed together with the first ">" after it, keeping the
    // text between. Example: "a<#b>c" becomes "abc".
    const qsizetype hash = text.indexOf(QLatin1String("<#"));
    if (hash >= 0) {
        const qsizetype gt = text.indexOf(QLatin1Char('>'), hash + 2);
        if (gt >= 0)
            text.remove(gt, 1);
        text.remove(hash, 2);
    }
    // CR becomes a line break tag and LF is dropped, so CR LF gives one break.
    text.replace(QLatin1Char('\r'), QLatin1String("<BR>"));
    text.remove(QLatin1Char('\n'));
    return text;
}

bool MarkupEngine::Run() {
    // Entry font, pen and brush are saved for restoring. The brush is cleared so text has no
    // background unless a tag sets one.
    base_ = s_.Font();
    const TColor entryPen = s_.PenColor();
    const int entryPenWidth = s_.PenWidth();
    entryBrush_ = s_.BrushColor();
    s_.SetBrushColor(clNone);
    PassState measure;
    measure.font = base_;
    measure.savedOrientation = base_.Orientation;
    // Both passes start from the same state.
    PassState second = measure;

    rs_.FocusTarget.clear();
    rs_.ControlId.clear();
    rs_.ControlValue.clear();
    rs_.ControlType.clear();
    rs_.ControlRect = {};
    // Every output field is reset except AnchorTarget, AnchorRect and FocusTarget's neighbours,
    // which are set only on a hit.
    rs_.Width = rs_.Height = rs_.AnchorCount = 0;
    rs_.AnchorUnderPoint = -1;
    rs_.Hit = false;

    // The end ellipsis is used only without word wrap, where overlong runs are kept.
    format_ = tfSingleLine | tfBottom | tfExpandTabs | tfExternalLeading;
    if (!rq_.WordWrap)
        format_ |= tfEndEllipsis;

    const QString text = prepareText(rq_.Text);
    const QStringView view(text);
    TRect running = rq_.Bounds;
    // One-pixel left margin for every line.
    running.Left += 1;
    qsizetype pos = 0;
    while (pos < view.size()) {
        // Each line starts from the measure pass's own font, no sub/sup or text offset, and one
        // text line of height.
        s_.SetFont(measure.font);
        subExtra_ = supExtra_ = textOffset_ = 0;
        lineHeight_ = gh();
        // Counters saved so the drawing pass numbers the same anchors, list levels and pictures as
        // the measure pass.
        const int anchors = anchorCount_;
        const int level = listLevel_;
        const int pictures = pictureCount_;
        ++lineSerial_;

        const qsizetype start = pos;
        qsizetype consumedEnd = pos;
        LineCtx m;
        m.L = running;
        m.drawing = false;
        lineRoutine(view, pos, consumedEnd, m, measure);
        measure.font = s_.Font();
        // The drawing pass sees only what the measure pass consumed, so it cannot run past the
        // measured end; an overflowing tag is left for the next line.
        const QStringView line = view.mid(start, consumedEnd - start);

        lineHeight_ += rq_.LineSpacing;
        TRect d = running;
        const int lineWidth = m.x;
        // Right alignment shifts the line when it is narrower than the area, centre by half the
        // free width. Example: Left 1, Right 201, width 80 centred gives Left 61.
        if (align_ == TAlign::Right) {
            if (d.Right - lineWidth > d.Left)
                d.Left = d.Right - lineWidth;
        } else if (align_ == TAlign::Center) {
            if (d.Right - d.Left - lineWidth > 0)
                d.Left = d.Left + (d.Right - d.Left - lineWidth) / 2;
        }
        d.Left += indent_;
        d.Bottom = d.Top + lineHeight_ + subExtra_ + supExtra_;

        if (!rq_.MeasureOnly) {
            s_.SetFont(second.font);
            anchorCount_ = anchors;
            listLevel_ = level;
            pictureCount_ = pictures;
            LineCtx s;
            s.L = d;
            // With CheckOnly the second pass lays out and hit-tests without drawing.
            s.drawing = !rq_.CheckOnly;
            qsizetype p2 = 0;
            qsizetype end2 = 0;
            lineRoutine(line, p2, end2, s, second);
            second.font = s_.Font();
            const int band = gh();
            // onAnchorText is set by textRun only in a pass that does not draw. Anchor text counts
            // as a hit only when the point lies within one text line above the raised bottom; a
            // picture or control hit counts at once.
            if (s.onAnchorText && d.Bottom - textOffset_ - band < rq_.PointY &&
                rq_.PointY < d.Bottom - textOffset_)
                rs_.Hit = true;
            else if (s.onPicture || s.onControl)
                rs_.Hit = true;
        }
        const int advance = lineHeight_ + subExtra_ + supExtra_;
        running.Top += advance;
        rs_.Height += advance;
        // Stops once a line passes the bounds' bottom, unless MeasureOnly asks for the whole
        // text's height.
        if (!rq_.MeasureOnly && running.Top > rq_.Bounds.Bottom)
            break;
        if (pos == start)
            ++pos; // never stall on markup the line routine could not take
    }
    rs_.AnchorCount = anchorCount_;
    s_.SetFont(base_);
    // Empty text still reports one line of height.
    if (rs_.Height == 0)
        rs_.Height = gh();
    s_.SetBrushColor(entryBrush_);
    s_.SetPen(entryPen, entryPenWidth);
    return rs_.Hit;
}

} // namespace

// Entry point: with no surface it reports no hit and leaves the other result fields unchanged.
bool RenderMarkup(const MarkupRenderRequest& request, MarkupRenderResult& result) {
    if (!request.Surface) {
        result.Hit = false;
        return false;
    }
    MarkupEngine engine(request, result);
    return engine.Run();
}
