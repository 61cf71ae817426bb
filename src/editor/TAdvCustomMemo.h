#pragma once

#include "editor/TAdvMemoChecker.h"
#include "editor/TAdvMemoStrings.h"
#include "editor/TAdvUndoList.h"
#include "editor/TCharStyle.h"
#include "editor/TMemoDocumentOwner.h"
#include "editor/TMemoSyntax.h"
#include "editor/TMemoWords.h"
#include "platform/TOwnedCollection.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class IMemoClipboard;
class TAdvCustomMemoStyler;
class TAdvMemoSource;

enum class TWordWrapStyle { wwNone, wwClientWidth, wwRightMargin };
enum class TScrollMode { smAuto, smStrict };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Shift state bits of key and mouse input.
using TShiftState = int;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// Virtual key codes the editor reacts to.
namespace vk {
constexpr int Back = 8, Tab = 9, Return = 13, Control = 17, Escape = 27, Space = 32, Prior = 33, Next = 34,
              End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
              F = 70, H = 72, Z = 90;
} // namespace vk

// The view's size in character cells, set by the widget that shows the editor.
struct TMemoGeometry {
    int VisibleRows = 0;    // whole rows that fit in the text area
    int VisibleColumns = 0; // whole columns that fit in the text area
};

// A gutter marker on a line.
class TAdvMarker : public TCollectionItem {
public:
    QString Text;
    int ImageIndex = -1;
    int LineNumber = 0;
};

class TAdvMarkerList {
public:
    TOwnedCollection<TAdvMarker> Markers;
    bool UseDefaultMarkerImageIndex = false;
    int DefaultMarkerImageIndex = -1;
    TColor ImageTransparentColor = clNone;

    bool AnyBelow(int line) const;
    void ShiftFrom(int line, int delta);
    void RemoveAt(int line);
};

struct TAdvActiveLineSettings {
    bool ShowActiveLine = false;
    bool ShowActiveLineIndicator = false;
    TColor ActiveLineColor = clNavy;
    TColor ActiveLineTextColor = clYellow;
    bool ActiveLineAtCursor = false;
};

// The code editor's behaviour without a display: the document (lines, caret, selection, undo), its
// colouring by a styler, the editing operations and the keyboard. The widget derives from it and
// overrides the view hooks at the end.
class TAdvCustomMemo : private TMemoDocumentOwner {
public:
    TAdvCustomMemo();
    virtual ~TAdvCustomMemo();
    TAdvCustomMemo(const TAdvCustomMemo&) = delete;
    TAdvCustomMemo& operator=(const TAdvCustomMemo&) = delete;

    // --- document ---
    TAdvMemoStrings& Lines();
    const TAdvMemoStrings& Lines() const;
    // Replaces the text (trailing spaces stripped with TrimTrailingSpaces).
    void SetLines(const QStringList& lines);
    TAdvUndoList& UndoList();
    TAdvMemoSource* MemoSource() const { return source_; }
    void SetMemoSource(TAdvMemoSource* source);

    // --- caret, selection, scrolling ---
    int CaretX() const { return caretX_; }
    int CaretY() const { return caretY_; }
    void SetCaretX(int x);
    void SetCaretY(int y);
    // Line first, then column, without padding the new line to the old column.
    void CaretTo(int x, int y);
    int SelStartX() const { return selStartX_; }
    int SelStartY() const { return selStartY_; }
    int SelEndX() const { return selEndX_; }
    int SelEndY() const { return selEndY_; }
    QPoint LastSelPos() const { return lastSelPos_; }
    // Sets the anchor and the moving end (the caret does not move). Ends past the text are pulled
    // back to it: onto the last line, and on a row that continues on the next one, to the row's end.
    void SetSelection(int anchorX, int anchorY, int endX, int endY);
    // The text position shown in view cell (column, row) of the window: row 0 is the top line,
    // column 0 the left column. Negative parts count as 0; rows below the text fall on the last
    // line. Past a line's end the column stays (the caret may stand there), except on a row that
    // continues on the next one, where the row's end is the last place.
    QPoint CellToPos(int column, int row) const;
    // Grid cells of row y: the column of position x, and the position shown at a column (the
    // start of the character covering it; `startColumn` its column). Plain lines answer at once.
    int ColumnOfPos(int x, int y) const;
    int PosOfColumn(int column, int y, int* startColumn = nullptr) const;
    bool SelAvail() const { return selStartX_ != selEndX_ || selStartY_ != selEndY_; }
    QString SelText() const;
    int SelStart() const;
    void SetSelStart(int offset);
    int SelLength() const;
    void SetSelLength(int length);
    // Text offsets: line breaks count 2, except before a wrap continuation line, which counts 0.
    int PosToOffset(int x, int y) const;
    QPoint OffsetToPos(int offset) const;
    int TopLine() const { return topLine_; }
    int LeftColumn() const { return leftColumn_; }
    void SetTopLine(int line);
    void SetLeftColumn(int column);
    int MaxLineLength() const { return maxLineLength_; }
    int Bookmark(int index) const { return bookmarks_.at(static_cast<size_t>(index)); }
    void SetBookmark(int index, int line) { bookmarks_.at(static_cast<size_t>(index)) = line; }
    bool Overwrite() const { return overwrite_; }
    // Without the toggle event: undo replays typing in the mode it was typed in.
    void SetOverwrite(bool on) { overwrite_ = on; }
    // The view takes the keyboard focus (undo of a deleted selection asks for it).
    virtual void TakeFocus() {}
    const TMemoGeometry& Geometry() const { return geometry_; }
    void SetGeometry(const TMemoGeometry& geometry);
    void ScrollCaretIntoView();
    int ActiveLine() const { return activeLine_; }
    void SetActiveLine(int line);

    // --- undo ---
    // Positions as undo records keep them: the column within the whole line and the index of the
    // line, wrap continuation rows counting as part of their line. Without word wrap that is the
    // caret position itself; with it the position stays right however the rows are cut anew.
    QPoint ToRecordPos(int x, int y) const;
    QPoint FromRecordPos(int x, int line) const;
    // Caret to a record position (the caret's own row is set anew even when unchanged).
    void RecordCaretTo(int x, int line);
    // The whole line that row y belongs to, and its first and last rows.
    QString LogicalText(int y, int* first = nullptr, int* last = nullptr) const;
    // The character before the caret in the text: a line break (CR) at a line start, none at the
    // start of the text.
    QChar CharBeforeCaret() const;
    void Undo();
    void Redo();
    void ClearUndo();
    bool CanUndo();
    bool CanRedo();
    bool Modified();
    void SetModified(bool modified);
    int UndoLimit() const { return undoLimit_; }
    void SetUndoLimit(int limit);

    // --- editing ---
    void InsertChar(QChar c);
    // Typed text that is one or more whole characters (a surrogate pair, an input method's
    // commit): one step of typing, as one character is.
    void InsertChars(const QString& text);
    void DeleteChar();
    void DeleteChar(QPoint before);
    void Backspace();
    void DeleteWordBack();
    void NewLine();
    void TabKey(TShiftState shift);
    void DeleteLine();
    void ClearSelection(bool repaint = true);
    void InsertText(const QString& s);
    void SelectAll();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void SetClipboard(IMemoClipboard* clipboard);
    QString ClipboardText() const;

    // --- caret movement and selection ---
    void MoveCaret(int dx, int dy, TShiftState shift);
    void WordLeft(TShiftState shift);
    void WordRight(TShiftState shift);
    void PageMove(int direction, TShiftState shift);
    void HomeKey(TShiftState shift);
    void EndKey(TShiftState shift);
    void ResetSelection();
    void ExtendSelection();

    // --- keyboard ---
    void KeyDown(int& key, TShiftState shift);
    void KeyPress(QChar& key);
    // The text of a key or of an input method's commit: one character goes through KeyPress, more
    // (an emoji, a composed sequence) are typed as one step.
    void KeyPressText(const QString& text);
    void KeyUp(int& key, TShiftState shift);
    void KeyCommand(int code, TShiftState shift);

    // --- word wrap ---
    TWordWrapStyle WordWrap() const { return wordWrap_; }
    void SetWordWrap(TWordWrapStyle style);
    int RightMargin() const { return rightMargin_; }
    void SetRightMargin(int margin);
    // Wrap width in columns, 0 when nothing wraps.
    int WrapWidth() const;
    void ReWrap();
    static QStringList WrapText(const QString& line, int width);

    // --- colouring ---
    TAdvCustomMemoStyler* SyntaxStyles() const;
    void SetSyntaxStyles(TAdvCustomMemoStyler* styler);
    bool UseStyler() const { return useStyler_; }
    void SetUseStyler(bool on);
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool on);
    bool UrlAware() const { return urlAware_; }
    void SetUrlAware(bool on);
    TCharStyle UrlStyle{clBlue, clWhite, fsUnderline};
    TColor FontColor = clBlack;
    TFontStyles FontStyle = 0;
    TColor BkColor() const { return bkColor_; }
    void SetBkColor(TColor color) { bkColor_ = color; }
    // Tokenizer bound to the current styler and settings.
    TMemoSyntax Syntax() const;
    TParseState LineStartState(int line);
    // The state at the start of the top line.
    TParseState TopLineState();
    bool IsDelimiter(QChar c) const;
    bool IsWordMoveDelimiter(QChar c) const;
    // The word (delimiter test above) around column x of line y.
    TMemoWord WordAt(int x, int y) const;

    // --- typing aids ---
    TAutoCorrect AutoCorrect;
    // Not owned; the checker's Memo is this editor while assigned.
    TAdvMemoChecker* MemoChecker() const { return checker_; }
    void SetMemoChecker(TAdvMemoChecker* checker);

    // --- settings ---
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    int TabSize() const { return tabSize_; }
    void SetTabSize(int size) { tabSize_ = size < 1 ? 1 : size; }
    bool SmartTabs = false;
    bool AutoIndent = true;
    bool AutoExpand = true;
    bool EnhancedHomeKey = false;
    bool DelErase = true;
    bool WantTab = true;
    bool TrimTrailingSpaces = false;
    bool HiddenCaret = false;
    TScrollMode ScrollMode = TScrollMode::smAuto;
    TScrollStyle ScrollBars = TScrollStyle::ssBoth;
    TAdvActiveLineSettings ActiveLineSettings;
    TAdvMarkerList MarkerList;

    // --- events ---
    std::function<void(TAdvCustomMemo*)> OnChange;
    std::function<void(TAdvCustomMemo*, bool canUndo, bool canRedo)> OnUndoChange;
    std::function<void(TAdvCustomMemo*, int& key, TShiftState shift)> OnKeyDown;
    std::function<void(TAdvCustomMemo*, QChar& key)> OnKeyPress;
    std::function<void(TAdvCustomMemo*, int& key, TShiftState shift)> OnKeyUp;
    std::function<void(TAdvCustomMemo*, bool& allow)> OnOverwriteToggle;
    std::function<void(TAdvCustomMemo*)> OnFind;
    std::function<void(TAdvCustomMemo*)> OnReplace;
    std::function<void(TAdvCustomMemo*)> OnSelectionChange;
    std::function<void(TAdvCustomMemo*)> OnStatusChange;
    std::function<void(TAdvCustomMemo*)> OnCursorChange;
    std::function<void(TAdvCustomMemo*, int curXPos)> OnColumnChange;
    std::function<void(TAdvCustomMemo*, int curYPos)> OnActiveLineChange;
    std::function<void(TAdvCustomMemo*)> OnTopLeftChanged;
    std::function<void(TAdvCustomMemo*, const QString& currentWord, QString& newWord)> OnWordComplete;
    // Declared for applications; the editor itself adds and removes no markers.
    std::function<void(TAdvCustomMemo*, TAdvMarker*)> OnMarkerAdded;
    std::function<void(TAdvCustomMemo*, TAdvMarker*)> OnMarkerRemoved;

protected:
    // --- view hooks for the widget ---
    virtual void Invalidate() {}
    // Rows [first, last] of the text look different now (last may be INT_MAX: to the end).
    virtual void InvalidateRows(int /*first*/, int /*last*/) { Invalidate(); }
    virtual void UpdateScrollBars() {}
    virtual void UpdateCaretDisplay() {}
    virtual bool AutoCompletionActive() const { return false; }
    virtual void ShowCompletionList() {}
    virtual bool ParameterHintsEnabled() const { return false; }
    virtual void ShowParameterHint() {}
    virtual void RefreshParameterHint() {}
    virtual void HideParameterHint() {}
    // Checker, auto-correct and word completion on the trigger characters.
    virtual void ProcessTriggerChar(QChar c);
    virtual void StartCompletionTimer() {}
    virtual void StopCompletionTimer() {}
    virtual void RestartCaretBlink() {}

    // The view's scroll origin, set by the view's scroll bars without the caret side effects of
    // SetTopLine.
    void setViewOrigin(int topLine, int leftColumn);

    bool typing_ = false;
    bool hintFollowsCaret_ = false;

private:
    // What the line store, the undo list and a shared document ask of this editor.
    void StorePut(int i, const QString& s) override;
    void StoreInsert(int i, const QString& s) override;
    void StoreDelete(int i) override;
    void StoreClear() override;
    void StoreReplaceAll(std::vector<TAdvMemoStrings::Line>&& lines, bool loading) override;
    void StoreChanged() override { notify(); }
    void RowsTouched(int first, int last) override;
    int StoreTabSize() const override { return tabSize_; }
    void UndoChanged() override;
    void BeforeRedo() override { trimCaretLine(); }
    void DocumentStylerChanged() override { prepareStyler(); }

    void linesChanged();
    void invalidateSelection(int oldFirst, int oldLast);

    // Muting of the change notification; restores the previous state.
    struct Mute {
        explicit Mute(TAdvCustomMemo* m) : memo(m), old(m->notify_) { m->notify_ = false; }
        ~Mute() { memo->notify_ = old; }
        TAdvCustomMemo* memo;
        bool old;
    };
    void notify() {
        if (notify_)
            linesChanged();
    }

    void setCaretX(int x, bool force);
    void insertTyped(const QString& typed);
    void setCaretY(int y, bool force);
    // What follows any move of the caret: kept in view, the status and the parameter hint told.
    void caretMoved();
    void caretChangedLine();
    // Removes the trailing spaces of the (wrapped) line that holds `row`.
    void stripLineEnd(int row);
    void addUndo(std::unique_ptr<TUndo> record);
    void ensureLine();
    void clipCaretLine();
    QString lineAt(int y) const;
    void padLine(int y, int length);
    void normalisedSelection(int& sx, int& sy, int& ex, int& ey) const;
    void deleteLineImpl();
    void deleteCharImpl(QPoint before, bool backspace);
    void clearErrorMarks(int y);
    void markModified(int y);
    // Re-wraps the logical lines that contain physical lines [from, to]. `keep` (if given) is a
    // position that keeps its place in the text. Returns the change in line count.
    int reWrapLines(int from, int to, QPoint* keep);
    // The same for one edited row of a wrapped line of rows [first, last].
    int reWrapRow(int first, int last, int edited, QPoint* keep);
    bool beginMove(TShiftState shift);
    void endMove(TShiftState shift);
    bool isEmptyText() const;
    void reWrapAll();
    void unwrapAll();
    // Removes the trailing spaces of the caret's line, as leaving it would.
    void trimCaretLine();
    void prepareStyler();
    void stylerFreed();
    void sourceFreed();
    void attachSource(TAdvMemoSource* source);
    void detachSource();

    TAdvMemoStrings lines_;
    TAdvUndoList undoList_;
    TAdvMemoSource* source_ = nullptr;
    TAdvCustomMemoStyler* styler_ = nullptr;
    IMemoClipboard* clipboard_;

    int caretX_ = 0, caretY_ = 0;
    int selStartX_ = 0, selStartY_ = 0, selEndX_ = 0, selEndY_ = 0;
    QPoint lastSelPos_{0, 0};
    int topLine_ = 0, leftColumn_ = 0;
    int maxLineLength_ = 0;
    std::array<int, 10> bookmarks_;
    bool notify_ = true;
    int undoLimit_ = 100;
    bool overwrite_ = false;
    bool readOnly_ = false;
    int tabSize_ = 4;
    TWordWrapStyle wordWrap_ = TWordWrapStyle::wwNone;
    int rightMargin_ = 80;
    bool useStyler_ = true;
    bool caseSensitive_ = false;
    bool urlAware_ = true;
    TColor bkColor_ = clWhite;
    TMemoGeometry geometry_;
    int activeLine_ = -1;
    bool activeFromCaret_ = false;
    int lastCursorLine_ = 0;
    bool loading_ = false;
    // The row last asked about by cells, held so that its text cannot change under the cache, and
    // how far from its start every character is plain.
    mutable QString cellsLine_;
    mutable int cellsPlain_ = 0;
    int plainPrefixOf(const QString& line) const;
    // Undo and redo replay their records one UTF-16 unit at a time.
    bool unitSteps_ = false;
    void replayUnits(const std::function<void()>& replay);
    int wrapping_ = 0;
    TAdvMemoChecker* checker_ = nullptr;
};
