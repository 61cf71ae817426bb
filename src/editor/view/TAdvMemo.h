#pragma once

#include "editor/TAdvCustomMemo.h"
#include "editor/TLineTokenCache.h"
#include "editor/TMemoCompletion.h"
#include "editor/TMemoLayout.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <memory>

class IPrompts;
class QMenu;
class QMimeData;
class QLabel;
class TImageList;
class TAdvAutoform;
class TAdvHintForm;

enum class TBorderStyle { bsNone, bsSingle };

struct TAdvGutter {
    bool Visible = true;
    int GutterWidth = 45;
    int GutterMargin = 45;
    TColor GutterColor = clBtnFace;
    TColor GutterColorTo = clWhite;
    TColor BorderColor = clGray;
    QFont Font{QStringLiteral("Courier New"), 10};
    bool ShowLineNumbers = true;
    int LineNumberStart = 1;
    TColor LineNumberTextColor = clBlack;
    bool ShowLeadingZeros = false;
    int DigitCount = 4;
    QString NumberSuffix;
    bool ShowModified = false;
    TColor ModifiedColor = clYellow;
    TColor ModifiedColorBkg = clLime;
};

// Print settings kept with the editor; nothing prints the editor's text.
struct TAdvMemoPrintOptions {
    QString JobName;
    QString Title;
    int MarginLeft = 0, MarginRight = 0, MarginTop = 0, MarginBottom = 0;
    bool PageNr = false;
    QString PagePrefix;
    bool PrintLineNumbers = false;
};

// The code editor on screen: a thin view over the document of TAdvCustomMemo. It paints the gutter
// and the styled text on the character grid, scrolls, turns keys and mouse into the document's
// operations, and shows the completion list and the parameter hint of TMemoCompletion.
class TAdvMemo : public QAbstractScrollArea, public TAdvCustomMemo {
    Q_OBJECT
public:
    explicit TAdvMemo(QWidget* parent = nullptr);
    ~TAdvMemo() override;

    // --- look ---
    // A font whose characters differ in width is replaced by "FixedSys" (a fixed-pitch face).
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }
    TColor SelColor = clWhite;
    TColor SelBkColor = clNavy;
    bool HideSelection = true;
    bool ShowRightMargin = true;
    TColor RightMarginColor = 14869218;
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(TColor color);
    // A single border drawn as a sunken 3D edge (two pixels) in place of the flat line.
    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool on);
    // The matching-block highlight's colours; nothing in the editor sets block positions yet.
    bool BlockShow = true;
    TColor BlockColor = clAqua;
    TColor BlockLineColor = clNone;
    TAdvMemoPrintOptions PrintOptions;
    TColor BreakpointColor = clRed;
    TColor BreakpointTextColor = clWhite;
    // Shows "Row : n" beside the pointer while the vertical thumb is dragged.
    bool ScrollHint = false;
    // The window of that hint (null until first shown).
    QLabel* ScrollHintWindow() const { return scrollHint_; }
    TAdvGutter Gutter;
    // Gutter colours from the desktop's palette, applied now and whenever the palette changes.
    bool AutoThemeAdapt() const { return autoThemeAdapt_; }
    void SetAutoThemeAdapt(bool on);
    // Images of the gutter markers (not owned); pixels of MarkerList.ImageTransparentColor are clear.
    const TImageList* MarkerImageList = nullptr;
    // Call after changing Gutter or the colours: measures anew and repaints.
    void LookChanged();
    const TMemoLayout& Layout() const { return layout_; }

    // --- completion and hints ---
    TMemoCompletion& Completion() { return completion_; }
    const TMemoCompletion& Completion() const { return completion_; }
    // With AutoCompletion ShowImages: its images 0 to 4 stand for variables, properties, events,
    // procedures (and functions) and methods in the list (not owned; built-in pictures without).
    const TImageList* AutoCompletionListImages = nullptr;
    // Completion entries of the open database: its table names, and after "Table." that table's
    // field names (from `fieldsOf`).
    void SetDatabaseEntries(const QStringList& tables, std::function<QStringList(const QString&)> fieldsOf);
    TAutoHintParameters AutoHintParameters() const { return autoHint_; }
    void SetAutoHintParameters(TAutoHintParameters mode);
    TAutoHintParameterPosition AutoHintParameterPosition = TAutoHintParameterPosition::hpBelowCode;
    int AutoHintParameterDelay() const { return hintDelay_; }
    void SetAutoHintParameterDelay(int ms);
    QTimer* CompletionTimer() { return &completionTimer_; }
    QTimer* HintTimer() { return &hintTimer_; }
    QTimer* BlinkTimer() { return &blinkTimer_; }
    QTimer* AutoScrollTimer() { return &autoScrollTimer_; }
    // The popup list (null until first shown) and the hint window.
    TAdvAutoform* CompletionPopup() const;
    TAdvHintForm* HintWindow() const;
    bool CompletionVisible() const;
    // The completion list has closed, accepting an entry or not: the editor takes the focus back.
    void CompletionListClosed(bool accepted);
    bool HintVisible() const;

    // --- error position from a failed statement (row and column 1-based, as messages give them)
    void ShowErrorPosition(int row, int column);

    // --- mouse, menu, files ---
    bool AcceptFiles = false;
    QMenu* PopupMenu = nullptr;
    Qt::CursorShape Cursor = Qt::IBeamCursor;
    // The built-in context menu for the current state (the view owns it until the next call).
    QMenu* BuiltInMenu();
    // Asked before a dropped file replaces unsaved text.
    void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }
    bool CaretShown() const { return caretOn_ && hasFocus() && !HiddenCaret; }
    QRect CaretRect() const;
    // The caret's grid column (wide characters count two cells, accents none).
    int CaretColumn() const;
    // The colouring of the long line last painted (for tests and benchmarks).
    const TLineTokenCache& LongLineTokens() const { return tokenCache_; }

    std::function<void(TAdvMemo*, int line)> OnGutterClick;
    std::function<void(TAdvMemo*, int line)> OnGutterRightClick;
    std::function<void(TAdvMemo*, int line)> OnGutterDblClick;
    std::function<void(TAdvMemo*, const QString& url)> OnURLClick;
    std::function<void(TAdvMemo*, int x, int y, const QString& value, QString& hint, bool& show)>
        OnHintForWord;
    std::function<void(TAdvMemo*, int x, int y, const QString& value, QString& hint, bool& show)>
        OnHintForToken;
    std::function<void(TAdvMemo*, const QString& fileName, bool& defaultHandler)> OnFileDrop;
    std::function<void(TAdvMemo*, int row, QString& hint)> OnScrollHint;
    // Draws the gutter of one line (logical line number, the row's rectangle). DefaultGutterDraw is
    // assigned at creation; an application handler replaces it and may call it.
    std::function<void(TAdvMemo*, QPainter& canvas, int lineNo, const QRect& rct)> OnGutterDraw;
    void DefaultGutterDraw(QPainter& canvas, int lineNo, const QRect& rct);
    std::function<void(TAdvMemo*)> OnDblClick;
    // Runs the work of an event handler: an error is shown to the user, never thrown out of it.
    bool RunGuarded(const std::function<void()>& f);
    // Decides whether a drag from elsewhere may drop here (dragged text of this editor always may).
    std::function<void(TAdvMemo*, const QMimeData* data, bool& accept)> OnDragOver;

protected:
    // document hooks
    void Invalidate() override;
    void InvalidateRows(int first, int last) override;
    void UpdateScrollBars() override;
    void UpdateCaretDisplay() override;
    void TakeFocus() override;
    bool AutoCompletionActive() const override { return completion_.Settings.Active; }
    void ShowCompletionList() override;
    bool ParameterHintsEnabled() const override { return autoHint_ != TAutoHintParameters::hpNone; }
    void ShowParameterHint() override;
    void RefreshParameterHint() override;
    void HideParameterHint() override;
    void StartCompletionTimer() override;
    void StopCompletionTimer() override;
    void RestartCaretBlink() override;

    // Qt events
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

public:
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // The text an input method is composing (empty when none).
    const QString& Preedit() const { return preedit_; }

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void measure();
    void syncGeometry();
    void paintGutter(QPainter& p, const QRect& clip);
    void drawGutterRow(QPainter& p, int line, const QRect& rct);
    IPrompts& prompts();
    void showScrollHint(int position);
    void hideScrollHint();
    void adaptTheme();
    // Paints the cells of one row inside `clip`; the state becomes the one after the line (for a
    // long line only when `needEndState`).
    void paintLine(QPainter& p, int row, int line, TParseState& state, const TMemoSyntax& syntax,
                   const QRect& clip, bool needEndState);
    // Draws text from grid column `column` (moved past it).
    void drawPart(QPainter& p, int& column, int y, QStringView text, TColor fg, TColor bg, int style);
    const QFont& styledFont(int style);
    void placeCaret(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods, bool pressing);
    void dragSelectTo(QPoint pos);
    void selectWordAtCaret();
    void selectLineAtCaret();
    void checkUrlClick();
    QString urlAt(int column, int line) const;
    void runCommand(int command);
    void loadDroppedFile(const QString& fileName);
    void completionTimeout();
    void showPopup();
    void positionHint(const TParamHint& hint);

    TMemoLayout layout_;
    QFont font_;
    QFont styleFonts_[16];
    bool styleFontReady_[16] = {};
    bool fixedGrid_ = true;
    int ascent_ = 0;
    TBorderStyle borderStyle_ = TBorderStyle::bsSingle;
    TColor borderColor_ = clGray;
    bool autoThemeAdapt_ = false;
    bool ctl3D_ = false;
    QLabel* scrollHint_ = nullptr;

    TMemoCompletion completion_;
    TAutoHintParameters autoHint_ = TAutoHintParameters::hpAuto;
    int hintDelay_ = 2500;
    QTimer completionTimer_, hintTimer_, blinkTimer_, autoScrollTimer_;
    QPointer<TAdvAutoform> popup_;
    QPointer<TAdvHintForm> hintForm_;
    bool hintBeingShown_ = false;

    bool caretOn_ = true;
    QRect lastCaretRect_;
    int paintedTop_ = -1, paintedLeft_ = -1;
    std::vector<TParseState> rowEndStates_; // state after each painted row, for the rows below
    TLineTokenCache tokenCache_;
    std::vector<TStyledRun> runs_;
    // Wheel movement not yet worth a line: touchpads send small steps.
    int wheelAngle_ = 0, wheelPixels_ = 0, wheelAngleX_ = 0, wheelPixelsX_ = 0;
    // What an input method is composing, shown at the caret until committed.
    QString preedit_;
    bool scrollSync_ = false;

    bool mouseSelecting_ = false;
    bool dragPending_ = false;
    bool justPositioned_ = false;
    QPoint pressPos_;
    QPoint lastMousePos_;
    qint64 lastDoubleClick_ = -1;
    QPoint lastHintCell_{-1, -1};
    std::unique_ptr<QMenu> builtInMenu_;
    IPrompts* prompts_ = nullptr;
    std::unique_ptr<IPrompts> ownPrompts_;
};
