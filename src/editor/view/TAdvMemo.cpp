/*
 * Shows a text document as a Qt scroll-area widget on a fixed character grid measured from the
 * font. It paints rows of styled runs with the gutter, selection, caret and error underlines. It
 * turns Qt key, mouse, wheel, input-method, drag-and-drop and focus events into calls on the
 * document's caret, selection and editing methods, and the key, mouse, wheel, input-method and
 * drop handlers run their work through RunGuarded so an exception becomes a message. Painting
 * carries the colouring state down from the top line row by row and remembers each row's end
 * state, so a newly opened or closed comment repaints the rows below. The completion popup,
 * parameter hint and scroll hint are separate windows, created on first use and placed from the
 * caret's cell.
 */
#include "editor/view/TAdvMemo.h"

#include "editor/TAdvCustomMemoStyler.h"
#include "editor/TMemoCells.h"
#include "editor/view/TAdvMemoPopups.h"
#include "platform/Exception.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/QtPrompts.h"
#include "platform/gui/TImageList.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDrag>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <climits>

namespace {

// Marks text dragged out of an editor, so that a drop on the same editor moves it.
const QString kDragFormat = QStringLiteral("application/x-quillwort-memo");

// Maps a Qt key code to the virtual-key number that KeyDown and KeyUp take; Tab and Backtab share
// one code, and so do Return and Enter.
int toVk(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vk::Return;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return vk::Space;
    case Qt::Key_PageUp:
        return vk::Prior;
    case Qt::Key_PageDown:
        return vk::Next;
    case Qt::Key_End:
        return vk::End;
    case Qt::Key_Home:
        return vk::Home;
    case Qt::Key_Left:
        return vk::Left;
    case Qt::Key_Up:
        return vk::Up;
    case Qt::Key_Right:
        return vk::Right;
    case Qt::Key_Down:
        return vk::Down;
    case Qt::Key_Insert:
        return vk::Insert;
    case Qt::Key_Delete:
        return vk::Delete;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return vk::Control;
    case Qt::Key_Alt:
        return 18;
    default:
        break;
    }
    // Letters and digits keep their Qt code, which equals the upper-case ASCII value, so Key_A
    // gives 65.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    // Every other key gets this one shared code, so KeyDown cannot tell such keys apart.
    return 0xBA; // some other character key
}

// Only Shift, Ctrl and Alt are carried over; any other modifier is dropped.
TShiftState toShift(Qt::KeyboardModifiers mods) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

// The character a key types, as the document's KeyPress expects it (control characters for
// Ctrl+letter, CR for Enter).
QChar typedChar(const QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Backspace:
        // Alt+Backspace types nothing, Ctrl+Backspace types 127 and plain Backspace types 8.
        return alt ? QChar() : ctrl ? QChar(127) : QChar(8);
    case Qt::Key_Tab:
        // Ctrl+Tab types nothing so that it stays a command; Backtab never types a character.
        return ctrl ? QChar() : QChar(9);
    case Qt::Key_Backtab:
        return QChar();
    case Qt::Key_Escape:
        return QChar(27);
    default:
        break;
    }
    // Ctrl without Alt turns a letter into its control character, Ctrl+C giving 3 (Key_C - Key_A +
    // 1), and makes every other key type nothing. Ctrl together with Alt falls through to the
    // key's text.
    if (ctrl && !alt) {
        if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
            return QChar(e->key() - Qt::Key_A + 1);
        return QChar();
    }
    const QString text = e->text();
    // An empty text, or one starting below 32, types nothing; only the first UTF-16 unit is
    // returned.
    if (text.isEmpty() || text[0].unicode() < 32)
        return QChar();
    return text[0];
}

// Blends each channel linearly from a (i = 0) to b (i = n) in integer steps, with n below 1 taken
// as 1; with n = 47 and i = 47 the result is exactly b. Alpha is not blended.
QColor mix(const QColor& a, const QColor& b, int i, int n) {
    auto ch = [i, n](int x, int y) { return x + (y - x) * i / std::max(1, n); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

} // namespace

// The scroll bars start off, and UpdateScrollBars turns them on once the text outgrows the window.
// The gutter draw and click callbacks get defaults here that can be replaced later.
TAdvMemo::TAdvMemo(QWidget* parent) : QAbstractScrollArea(parent), completion_(*this) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // The viewport is opaque and not auto-filled, so paintEvent itself must cover every pixel it
    // is asked to repaint: the margin, the band above row 0 and the area below the text.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Cursor);
    // Tracking delivers moves with no button held, which the pointing-hand cursor over URLs and
    // the hiding of a tooltip on leaving its cell rely on.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetBorderStyle(TBorderStyle::bsSingle);
    Gutter.Font.setStyleHint(QFont::Monospace);
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    f.setStyleHint(QFont::TypeWriter);
    // SetFont may swap a proportional face for a monospace one, and it measures the grid.
    SetFont(f);

    completionTimer_.setSingleShot(true);
    // The completion timeout is wrapped in RunGuarded like the event handlers.
    connect(&completionTimer_, &QTimer::timeout, this,
            [this] { RunGuarded([this] { completionTimeout(); }); });
    hintTimer_.setSingleShot(true);
    hintTimer_.setInterval(hintDelay_);
    connect(&hintTimer_, &QTimer::timeout, this, [this] { HideParameterHint(); });
    // Half the platform's full flash cycle for each on or off phase; if the platform reports 0 or
    // less, 500 ms is used.
    const int flash = QApplication::cursorFlashTime();
    blinkTimer_.setInterval(flash > 0 ? flash / 2 : 500);
    // Each tick flips the caret and repaints only its rectangle.
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        viewport()->update(CaretRect());
    });
    // While a drag-selection holds the pointer above or below the window, each 50 ms tick extends
    // the selection to the last mouse position, which scrolls the text. When the selection has
    // ended or the left button is no longer held, the timer stops itself, but that tick still
    // extends once more.
    autoScrollTimer_.setInterval(50);
    connect(&autoScrollTimer_, &QTimer::timeout, this, [this] {
        if (!mouseSelecting_ || !(QApplication::mouseButtons() & Qt::LeftButton))
            autoScrollTimer_.stop();
        RunGuarded([this] { dragSelectTo(lastMousePos_); });
    });
    // Dragging the vertical thumb shows the row it would reach; releasing the thumb hides the
    // hint.
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this,
            [this](int value) { RunGuarded([this, value] { showScrollHint(value); }); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { hideScrollHint(); });
    OnGutterDraw = [](TAdvMemo* memo, QPainter& canvas, int line, const QRect& rct) {
        memo->DefaultGutterDraw(canvas, line, rct);
    };
    // A gutter click puts the caret at the start of the clicked line's first row and drops any
    // selection.
    OnGutterClick = [](TAdvMemo* memo, int line) {
        memo->CaretTo(0, memo->Lines().FirstRowOfLine(line));
        memo->ResetSelection();
    };
    syncGeometry();
}

// popup_ and hintForm_ are guarded pointers: data() is null once a window is already destroyed,
// and deleting null does nothing.
TAdvMemo::~TAdvMemo() {
    delete popup_.data();
    delete hintForm_.data();
}

// An already set prompts_ is used as it is; otherwise the widget's own prompts are created once
// and kept in ownPrompts_.
IPrompts& TAdvMemo::prompts() {
    // Without prompts of the application's, message boxes over this editor.
    if (!prompts_) {
        ownPrompts_ = std::make_unique<QtPrompts>(this);
        prompts_ = ownPrompts_.get();
    }
    return *prompts_;
}

// Returns whether f finished without throwing. Only Exception and std::exception are caught;
// anything else still propagates.
bool TAdvMemo::RunGuarded(const std::function<void()>& f) {
    // No exception leaves an event handler: the message is shown, the text stays as it is.
    try {
        f();
        return true;
    } catch (const Exception& e) {
        prompts().Error(e.Message());
    } catch (const std::exception& e) {
        prompts().Error(QString::fromUtf8(e.what()));
    }
    return false;
}

// ---------------------------------------------------------------- look and geometry

void TAdvMemo::SetFont(const QFont& font) {
    // Equal widths for W and i are taken as a sign of a fixed-pitch face; otherwise the font keeps
    // its size and style but its family list is replaced by monospace fallbacks.
    QFont f = font;
    const QFontMetrics fm(f);
    if (fm.horizontalAdvance(QLatin1Char('W')) != fm.horizontalAdvance(QLatin1Char('i'))) {
        // Text stands on a character grid: a face whose letters differ in width cannot.
        f.setFamilies({QStringLiteral("FixedSys"), QStringLiteral("Liberation Mono"),
                       QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        f.setFamily(QStringLiteral("FixedSys"));
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
    }
    font_ = f;
    // measure runs before the scroll bars are recomputed, because their ranges depend on the new
    // cell size.
    measure();
    UpdateScrollBars();
    viewport()->update();
}

void TAdvMemo::measure() {
    // The grid is measured with the bold face so that bold runs fit their cells; the line height
    // gets one extra pixel.
    QFont bold = font_;
    bold.setBold(true);
    const QFontMetrics fm(bold);
    layout_.CharWidth = std::max(1, fm.horizontalAdvance(QLatin1Char('W')));
    layout_.LineHeight = fm.height() + 1;
    ascent_ = fm.ascent();
    const QFontMetrics plain(font_);
    // fixedGrid_ decides in drawPart whether a run is drawn as one string or cell by cell.
    fixedGrid_ = plain.horizontalAdvance(QLatin1Char('W')) == plain.horizontalAdvance(QLatin1Char('i'));
    // The cached style fonts depend on the cell width, so after a remeasure each one is rebuilt on
    // its next use.
    std::fill(std::begin(styleFontReady_), std::end(styleFontReady_), false);
    layout_.GutterVisible = Gutter.Visible;
    layout_.GutterWidth = Gutter.GutterWidth;
    // With the last caret rectangle forgotten, the next UpdateCaretDisplay repaints the caret at
    // its new size.
    lastCaretRect_ = QRect();
}

// Style bits above the four font flags are dropped, which gives 16 cached fonts, one for each
// combination.
const QFont& TAdvMemo::styledFont(int style) {
    style &= 15;
    if (!styleFontReady_[style]) {
        QFont f = font_;
        f.setBold(style & fsBold);
        f.setItalic(style & fsItalic);
        f.setUnderline(style & fsUnderline);
        f.setStrikeOut(style & fsStrikeOut);
        // Every character advances by exactly one grid cell, whatever the face's fractional width.
        const qreal advance = QFontMetricsF(f).horizontalAdvance(QLatin1Char('W'));
        // The spacing is the cell width minus the face's own advance: a cell of 8 pixels and an
        // advance of 7.6 give 0.4 pixels extra per character.
        f.setLetterSpacing(QFont::AbsoluteSpacing, layout_.CharWidth - advance);
        styleFonts_[style] = f;
        styleFontReady_[style] = true;
    }
    return styleFonts_[style];
}

// Gives three looks: a sunken panel when bsSingle has 3D on, a one-pixel box in the border colour
// when 3D is off, and no frame for any other style.
void TAdvMemo::SetBorderStyle(TBorderStyle style) {
    borderStyle_ = style;
    if (style == TBorderStyle::bsSingle && ctl3D_) {
        // The sunken client edge: grey and dark grey above and left, light grey and white below
        // and right.
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        QPalette pal = palette();
        pal.setColor(QPalette::Light, Qt::white);
        pal.setColor(QPalette::Midlight, ToQColor(13684944));
        pal.setColor(QPalette::Dark, QColor(128, 128, 128));
        pal.setColor(QPalette::Shadow, QColor(64, 64, 64));
        setPalette(pal);
    } else if (style == TBorderStyle::bsSingle) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, ToQColor(borderColor_));
        setPalette(pal);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

void TAdvMemo::SetCtl3D(bool on) {
    ctl3D_ = on;
    // Re-applies the current border style so the new 3D flag shows at once.
    SetBorderStyle(borderStyle_);
}

void TAdvMemo::SetBorderColor(TColor color) {
    borderColor_ = color;
    // Re-applies the current border style so the new colour shows at once.
    SetBorderStyle(borderStyle_);
}

void TAdvMemo::LookChanged() {
    // Gutter changes take effect here: the margin is raised to at least 45 and numbering to at
    // least 0, then the grid, geometry and scroll bars are recomputed.
    Gutter.GutterMargin = std::max(45, Gutter.GutterMargin);
    Gutter.LineNumberStart = std::max(0, Gutter.LineNumberStart);
    measure();
    syncGeometry();
    UpdateScrollBars();
    viewport()->update();
}

// Copies the viewport size and gutter settings into the layout. SetGeometry is called only when
// the row or column capacity changed, so a repeated call at the same size stops after the copy.
void TAdvMemo::syncGeometry() {
    layout_.Width = viewport()->width();
    layout_.Height = viewport()->height();
    layout_.GutterVisible = Gutter.Visible;
    layout_.GutterWidth = Gutter.GutterWidth;
    TMemoGeometry g{layout_.RowsThatFit(), layout_.ColumnsThatFit()};
    if (g.VisibleRows != Geometry().VisibleRows || g.VisibleColumns != Geometry().VisibleColumns)
        SetGeometry(g);
}

void TAdvMemo::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    RunGuarded([this] {
        syncGeometry();
        UpdateScrollBars();
    });
    viewport()->update();
}

// ---------------------------------------------------------------- document hooks

void TAdvMemo::Invalidate() {
    viewport()->update();
}

// Repaints the rows that show lines first..last, where last == INT_MAX means down to the bottom of
// the window. If the view moved since the last paint, the row positions are stale and everything
// is repainted.
void TAdvMemo::InvalidateRows(int first, int last) {
    // After scrolling, every row shows another line: the whole window is painted anyway.
    if (paintedTop_ != TopLine() || paintedLeft_ != LeftColumn()) {
        viewport()->update();
        return;
    }
    const int rows = layout_.RowsThatFit();
    const int r0 = std::max(0, first - TopLine());
    const int r1 = last == INT_MAX ? rows : std::min(rows, last - TopLine());
    if (r1 < r0 || r1 < 0 || r0 > rows)
        return;
    const QRect top = layout_.Row(r0);
    // Row 0 also takes in the one-pixel band above the first row.
    viewport()->update(
        QRect(0, r0 == 0 ? 0 : top.top(), layout_.Width, (r1 - r0 + 1) * layout_.LineHeight + 1));
}

int TAdvMemo::CaretColumn() const {
    // The caret's screen column, which can differ from CaretX where characters and cells don't
    // match one to one.
    return ColumnOfPos(CaretX(), CaretY());
}

QRect TAdvMemo::CaretRect() const {
    const QRect cell = layout_.Cell(CaretColumn() - LeftColumn(), CaretY() - TopLine());
    // A bar two pixels wide, starting one pixel below the row's top and two pixels shorter than
    // the row, and at least one pixel high.
    return QRect(cell.left(), cell.top() + 1, 2, std::max(1, layout_.LineHeight - 2));
}

void TAdvMemo::UpdateCaretDisplay() {
    // Repaints the old and new caret rectangles only when the caret moved, so a repeated call
    // costs nothing.
    const QRect now = CaretRect();
    if (now == lastCaretRect_)
        return;
    if (!lastCaretRect_.isNull())
        viewport()->update(lastCaretRect_);
    viewport()->update(now);
    lastCaretRect_ = now;
}

void TAdvMemo::RestartCaretBlink() {
    // Shows the caret solid at once; the blink timer runs only while the widget has focus.
    caretOn_ = true;
    if (hasFocus())
        blinkTimer_.start();
    viewport()->update(CaretRect());
}

void TAdvMemo::TakeFocus() {
    setFocus(Qt::OtherFocusReason);
}

void TAdvMemo::UpdateScrollBars() {
    // scrollSync_ blocks reentry: setting the bar values below calls scrollContentsBy, which
    // returns early while the flag is set.
    if (scrollSync_)
        return;
    scrollSync_ = true;
    const bool wantV = ScrollBars == TScrollStyle::ssVertical || ScrollBars == TScrollStyle::ssBoth;
    const bool wantH = ScrollBars == TScrollStyle::ssHorizontal || ScrollBars == TScrollStyle::ssBoth;
    bool showV = false, showH = false;
    // Showing one bar narrows the window, which may call for the other: settle in two rounds.
    for (int round = 0; round < 3; ++round) {
        syncGeometry();
        const int rows = layout_.RowsThatFit(), cols = layout_.ColumnsThatFit();
        // A vertical bar appears only when the lines outnumber the rows, and a horizontal one only
        // without word wrap and when the longest line is wider than the window.
        showV = wantV && rows > 0 && rows < Lines().Count();
        showH = wantH && WordWrap() == TWordWrapStyle::wwNone && cols > 0 && cols < MaxLineLength();
        const bool changed = (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) != showV ||
                             (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) != showH;
        if (!changed)
            break;
        setVerticalScrollBarPolicy(showV ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(showH ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    const int rows = layout_.RowsThatFit(), cols = layout_.ColumnsThatFit();
    int top = TopLine(), left = LeftColumn();
    // Without a bar the window still scrolls with the caret; only a text that fits starts at 0.
    if (!showV && rows >= Lines().Count())
        top = 0;
    // The left column returns to 0 only when every line fits (or wrap is on) and the caret lies
    // within the first screenful of columns.
    if (!showH && (WordWrap() != TWordWrapStyle::wwNone || MaxLineLength() <= cols) && CaretX() < cols)
        left = 0;
    if (top != TopLine() || left != LeftColumn())
        setViewOrigin(top, left);
    {
        QScrollBar* v = verticalScrollBar();
        // The range covers only the lines that don't fit, so the last line can reach the bottom
        // row but go no further up.
        v->setRange(0, std::max(0, Lines().Count() - rows));
        v->setPageStep(std::max(1, rows));
        v->setSingleStep(1);
        v->setValue(TopLine());
        QScrollBar* h = horizontalScrollBar();
        // The width rounded up to 32 columns: typing at the end of the longest line changes the
        // range (and repaints the bar) once every 32 keys, not on every key.
        const int widest = (MaxLineLength() + 31) / 32 * 32;
        // With a longest line of 70 and 50 columns, widest is 96 and the range is 0..47.
        h->setRange(0, std::max(0, widest - cols + 1));
        h->setPageStep(std::max(1, cols));
        h->setSingleStep(1);
        h->setValue(LeftColumn());
    }
    scrollSync_ = false;
}

// Follows a moved bar: a shown bar's value becomes that axis's origin, and an axis without a bar
// keeps its origin. The view moves by whole rows and columns, so the pixel deltas are not needed.
void TAdvMemo::scrollContentsBy(int, int) {
    if (scrollSync_)
        return;
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    const int top =
        verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? verticalScrollBar()->value() : TopLine();
    const int left =
        horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? horizontalScrollBar()->value() : LeftColumn();
    setViewOrigin(top, left);
    // caretOn_ is cleared while the caret lies left of the first visible column.
    caretOn_ = CaretX() >= LeftColumn();
}

// Shows "Row : n" with n counted from 1, beside the pointer, and OnScrollHint may rewrite the
// text. The label is created once, as a tooltip window that shows without taking activation.
void TAdvMemo::showScrollHint(int position) {
    if (!ScrollHint)
        return;
    QString hint = QStringLiteral("Row : %1").arg(position + 1);
    if (OnScrollHint)
        OnScrollHint(this, position, hint);
    if (!scrollHint_) {
        scrollHint_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        scrollHint_->setAttribute(Qt::WA_ShowWithoutActivating);
        scrollHint_->setAutoFillBackground(true);
        scrollHint_->setMargin(2);
        scrollHint_->setFrameStyle(QFrame::Box | QFrame::Plain);
    }
    // The colours are set on every show, so palette changes between shows are picked up.
    QPalette pal = scrollHint_->palette();
    pal.setColor(QPalette::Window, ToQColor(clInfoBk));
    pal.setColor(QPalette::WindowText, ToQColor(clInfoText));
    scrollHint_->setPalette(pal);
    scrollHint_->setText(hint);
    scrollHint_->adjustSize();
    // Beside the pointer, level with it, so the thumb under it stays visible.
    scrollHint_->move(QCursor::pos() + QPoint(10, 0));
    scrollHint_->show();
}

void TAdvMemo::hideScrollHint() {
    if (scrollHint_)
        scrollHint_->hide();
}

void TAdvMemo::SetAutoThemeAdapt(bool on) {
    autoThemeAdapt_ = on;
    if (on)
        adaptTheme();
}

void TAdvMemo::adaptTheme() {
    // No named desktop colour scheme here to pick a gradient for: the neutral one, whose button
    // face follows the palette.
    Gutter.GutterColor = clWhite;
    Gutter.GutterColorTo = clBtnFace;
    viewport()->update();
}

void TAdvMemo::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    // The gutter colours are re-adapted only on palette, style and theme changes, and only while
    // auto-adapt is on.
    if (autoThemeAdapt_ && (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange ||
                            e->type() == QEvent::ThemeChange))
        adaptTheme();
}

// ---------------------------------------------------------------- painting

void TAdvMemo::paintEvent(QPaintEvent* e) {
    // Painting is skipped entirely while the lines are inside an update block.
    if (Lines().UpdateCount() > 0)
        return;
    QPainter p(viewport());
    const QRect clip = e->rect();
    const TColor bk = BkColor();
    const QColor bkColor = ToQColor(bk);
    const int lh = layout_.LineHeight;
    const int rows = layout_.RowsThatFit();
    const int textLeft = layout_.TextLeft();
    // A scrolled view makes the remembered end states of the rows stale, because each row now
    // shows another line.
    const bool sameView = paintedTop_ == TopLine() && paintedLeft_ == LeftColumn();
    if (!sameView)
        rowEndStates_.clear();
    paintedTop_ = TopLine();
    paintedLeft_ = LeftColumn();

    if (layout_.GutterVisible && layout_.GutterWidth > 1 && clip.left() < layout_.GutterWidth)
        paintGutter(p, clip);
    // The margin between gutter and text, and the band above the first row.
    p.fillRect(QRect(textLeft - 2, 0, 2, layout_.Height), bkColor);
    p.fillRect(QRect(textLeft, 0, layout_.Width, 1), bkColor);

    // The syntax and the colouring state in force at the top line are taken once per paint.
    const TMemoSyntax syntax = Syntax();
    TParseState state = TopLineState();
    const int count = Lines().Count();
    // The rows the clip touches, allowing for the one-pixel band at the top, so clip y values
    // 1..lh map to row 0. lastRow is at most rows, which is why rowEndStates_ holds rows + 1
    // entries.
    const int firstRow = std::max(0, (clip.top() - 1) / lh);
    const int lastRow = std::min(rows, std::max(0, (clip.bottom() - 1) / lh));
    std::vector<TStyledRun> runs;
    int row = 0;
    bool belowChanged = false;
    rowEndStates_.resize(static_cast<size_t>(rows) + 1);
    for (; row <= lastRow; ++row) {
        const int line = TopLine() + row;
        if (line >= count)
            break;
        if (row < firstRow) {
            // Rows above the repainted ones only carry the colouring state down.
            const QString& text = Lines().Get(line);
            // Long lines get their end state from the token cache instead of being tokenized in
            // full.
            if (text.size() >= TLineTokenCache::kLongLine)
                state = tokenCache_.EndState(syntax, line, text, state);
            else
                syntax.TokenizeLine(text, state, runs);
            continue;
        }
        // paintLine leaves the end state of the line in state; the text's last line skips that
        // step because nothing below uses it.
        paintLine(p, row, line, state, syntax, clip, line + 1 < count);
        TParseState& remembered = rowEndStates_[static_cast<size_t>(row)];
        // Only the last repainted row's end state is compared, because the rows before it feed
        // rows that are repainted anyway.
        if (row == lastRow && !(remembered == state))
            belowChanged = true;
        remembered = state;
    }
    if (row <= lastRow) {
        // The text ended inside the window.
        const int y = layout_.Row(row).top();
        p.fillRect(QRect(textLeft, y, layout_.Width - textLeft, layout_.Height - y), bkColor);
    }
    if (belowChanged && lastRow < rows) {
        // An opened or closed comment recolours the rows below the changed one.
        const int y = layout_.Row(lastRow + 1).top();
        viewport()->update(QRect(0, y, layout_.Width, layout_.Height - y));
    }
    // The right margin is a two-pixel line, drawn only when it falls right of the gutter.
    if (RightMargin() > 0 && ShowRightMargin) {
        const int x = layout_.RightMarginX(RightMargin(), LeftColumn());
        if (x >= textLeft)
            p.fillRect(QRect(x, 0, 2, layout_.Height), ToQColor(RightMarginColor));
    }
    if (!preedit_.isEmpty()) {
        // What the input method composes, underlined at the caret until it is committed.
        const QRect cell = CaretRect();
        int column = CaretColumn();
        drawPart(p, column, cell.top() - 1, preedit_, FontColor, BkColor(), fsUnderline);
    }
    if (CaretShown()) {
        const QRect caret = CaretRect();
        // A caret scrolled left over the gutter is not drawn, but lastCaretRect_ is still kept so
        // UpdateCaretDisplay can erase it later.
        if (caret.left() >= textLeft)
            p.fillRect(caret, ToQColor(FontColor));
        lastCaretRect_ = caret;
    }
}

// Draws text from screen column `column` on the row at y and advances column by the cells used.
// Text outside the window is not drawn but column still advances, so the caller's column stays
// right for the following runs; a bg of clNone leaves the background as it is.
void TAdvMemo::drawPart(QPainter& p, int& column, int y, QStringView text, TColor fg, TColor bg, int style) {
    const int cw = layout_.CharWidth;
    const int x0 = layout_.TextLeft() + (column - LeftColumn()) * cw;
    const int n = static_cast<int>(text.size());
    // Text with one cell per character takes the fast path.
    if (MemoCells::IsPlainGrid(text)) {
        // One cell a character: the run is drawn in one go.
        if (x0 + n * cw > 0 && x0 < layout_.Width) {
            if (bg != clNone)
                p.fillRect(QRect(x0, y, n * cw, layout_.LineHeight), ToQColor(bg));
            p.setPen(ToQColor(fg));
            p.setFont(styledFont(style));
            // On a fixed grid one drawText call draws the whole run; otherwise each character goes
            // on its own cell, so rounding cannot drift along the run.
            if (fixedGrid_) {
                p.drawText(QPoint(x0, y + ascent_), text.toString());
            } else {
                for (int i = 0; i < n; ++i)
                    p.drawText(QPoint(x0 + i * cw, y + ascent_), QString(text[i]));
            }
        }
        column += n;
        return;
    }
    // Whole characters each on their own cells: wide ones on two, accents with their letter.
    struct Piece {
        int from, to, column, width;
    };
    std::vector<Piece> pieces;
    int col = column;
    for (int i = 0; i < n;) {
        // Each cluster remembers the column it starts at; a cluster two cells wide advances col by
        // 2.
        const int next = std::min(n, MemoCells::NextCluster(text, i));
        const int width = MemoCells::ClusterWidth(text, i, next);
        pieces.push_back({i, next, col, width});
        col += width;
        i = next;
    }
    const int width = (col - column) * cw;
    if (x0 + width > 0 && x0 < layout_.Width) {
        if (bg != clNone)
            p.fillRect(QRect(x0, y, width, layout_.LineHeight), ToQColor(bg));
        p.setPen(ToQColor(fg));
        p.setFont(styledFont(style));
        for (const Piece& piece : pieces)
            p.drawText(QPoint(layout_.TextLeft() + (piece.column - LeftColumn()) * cw, y + ascent_),
                       text.mid(piece.from, piece.to - piece.from).toString());
    }
    column = col;
}

// Paints one row. It tokenizes the line from state (leaving the end state in it), draws the runs
// that fall in the clip, each split into up to three pieces around the selection, fills the rest
// of the row and draws the error zigzags. The painter state is saved and restored around all of
// it.
void TAdvMemo::paintLine(QPainter& p, int row, int line, TParseState& state, const TMemoSyntax& syntax,
                         const QRect& clip, bool needEndState) {
    const QRect rowRect = layout_.Row(row);
    const int y = rowRect.top();
    const int textLeft = layout_.TextLeft();
    const int right = layout_.Width;
    const int cw = layout_.CharWidth;
    // Only the cells inside the repainted area are looked at: a caret blink costs its cell.
    const int clipLeft = std::max(textLeft, clip.left());
    const int clipRight = std::min(right, clip.right() + 1);
    p.save();
    p.setClipRect(QRect(clipLeft, y, std::max(0, clipRight - clipLeft), layout_.LineHeight));
    const QString& text = Lines().Get(line);
    const int n = static_cast<int>(text.size());
    // The clip's cells, rounded outward. With cw 8, textLeft 4 and clip x 20..35, the cells run
    // from 2 up to, but not including, 4, counted past LeftColumn.
    const int firstCell = LeftColumn() + std::max(0, (clipLeft - textLeft) / cw);
    const int endCell = LeftColumn() + std::max(0, (clipRight - textLeft + cw - 1) / cw);
    int firstColumn = 0;
    // from is the character index at firstCell, and firstColumn is the column that character
    // really starts at, which can lie left of firstCell when a wide character straddles it. Past
    // the line's end, firstColumn becomes the end's column.
    const int from = std::min(n, PosOfColumn(firstCell, line, &firstColumn));
    if (from >= n)
        firstColumn = ColumnOfPos(n, line);
    // to is the first character past endCell, widened to the end of its cluster so that an accent
    // is never cut off from its letter.
    int to = from + MemoCells::IndexAtColumn(QStringView(text).mid(from), std::max(0, endCell - firstColumn));
    to = std::min(n, MemoCells::NextCluster(text, std::min(to, n)));
    std::vector<TStyledRun>& runs = runs_;
    if (n >= TLineTokenCache::kLongLine) {
        // A long line: only the part on screen is cut into tokens, from the nearest kept state.
        tokenCache_.Runs(syntax, line, text, state, from, to, runs);
        if (needEndState)
            state = tokenCache_.EndState(syntax, line, text, state);
    } else {
        // A short line is tokenized whole, and state ends as the state after the line.
        syntax.TokenizeLine(text, state, runs);
    }
    const TLineProp* prop = Lines().Prop(line);
    // Active-line colours apply only while that display is on, and breakpoint colours override
    // them.
    const bool active = line == ActiveLine() && ActiveLineSettings.ShowActiveLine;
    const bool breakpoint = prop && prop->Breakpoint;

    // Orders the selection so that (sx, sy) comes first.
    int sx = SelStartX(), sy = SelStartY(), ex = SelEndX(), ey = SelEndY();
    if (sy > ey || (sy == ey && sx > ex)) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    // HideSelection hides the selection only while the widget lacks focus. selFrom and selTo are
    // character positions in this line, where INT_MAX means either no selection or up to the
    // line's end.
    const bool showSel = SelAvail() && !(HideSelection && !hasFocus()) && line >= sy && line <= ey;
    const int selFrom = !showSel ? INT_MAX : line == sy ? sx : 0;
    const int selTo = !showSel ? INT_MAX : line == ey ? ex : INT_MAX;

    int column = firstColumn;
    const QStringView view(text);
    for (const TStyledRun& run : runs) {
        const int runStart = std::max(run.Start, from);
        const int runEnd = std::min(run.Start + run.Length, to);
        if (runEnd <= runStart)
            continue;
        TRunColors c = syntax.RunColors(run.State);
        if (active) {
            c.TextColor = ActiveLineSettings.ActiveLineTextColor;
            c.BkColor = ActiveLineSettings.ActiveLineColor;
        }
        if (breakpoint) {
            c.TextColor = BreakpointTextColor;
            c.BkColor = BreakpointColor;
        }
        // a and b clamp the selection into the run: [runStart, a) lies before it, [a, b) is
        // selected and [b, runEnd) lies after it.
        const int a = std::clamp(selFrom, runStart, runEnd);
        const int b = std::clamp(selTo, a, runEnd);
        if (a > runStart)
            drawPart(p, column, y, view.mid(runStart, a - runStart), c.TextColor, c.BkColor, c.Style);
        if (b > a) {
            // On active or breakpoint lines the selection shows that line's colours swapped
            // instead of the selection colours.
            if (active || breakpoint)
                drawPart(p, column, y, view.mid(a, b - a), c.BkColor, c.TextColor, c.Style);
            else
                drawPart(p, column, y, view.mid(a, b - a), SelColor, SelBkColor, c.Style);
        }
        if (runEnd > b)
            drawPart(p, column, y, view.mid(b, runEnd - b), c.TextColor, c.BkColor, c.Style);
    }
    // The row right of the text takes the breakpoint colour, otherwise the active-line colour,
    // otherwise the background.
    const TColor rest = breakpoint ? BreakpointColor
                        : active   ? ActiveLineSettings.ActiveLineColor
                                   : BkColor();
    const int x = textLeft + (column - LeftColumn()) * cw;
    if (x < right)
        p.fillRect(QRect(std::max(x, textLeft), y, right - std::max(x, textLeft), layout_.LineHeight),
                   ToQColor(rest));
    // Error ranges are character offsets, turned into columns relative to the left column. A range
    // scrolled wholly off the left collapses to 0..0 and is skipped, while a partly visible one is
    // drawn from column 0.
    if (prop && !prop->ErrorStarts.isEmpty()) {
        p.setPen(QPen(Qt::red, 1));
        for (int i = 0; i < prop->ErrorStarts.size() && i < prop->ErrorLengths.size(); ++i) {
            const int start = MemoCells::ColumnOf(text, prop->ErrorStarts[i]);
            const int end = MemoCells::ColumnOf(text, prop->ErrorStarts[i] + prop->ErrorLengths[i]);
            const int from = std::max(0, start - LeftColumn());
            const int to = std::max(0, end - LeftColumn());
            if (from == to)
                continue;
            // The zigzag starts on an even x and steps every two pixels, alternating one pixel
            // below and one above a line two pixels up from the row's bottom.
            int px = (textLeft + from * cw) & ~1;
            const int endX = textLeft + to * cw;
            const int base = y + layout_.LineHeight - 2;
            QPolygon zigzag;
            for (bool down = true; px <= endX; px += 2, down = !down)
                zigzag << QPoint(px, down ? base + 1 : base - 1);
            p.drawPolyline(zigzag);
        }
    }
    p.restore();
}

// Fills the gutter with 48 vertical strips blending from GutterColor to GutterColorTo, or with one
// fill when GutterColorTo is clNone. It then draws a border line and a white line at the right
// edge, then one clipped cell per visible row.
void TAdvMemo::paintGutter(QPainter& p, const QRect& clip) {
    const QRect g = layout_.Gutter();
    const int w = g.width();
    const QColor from = ToQColor(Gutter.GutterColor);
    if (Gutter.GutterColorTo == clNone) {
        p.fillRect(QRect(0, clip.top(), w, clip.height()), from);
    } else {
        const QColor to = ToQColor(Gutter.GutterColorTo);
        for (int i = 0; i < 48; ++i) {
            // Strip i spans i*w/48 to (i+1)*w/48, so a gutter narrower than 48 pixels skips the
            // empty strips; strip 0 has the start colour and strip 47 the end colour.
            const int x0 = i * w / 48, x1 = (i + 1) * w / 48;
            if (x1 > x0)
                p.fillRect(QRect(x0, clip.top(), x1 - x0, clip.height()), mix(from, to, i, 47));
        }
    }
    p.fillRect(QRect(w - 1, clip.top(), 1, clip.height()), ToQColor(Gutter.BorderColor));
    p.fillRect(QRect(w - 2, clip.top(), 1, clip.height()), Qt::white);

    const TAdvMemoStrings& lines = Lines();
    const int rows = layout_.RowsThatFit();
    const int lh = layout_.LineHeight;
    for (int r = 0; r <= rows; ++r) {
        const int row = TopLine() + r;
        // Stops past the last line, except that an empty text still gets row 0.
        if (row >= lines.Count() && !(row == 0 && lines.Count() == 0))
            break;
        const int top = layout_.Row(r).top();
        if (top > clip.bottom() || top + lh < clip.top())
            continue;
        // The rows a wrapped line continues on have an empty gutter.
        if (lines.IsContinuation(row))
            continue;
        // The row cell leaves out the two edge lines, and drawing is clipped to it.
        const QRect rct(0, top, w - 2, lh);
        p.save();
        p.setClipRect(rct);
        if (OnGutterDraw)
            drawGutterRow(p, lines.LineOfRow(row), rct);
        p.restore();
    }
}

void TAdvMemo::drawGutterRow(QPainter& p, int line, const QRect& rct) {
    // A failing application handler must not escape the paint event, nor fail again on every
    // repaint: its message is shown once the paint is over and the default drawing takes its place.
    QString failure;
    try {
        OnGutterDraw(this, p, line, rct);
        return;
    } catch (const Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The failing handler is replaced by the default for good, so later repaints don't call it
    // again.
    OnGutterDraw = [](TAdvMemo* memo, QPainter& canvas, int l, const QRect& r) {
        memo->DefaultGutterDraw(canvas, l, r);
    };
    DefaultGutterDraw(p, line, rct);
    // The message is shown from the event loop after the paint returns, by throwing it inside
    // RunGuarded.
    QTimer::singleShot(0, this, [this, failure] { RunGuarded([&] { throw Exception(failure); }); });
}

// Draws, left to right from the cell's left: the image of the first marker on this line (which
// moves everything after it 16 pixels right), the bookmark flag, the line number, the modified bar
// at the right edge, the marked dot, the breakpoint disc and the active-line arrow.
void TAdvMemo::DefaultGutterDraw(QPainter& p, int line, const QRect& rct) {
    const TAdvMemoStrings& lines = Lines();
    const int row = lines.FirstRowOfLine(line);
    const int top = rct.top(), lh = layout_.LineHeight;
    int x = rct.left();
    // Only the first marker found for the line is drawn; the break ends the search.
    for (int m = 0; m < MarkerList.Markers.Count(); ++m) {
        const TAdvMarker* marker = MarkerList.Markers.Items(m);
        if (marker->LineNumber != line)
            continue;
        const int index =
            MarkerList.UseDefaultMarkerImageIndex ? MarkerList.DefaultMarkerImageIndex : marker->ImageIndex;
        if (index >= 0 && MarkerImageList) {
            QImage image = MarkerImageList->Image(index);
            // Pixels of the transparent colour become fully transparent; alpha is forced on both
            // sides, so it plays no part in the comparison.
            if (!image.isNull() && MarkerList.ImageTransparentColor != clNone) {
                image = image.convertToFormat(QImage::Format_ARGB32);
                const QRgb clear = ToQColor(MarkerList.ImageTransparentColor).rgb();
                for (int iy = 0; iy < image.height(); ++iy) {
                    auto* px = reinterpret_cast<QRgb*>(image.scanLine(iy));
                    for (int ix = 0; ix < image.width(); ++ix)
                        if ((px[ix] | 0xFF000000u) == (clear | 0xFF000000u))
                            px[ix] = 0;
                }
            }
            if (!image.isNull())
                p.drawImage(QPoint(x + 1, top + 2), image);
        }
        x += 16;
        break;
    }
    const TLineProp* prop = row < lines.Count() ? lines.Prop(row) : nullptr;
    if (prop && prop->Bookmarked) {
        // The bookmark flag: a pole and a blue pennant.
        p.fillRect(QRect(x + 2, top + 2, 2, lh - 4), Qt::black);
        p.fillRect(QRect(x + 4, top + 2, 7, 5), QColor(0, 128, 255));
    }
    if (Gutter.ShowLineNumbers) {
        // Shorter numbers are shifted right in steps of 8 pixels: 24 for one digit, 16 for two, 8
        // for three and none from four digits on.
        const QString digits = QString::number(line + Gutter.LineNumberStart);
        QString number = digits;
        if (Gutter.ShowLeadingZeros)
            number = number.rightJustified(Gutter.DigitCount, QLatin1Char('0'));
        number += Gutter.NumberSuffix;
        const int shift = digits.size() == 1 ? 24 : digits.size() == 2 ? 16 : digits.size() == 3 ? 8 : 0;
        p.setFont(Gutter.Font);
        p.setPen(ToQColor(Gutter.LineNumberTextColor));
        p.drawText(QPoint(Gutter.GutterWidth - Gutter.GutterMargin + shift,
                          top + QFontMetrics(Gutter.Font).ascent()),
                   number);
    }
    // Past the text (apart from an empty text's row 0), the remaining marks are skipped.
    if (row >= lines.Count() && !(row == 0 && lines.Count() == 0))
        return;
    if (Gutter.ShowModified) {
        const TColor c = prop && prop->Modified ? Gutter.ModifiedColor : Gutter.ModifiedColorBkg;
        if (c != clNone)
            p.fillRect(QRect(rct.right() + 1 - 4, top, 4, lh), ToQColor(c));
    }
    if (prop && prop->Marked) {
        p.setPen(ToQColor(clNavy));
        p.setBrush(Qt::blue);
        p.drawEllipse(QRect(QPoint(x + 5, top + 8), QPoint(x + 9, top + 12)));
        p.setPen(QColor(0, 255, 255));
        p.drawLine(QPoint(x + 6, top + 8), QPoint(x + 4, top + 10));
    }
    if (prop && prop->Breakpoint) {
        p.setPen(Qt::black);
        p.setBrush(Qt::red);
        p.drawEllipse(QRect(QPoint(x + 2, top + 4), QPoint(x + 12, top + 14)));
    }
    // The arrow is drawn when ActiveLine, passed through LineOfRow, maps to this line.
    if (ActiveLineSettings.ShowActiveLineIndicator && ActiveLine() >= 0 &&
        lines.LineOfRow(ActiveLine()) == line) {
        p.setPen(Qt::gray);
        p.setBrush(QColor(0, 255, 0));
        p.drawPolygon(QPolygon({QPoint(x + 13, top + 7), QPoint(x + 13, top + 11), QPoint(x + 16, top + 11),
                                QPoint(x + 16, top + 14), QPoint(x + 21, top + 9), QPoint(x + 16, top + 4),
                                QPoint(x + 16, top + 7)}));
    }
    p.setBrush(Qt::NoBrush);
}

// ---------------------------------------------------------------- keyboard

bool TAdvMemo::focusNextPrevChild(bool next) {
    // Tab is a character here.
    if (WantTab && !ReadOnly())
        return false;
    // In a read-only editor, or without WantTab, Tab and Shift+Tab move the focus as usual;
    // otherwise returning false keeps Tab for keyPressEvent.
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Handles two events before the base class sees them: the shortcut override for Ctrl editing keys,
// and tooltips for words and tokens.
bool TAdvMemo::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the editor, not to window shortcuts, while it has the focus.
        auto* k = static_cast<QKeyEvent*>(e);
        // Accepting the override sends Ctrl+C, V, X, A, Y, Z and Space to keyPressEvent even where
        // the window has shortcuts on them.
        if ((k->modifiers() & Qt::ControlModifier) &&
            (k->key() == Qt::Key_C || k->key() == Qt::Key_V || k->key() == Qt::Key_X ||
             k->key() == Qt::Key_A || k->key() == Qt::Key_Y || k->key() == Qt::Key_Z ||
             k->key() == Qt::Key_Space)) {
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QPoint vp = viewport()->mapFrom(this, h->pos());
        const QPoint cell = layout_.PointToCell(vp);
        // The hovered cell in document coordinates, remembered so that moving off it hides the
        // tooltip.
        const int cx = std::max(0, cell.x()) + LeftColumn(), cy = std::max(0, cell.y()) + TopLine();
        lastHintCell_ = QPoint(cx, cy);
        if (!layout_.InGutter(vp) && cy < Lines().Count()) {
            // A set handler gets the word and may change the hint text, or set show to false to
            // hide the tooltip.
            auto tryHint = [&](const auto& handler, const TMemoWord& word) {
                if (!handler || word.IsEmpty())
                    return false;
                QString hint = word.Text;
                bool show = true;
                handler(this, cx, cy, word.Text, hint, show);
                if (show)
                    QToolTip::showText(h->globalPos(), hint, this);
                else
                    QToolTip::hideText();
                return true;
            };
            // The token hint is tried only when no word handler is set or no word lies under the
            // pointer.
            if (tryHint(OnHintForWord, WordAt(cx, cy)) ||
                tryHint(OnHintForToken,
                        MemoWords::Around(Lines().Get(cy), cx, MemoWords::IsTokenDelimiter))) {
                e->accept();
                return true;
            }
        }
    }
    return QAbstractScrollArea::event(e);
}

void TAdvMemo::keyPressEvent(QKeyEvent* e) {
    RunGuarded([&] {
        // KeyDown gets every key first; any typed text then goes to KeyPressText or KeyPress.
        int key = toVk(e->key());
        const TShiftState shift = toShift(e->modifiers());
        KeyDown(key, shift);
        const QString text = e->text();
        const bool command = (e->modifiers() & Qt::ControlModifier) && !(e->modifiers() & Qt::AltModifier);
        // Ctrl without Alt never types multi-unit text, and text starting below 32 goes through
        // typedChar instead.
        if (!command && text.size() > 1 && text[0].unicode() >= 32) {
            // More than one unit: an emoji's surrogate pair or a composed sequence, typed whole.
            KeyPressText(text);
            return;
        }
        QChar c = typedChar(e);
        if (!c.isNull())
            KeyPress(c);
    });
    // The event is accepted even when the guarded work threw, so it doesn't reach the parent.
    e->accept();
}

void TAdvMemo::keyReleaseEvent(QKeyEvent* e) {
    RunGuarded([&] {
        int key = toVk(e->key());
        KeyUp(key, toShift(e->modifiers()));
    });
    e->accept();
}

// ---------------------------------------------------------------- mouse

QString TAdvMemo::urlAt(int column, int line) const {
    // Returns the URL chunk that covers the character at `column`. The result is empty when URL
    // awareness is off, the line is out of range, or the character lies in a chunk that is not a
    // URL.
    if (!UrlAware() || line < 0 || line >= Lines().Count())
        return QString();
    const QString& text = Lines().Get(line);
    for (const TLineChunk& chunk : TMemoSyntax::SplitChunks(text, true))
        if (column >= chunk.Start && column < chunk.Start + chunk.Length)
            return chunk.IsURL ? text.mid(chunk.Start, chunk.Length) : QString();
    return QString();
}

void TAdvMemo::checkUrlClick() {
    // A Ctrl+click on a URL goes to OnURLClick when that handler is set, in place of the default
    // opening.
    const QString url = urlAt(CaretX(), CaretY());
    if (url.isEmpty())
        return;
    if (OnURLClick) {
        OnURLClick(this, url);
        return;
    }
    // Only schemes that open a page, a mail or a file: a link must not start programs.
    const QUrl u = QUrl::fromUserInput(url);
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto") || scheme == QLatin1String("file"))
        QDesktopServices::openUrl(u);
}

// Moves the caret to the cell under pos. A left press strictly inside the selection without Shift
// only arms a drag and leaves caret and selection as they are. Any other left press starts a mouse
// selection (extended with Shift), and with Ctrl it also tries a URL click.
void TAdvMemo::placeCaret(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods, bool pressing) {
    if (!layout_.TextArea().contains(pos))
        return;
    const QPoint cell = layout_.PointToCell(pos);
    const QPoint at = CellToPos(cell.x(), cell.y());
    if (pressing && SelAvail()) {
        int sx = SelStartX(), sy = SelStartY(), ex = SelEndX(), ey = SelEndY();
        if (sy > ey || (sy == ey && sx > ex)) {
            std::swap(sx, ex);
            std::swap(sy, ey);
        }
        // The test is strict, so a press exactly on either end of the selection places the caret
        // instead.
        const bool afterStart = at.y() > sy || (at.y() == sy && at.x() > sx);
        const bool beforeEnd = at.y() < ey || (at.y() == ey && at.x() < ex);
        if (afterStart && beforeEnd && !(mods & Qt::ShiftModifier)) {
            dragPending_ = true;
            return;
        }
    }
    // The first mouse move after placing the caret is ignored by mouseMoveEvent.
    justPositioned_ = true;
    CaretTo(at.x(), at.y());
    ScrollCaretIntoView();
    if (button == Qt::LeftButton && pressing) {
        if (mods & Qt::ShiftModifier)
            ExtendSelection();
        else
            ResetSelection();
        mouseSelecting_ = true;
        if (mods & Qt::ControlModifier)
            checkUrlClick();
    }
    caretOn_ = true;
    UpdateCaretDisplay();
}

void TAdvMemo::mousePressEvent(QMouseEvent* e) {
    RunGuarded([&] {
        const QPoint pos = e->position().toPoint();
        dragPending_ = false;
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        const QPoint cell = layout_.PointToCell(pos);
        const int row = TopLine() + std::max(0, cell.y());
        const bool lineExists = row < Lines().Count();
        // A right press in the gutter only reports its line; presses with buttons other than the
        // left one go no further.
        if (e->button() == Qt::RightButton && layout_.InGutter(pos) && OnGutterRightClick && lineExists)
            OnGutterRightClick(this, Lines().LineOfRow(row));
        if (e->button() != Qt::LeftButton)
            return;
        // A press soon after a double click on the same spot selects the line.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A triple click: within the double-click interval after the last double click, and within
        // 4 pixels (Manhattan distance) of its spot.
        if (lastDoubleClick_ >= 0 && now - lastDoubleClick_ <= QApplication::doubleClickInterval() &&
            (pos - pressPos_).manhattanLength() <= 4 && layout_.TextArea().contains(pos)) {
            lastDoubleClick_ = -1;
            selectLineAtCaret();
            return;
        }
        pressPos_ = pos;
        lastMousePos_ = pos;
        placeCaret(pos, Qt::LeftButton, e->modifiers(), true);
        // With ActiveLineAtCursor, each left press makes the caret's row the active line.
        if (ActiveLineSettings.ActiveLineAtCursor)
            SetActiveLine(CaretY());
        if (layout_.InGutter(pos) && lineExists && OnGutterClick)
            OnGutterClick(this, Lines().LineOfRow(row));
    });
}

// Moves the caret to the cell under pos and extends the selection to it. When pos lies outside the
// window the row lies outside too, and if the top line changed as a result, the whole window is
// repainted.
void TAdvMemo::dragSelectTo(QPoint pos) {
    const QPoint cell = layout_.PointToCell(pos);
    const int oldTop = TopLine();
    SetCaretY(TopLine() + cell.y());
    int column;
    // Left of the text with no horizontal scroll, the column is 0; otherwise it is the cell's
    // character index, capped at the line's length.
    if (pos.x() < layout_.TextLeft() && LeftColumn() == 0)
        column = 0;
    else
        column = std::min(static_cast<int>(Lines().Get(CaretY()).size()),
                          PosOfColumn(std::max(0, cell.x() + LeftColumn()), CaretY()));
    SetCaretX(column);
    ExtendSelection();
    if (oldTop != TopLine())
        viewport()->update();
}

void TAdvMemo::mouseMoveEvent(QMouseEvent* e) {
    RunGuarded([&] {
        const QPoint pos = e->position().toPoint();
        lastMousePos_ = pos;
        // A text cursor over the text and an arrow elsewhere; a URL under the pointer turns it
        // into a pointing hand further down.
        viewport()->setCursor(layout_.TextArea().contains(pos) ? Cursor : Qt::ArrowCursor);
        if (justPositioned_) {
            justPositioned_ = false;
            return;
        }
        const QPoint cell = layout_.PointToCell(pos);
        const QPoint hovered(std::max(0, cell.x()) + LeftColumn(), std::max(0, cell.y()) + TopLine());
        // An x of -1 in lastHintCell_ means no tooltip is tied to a cell.
        if (lastHintCell_.x() >= 0 && hovered != lastHintCell_) {
            QToolTip::hideText();
            lastHintCell_ = QPoint(-1, -1);
        }
        // A drag starts once the pointer is more than 2 pixels from a press that armed it. The
        // data carries the text and this widget's address, so that dropEvent can recognise its own
        // drag.
        if (dragPending_ && (e->buttons() & Qt::LeftButton) && (pos - pressPos_).manhattanLength() > 2) {
            dragPending_ = false;
            auto* data = new QMimeData;
            data->setText(SelText());
            data->setData(kDragFormat, QByteArray::number(reinterpret_cast<quintptr>(this)));
            auto* drag = new QDrag(this);
            drag->setMimeData(data);
            // exec returns only when the drag is over; move is the default action.
            drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
            return;
        }
        if (layout_.TextArea().contains(pos) && hovered.y() < Lines().Count() &&
            !urlAt(hovered.x(), hovered.y()).isEmpty())
            viewport()->setCursor(Qt::PointingHandCursor);
        if ((e->buttons() & Qt::LeftButton) && mouseSelecting_ && !dragPending_) {
            dragSelectTo(pos);
            // Held above or below the text, the selection keeps growing as the text scrolls.
            const bool outside = pos.y() < 0 || pos.y() >= layout_.Height;
            if (outside && !autoScrollTimer_.isActive())
                autoScrollTimer_.start();
            else if (!outside)
                autoScrollTimer_.stop();
        }
    });
}

void TAdvMemo::mouseReleaseEvent(QMouseEvent* e) {
    RunGuarded([&] {
        autoScrollTimer_.stop();
        if (e->button() == Qt::LeftButton)
            RestartCaretBlink();
        mouseSelecting_ = false;
        if (dragPending_) {
            // A press inside the selection that did not drag: a plain click.
            dragPending_ = false;
            ResetSelection();
            // Placing with pressing false moves the caret without starting a mouse selection; the
            // selection is reset before and after the move.
            placeCaret(e->position().toPoint(), e->button(), Qt::NoModifier, false);
            ResetSelection();
        }
    });
}

void TAdvMemo::selectWordAtCaret() {
    const QString& line = Lines().Get(CaretY());
    // Nothing is selected when the caret is past the line's end or on a delimiter; otherwise the
    // word is selected and the caret goes to its end.
    if (CaretX() >= line.size() || IsDelimiter(line[CaretX()]))
        return;
    const TMemoWord word = WordAt(CaretX(), CaretY());
    ResetSelection();
    SetSelection(word.Start, CaretY(), word.End, CaretY());
    CaretTo(word.End, CaretY());
    viewport()->update();
}

void TAdvMemo::selectLineAtCaret() {
    // The whole line, all rows of it when wrapped.
    const TAdvMemoStrings& lines = Lines();
    int first = CaretY(), last = CaretY();
    // Walks up over continuation rows to the line's first row, then down over the rows that
    // continue it; the caret goes to the end of the last one.
    while (first > 0 && lines.IsContinuation(first))
        --first;
    while (last + 1 < lines.Count() && lines.IsContinuation(last + 1))
        ++last;
    const int end = static_cast<int>(lines.Get(last).size());
    CaretTo(end, last);
    SetSelection(0, first, end, last);
}

void TAdvMemo::mouseDoubleClickEvent(QMouseEvent* e) {
    RunGuarded([&] {
        const QPoint pos = e->position().toPoint();
        const QPoint cell = layout_.PointToCell(pos);
        const int row = TopLine() + std::max(0, cell.y());
        if (layout_.InGutter(pos)) {
            if (row < Lines().Count() && OnGutterDblClick)
                OnGutterDblClick(this, Lines().LineOfRow(row));
            return;
        }
        if (e->button() != Qt::LeftButton || !layout_.TextArea().contains(pos))
            return;
        if (OnDblClick)
            OnDblClick(this);
        // The first click of the pair placed the caret; place it again in case it came alone.
        placeCaret(pos, Qt::LeftButton, Qt::NoModifier, false);
        pressPos_ = pos;
        // Remembered for the triple-click test in mousePressEvent.
        lastDoubleClick_ = QDateTime::currentMSecsSinceEpoch();
        mouseSelecting_ = false;
        selectWordAtCaret();
    });
}

void TAdvMemo::wheelEvent(QWheelEvent* e) {
    RunGuarded([&] {
        // A notch (120) is 4 lines; touchpads and fine wheels send less at a time, in angle or in
        // pixels, and what is not yet worth a line is kept for the next event.
        int lines = 0, columns = 0;
        const int lh = std::max(1, layout_.LineHeight), cw = std::max(1, layout_.CharWidth);
        if (!e->pixelDelta().isNull()) {
            wheelPixels_ += e->pixelDelta().y();
            lines = wheelPixels_ / lh;
            wheelPixels_ -= lines * lh;
            wheelPixelsX_ += e->pixelDelta().x();
            columns = wheelPixelsX_ / cw;
            wheelPixelsX_ -= columns * cw;
        } else {
            wheelAngle_ += e->angleDelta().y();
            // 30 angle units make one line: 45 gives 1 line and keeps 15, and -120 gives -4.
            lines = wheelAngle_ / 30;
            wheelAngle_ -= lines * 30;
            wheelAngleX_ += e->angleDelta().x();
            columns = wheelAngleX_ / 30;
            wheelAngleX_ -= columns * 30;
        }
        const int rows = layout_.RowsThatFit();
        const int count = Lines().Count();
        // Positive deltas scroll toward the start and negative ones toward the end. Scrolling
        // toward the end happens only while lines remain below the window, and toward the start
        // only when the text is taller than the window.
        if (lines < 0) {
            if (TopLine() + rows < count)
                SetTopLine(TopLine() - lines);
        } else if (lines > 0 && count > rows) {
            SetTopLine(std::max(0, TopLine() - lines));
        }
        // Horizontal wheel movement scrolls columns only without word wrap.
        if (columns != 0 && WordWrap() == TWordWrapStyle::wwNone)
            SetLeftColumn(std::max(0, LeftColumn() - columns));
    });
    e->accept();
}

// ---------------------------------------------------------------- input methods

void TAdvMemo::inputMethodEvent(QInputMethodEvent* e) {
    RunGuarded([&] {
        const QString commit = e->commitString();
        // A read-only editor inserts nothing and shows no preedit.
        if (!ReadOnly() && (!commit.isEmpty() || e->replacementLength() > 0)) {
            if (e->replacementLength() > 0 && CaretY() < Lines().Count()) {
                // The method replaces text around the caret (a correction): it goes first.
                const int len = static_cast<int>(Lines().Get(CaretY()).size());
                // replacementStart is relative to the caret: with the caret at 10, start -3 and
                // length 3, characters 7 to 10 are replaced.
                const int from = std::clamp(CaretX() + e->replacementStart(), 0, len);
                const int to = std::clamp(from + e->replacementLength(), from, len);
                SetSelection(from, CaretY(), to, CaretY());
                CaretTo(to, CaretY());
                // The replaced range is selected and removed before the commit string is typed.
                ClearSelection(true);
            }
            typing_ = true;
            KeyPressText(commit);
        }
        // The preedit string is only drawn by paintEvent and is not in the document until
        // committed.
        preedit_ = ReadOnly() ? QString() : e->preeditString();
        viewport()->update();
    });
    e->accept();
}

QVariant TAdvMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    const TAdvMemoStrings& lines = Lines();
    const QString line = CaretY() < lines.Count() ? lines.Get(CaretY()) : QString();
    // Positions are character offsets within the caret's line, clamped to its length; a caret row
    // past the text reports an empty line.
    const int caret = std::min(CaretX(), static_cast<int>(line.size()));
    switch (query) {
    case Qt::ImEnabled:
        return !ReadOnly();
    case Qt::ImCursorRectangle:
        // The caret rectangle moved by the viewport's offset inside the frame, giving widget
        // coordinates.
        return QRectF(CaretRect().translated(viewport()->pos()));
    case Qt::ImFont:
        return font_;
    case Qt::ImCursorPosition:
        return caret;
    case Qt::ImAnchorPosition: {
        // The selection's other end when it lies on the caret's line.
        const QPoint anchor(SelStartX(), SelStartY());
        const QPoint end(SelEndX(), SelEndY());
        // The anchor is whichever selection end isn't the caret; when that end lies on another
        // line, the caret itself is reported.
        const QPoint other = end == QPoint(CaretX(), CaretY()) ? anchor : end;
        return SelAvail() && other.y() == CaretY() ? std::min(other.x(), static_cast<int>(line.size()))
                                                   : caret;
    }
    case Qt::ImSurroundingText:
        return line;
    case Qt::ImTextBeforeCursor:
        return line.left(caret);
    case Qt::ImTextAfterCursor:
        return line.mid(caret);
    case Qt::ImCurrentSelection:
        return SelText();
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------- context menu

QMenu* TAdvMemo::BuiltInMenu() {
    // A new menu is built on each call and replaces the previous one, so the enabled states
    // reflect the moment it is built.
    builtInMenu_ = std::make_unique<QMenu>(this);
    QMenu* menu = builtInMenu_.get();
    // Each action carries its command number and runs it guarded; runCommand maps the same
    // numbers.
    auto add = [this, menu](const QString& caption, int command, bool enabled) {
        QAction* a = menu->addAction(caption);
        a->setData(command);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this,
                [this, command] { RunGuarded([this, command] { runCommand(command); }); });
    };
    const bool sel = SelAvail();
    add(QStringLiteral("Undo\tCtrl-Z"), 5, CanUndo() && !ReadOnly());
    add(QStringLiteral("Redo\tCtrl-Shift-Z"), 6, CanRedo() && !ReadOnly());
    menu->addSeparator();
    add(QStringLiteral("Copy\tCtrl-C"), 1, sel);
    add(QStringLiteral("Cut\tCtrl-X"), 2, sel);
    add(QStringLiteral("Paste\tCtrl-V"), 3, !ClipboardText().isEmpty() && !ReadOnly());
    add(QStringLiteral("Delete"), 7, sel);
    menu->addSeparator();
    add(QStringLiteral("Select All\tCtrl-A"), 4, true);
    return menu;
}

void TAdvMemo::runCommand(int command) {
    switch (command) {
    case 1:
        CopyToClipboard();
        break;
    case 2:
        CutToClipboard();
        break;
    case 3:
        PasteFromClipboard();
        break;
    case 4:
        SelectAll();
        break;
    case 5:
        Undo();
        break;
    case 6:
        Redo();
        break;
    case 7:
        ClearSelection(true);
        break;
    default:
        break;
    }
    // An unknown number does nothing beyond the repaint.
    viewport()->update();
}

void TAdvMemo::contextMenuEvent(QContextMenuEvent* e) {
    if (!hasFocus())
        setFocus(Qt::PopupFocusReason);
    // PopupMenu, when set, replaces the built-in menu everywhere, the gutter included.
    if (PopupMenu) {
        PopupMenu->popup(e->globalPos());
        return;
    }
    const QPoint pos = viewport()->mapFrom(this, e->pos());
    // A mouse right-click on the gutter gets no built-in menu, while a keyboard request there
    // does.
    if (e->reason() == QContextMenuEvent::Mouse && pos.x() < layout_.Gutter().width())
        return;
    BuiltInMenu()->popup(e->globalPos());
}

// ---------------------------------------------------------------- focus

void TAdvMemo::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // With the caret rectangle forgotten, the next paint draws the caret afresh.
    lastCaretRect_ = QRect();
    RestartCaretBlink();
    viewport()->update();
}

void TAdvMemo::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    // The hint timer restarts so that a visible hint hides after the delay. The hint is hidden at
    // once unless the focus went to a popup or was lost while the hint window itself was being
    // shown.
    hintTimer_.start();
    if (!hintBeingShown_ && e->reason() != Qt::PopupFocusReason)
        HideParameterHint();
    blinkTimer_.stop();
    viewport()->update();
}

// ---------------------------------------------------------------- drag and drop, files

void TAdvMemo::dragEnterEvent(QDragEnterEvent* e) {
    // Enter and move use the same acceptance test.
    dragMoveEvent(e);
}

void TAdvMemo::dragMoveEvent(QDragMoveEvent* e) {
    const QMimeData* data = e->mimeData();
    bool accept = false;
    // Accepted: a drag from any editor onto an editable one, URLs when AcceptFiles is set, or
    // whatever OnDragOver allows.
    if (data->hasFormat(kDragFormat) && !ReadOnly())
        accept = true;
    else if (AcceptFiles && data->hasUrls())
        accept = true;
    else if (OnDragOver)
        OnDragOver(this, data, accept);
    if (accept)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TAdvMemo::dropEvent(QDropEvent* e) {
    const QMimeData* data = e->mimeData();
    RunGuarded([&] {
        if (AcceptFiles && data->hasUrls()) {
            // Each local file is loaded in turn, and non-local URLs are ignored.
            for (const QUrl& url : data->urls())
                if (url.isLocalFile())
                    loadDroppedFile(url.toLocalFile());
            e->acceptProposedAction();
            return;
        }
        if (ReadOnly())
            return;
        // own means the drag came from this editor, because the address it carries matches.
        const bool own = data->data(kDragFormat) == QByteArray::number(reinterpret_cast<quintptr>(this));
        const QPoint pos = e->position().toPoint();
        if (!layout_.TextArea().contains(pos))
            return;
        const QPoint cell = layout_.PointToCell(pos);
        const QPoint at = CellToPos(cell.x(), cell.y());
        QPoint target = ToRecordPos(at.x(), at.y());
        // A foreign drop always copies its text; an own drop moves it unless Ctrl is held.
        const bool copy = !own || (e->modifiers() & Qt::ControlModifier);
        const QString text = own ? SelText() : data->text();
        if (own && SelAvail()) {
            int sx = SelStartX(), sy = SelStartY(), ex = SelEndX(), ey = SelEndY();
            if (sy > ey || (sy == ey && sx > ex)) {
                std::swap(sx, ex);
                std::swap(sy, ey);
            }
            // Selection ends and target are compared in ToRecordPos coordinates.
            const QPoint from = ToRecordPos(sx, sy), to = ToRecordPos(ex, ey);
            auto before = [](QPoint a, QPoint b) {
                return a.y() < b.y() || (a.y() == b.y() && a.x() < b.x());
            };
            // Dropped onto itself: nothing moves.
            if (!before(target, from) && before(target, to))
                return;
            if (!copy) {
                // The drop point was measured in the text before the move took the selection out.
                if (!before(target, to)) {
                    if (target.y() == to.y())
                        target = QPoint(from.x() + target.x() - to.x(), from.y());
                    else
                        target.ry() -= to.y() - from.y();
                }
                ClearSelection(false);
            }
        }
        // The text is inserted at the target with no selection, and the drag source is told
        // whether it was a move or a copy.
        const QPoint p = FromRecordPos(target.x(), target.y());
        CaretTo(p.x(), p.y());
        ResetSelection();
        InsertText(text);
        e->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
    });
    viewport()->update();
}

void TAdvMemo::loadDroppedFile(const QString& fileName) {
    bool defaultHandler = true;
    // OnFileDrop can take the drop over by clearing defaultHandler.
    if (OnFileDrop)
        OnFileDrop(this, fileName, defaultHandler);
    if (!defaultHandler)
        return;
    // Loading replaces the text and forgets its undo: changes are not thrown away unasked.
    if (Modified() &&
        !prompts().Confirm(QStringLiteral("The text has unsaved changes. Replace it with \"%1\"?")
                               .arg(QFileInfo(fileName).fileName()),
                           IPrompts::TConfirmButtons::YesNo))
        return;
    Lines().LoadFromFile(fileName);
    viewport()->update();
}

// ---------------------------------------------------------------- error position

void TAdvMemo::ShowErrorPosition(int row, int column) {
    // row and column count from 1, and values below 1 go to 0, so (3, 1) puts the caret at the
    // first character of the third line.
    const QPoint p = FromRecordPos(std::max(0, column - 1), std::max(0, row - 1));
    CaretTo(p.x(), p.y());
    ResetSelection();
    ScrollCaretIntoView();
    setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- completion and hints

void TAdvMemo::SetDatabaseEntries(const QStringList& tables,
                                  std::function<QStringList(const QString&)> fieldsOf) {
    completion_.SetDatabaseTables(tables);
    completion_.FieldsOfTable = std::move(fieldsOf);
}

TAdvAutoform* TAdvMemo::CompletionPopup() const {
    return popup_.data();
}

TAdvHintForm* TAdvMemo::HintWindow() const {
    return hintForm_.data();
}

bool TAdvMemo::CompletionVisible() const {
    return popup_ && popup_->isVisible();
}

bool TAdvMemo::HintVisible() const {
    return hintForm_ && hintForm_->isVisible();
}

void TAdvMemo::StartCompletionTimer() {
    // A negative delay starts the timer at 0.
    completionTimer_.setInterval(std::max(0, completion_.Settings.Delay));
    completionTimer_.start();
}

void TAdvMemo::StopCompletionTimer() {
    completionTimer_.stop();
}

void TAdvMemo::completionTimeout() {
    // The automatic path requires completion to be active and AutoDisplay to be on;
    // ShowCompletionList skips both checks.
    if (completion_.Settings.Active && completion_.Settings.AutoDisplay && completion_.Open(true))
        showPopup();
}

void TAdvMemo::ShowCompletionList() {
    if (completion_.Open(false))
        showPopup();
}

void TAdvMemo::showPopup() {
    // The popup is created once, refreshed on every show and placed two pixels below the caret's
    // row. It is sized to its content when SizeDropDown is set, and focus goes to its list.
    if (!popup_)
        popup_ = new TAdvAutoform(this);
    popup_->Refresh();
    const QPoint at = viewport()->mapToGlobal(
        QPoint((CaretColumn() - LeftColumn()) * layout_.CharWidth + layout_.TextLeft(),
               (CaretY() - TopLine() + 1) * layout_.LineHeight + 2));
    const int width = completion_.Settings.SizeDropDown ? popup_->ContentWidth() : completion_.Settings.Width;
    popup_->setGeometry(QRect(at, QSize(width, completion_.Settings.Height)));
    popup_->show();
    popup_->List()->setFocus(Qt::PopupFocusReason);
}

void TAdvMemo::CompletionListClosed(bool accepted) {
    setFocus(Qt::PopupFocusReason);
    RestartCaretBlink();
    // Focus returns to the editor, and a parameter hint follows when the accepted entry added
    // parentheses and hints are not off.
    if (accepted && Completion().LastAcceptAddedParens() && autoHint_ != TAutoHintParameters::hpNone)
        ShowParameterHint();
    viewport()->update();
}

void TAdvMemo::SetAutoHintParameters(TAutoHintParameters mode) {
    autoHint_ = mode;
    HideParameterHint();
}

void TAdvMemo::SetAutoHintParameterDelay(int ms) {
    hintDelay_ = ms;
    // A delay of 0 or less leaves the previous interval in place.
    if (ms > 0)
        hintTimer_.setInterval(ms);
}

void TAdvMemo::ShowParameterHint() {
    // No hint appears without a styler in use, when no hint applies at the caret (any shown hint
    // is then hidden), or when the caret's row is out of view.
    if (!SyntaxStyles() || !UseStyler())
        return;
    TParamHint hint;
    if (!completion_.HintAtCaret(hint)) {
        HideParameterHint();
        return;
    }
    const int row = CaretY() - TopLine();
    if (row < 0 || row > layout_.RowsThatFit())
        return;
    positionHint(hint);
    hintTimer_.start();
}

void TAdvMemo::positionHint(const TParamHint& hint) {
    if (!hintForm_)
        hintForm_ = new TAdvHintForm(this);
    const THintParameter& chars = SyntaxStyles()->HintParameter;
    hintForm_->SetHint(hint, chars.TextColor, chars.BkColor);
    // The hint is placed one row above or below the caret's row, as AutoHintParameterPosition
    // says, at the caret's column.
    const int row = AutoHintParameterPosition == TAutoHintParameterPosition::hpBelowCode
                        ? CaretY() - TopLine() + 1
                        : CaretY() - TopLine() - 1;
    const QPoint at = viewport()->mapToGlobal(QPoint(
        layout_.TextLeft() + (CaretColumn() - LeftColumn()) * layout_.CharWidth, row * layout_.LineHeight));
    hintForm_->setGeometry(QRect(at, hintForm_->SizeFor()));
    // hintBeingShown_ is set only around show(), so a focus loss during show() doesn't hide the
    // hint.
    hintBeingShown_ = true;
    hintForm_->show();
    hintBeingShown_ = false;
}

void TAdvMemo::RefreshParameterHint() {
    if (autoHint_ == TAutoHintParameters::hpAuto)
        ShowParameterHint();
}

void TAdvMemo::HideParameterHint() {
    if (hintForm_ && hintForm_->isVisible())
        hintForm_->hide();
}
