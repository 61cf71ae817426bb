#pragma once

#include "markup/RenderMarkup.h"
#include "platform/TColor.h"
#include "platform/TRect.h"
#include "platform/gui/DrawSurface.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <functional>
#include <memory>

class IPrompts;
class QMenu;
class TImageList;
class THTMLPictureCache;
class TatParamTreeView;
class TPopupEdit;
class TPopupMaskEdit;
class TPopupSpinEdit;
class TPopupDatePicker;
class TPopupListBox;

// One line of the tree. Its text is markup; the view shows it through the markup renderer and keeps
// the plain text as the item's display text (for accessibility and keyboard search).
class TTreeNode : public QTreeWidgetItem {
public:
    explicit TTreeNode(const QString& text = {});
    ~TTreeNode() override;

    QString Text() const { return text_; }
    void SetText(const QString& markup);
    // The owner's reference; the view never looks at it.
    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }
    // Image of the tree's StateImages drawn before the label; 0 or less draws none.
    int StateIndex() const { return stateIndex_; }
    void SetStateIndex(int index);
    // Row height in pixels; 0 follows the tree's ItemHeight (and the wrapped text's height).
    int Height() const { return height_; }
    void SetHeight(int pixels);

    TatParamTreeView* TreeView() const;
    TTreeNode* Parent() const;
    int Count() const { return childCount(); }
    TTreeNode* Item(int index) const;
    // Position among its siblings.
    int Index() const;
    int Level() const;
    // Position in the whole tree in display order with every node counted, expanded or not.
    int AbsoluteIndex() const;
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    bool HasChildren() const { return childCount() > 0; }
    bool Expanded() const { return isExpanded(); }
    void SetExpanded(bool expanded) { setExpanded(expanded); }
    void Expand(bool recurse);
    void Collapse(bool recurse);
    bool Selected() const;
    // Removes the node (and its children) from the tree and frees it.
    void Delete();

private:
    QString text_;
    // The view that made the node; tells it when the node goes, however the node is deleted.
    QPointer<TatParamTreeView> owner_;
    void* data_ = nullptr;
    int stateIndex_ = 0;
    int height_ = 0;
    // Wrapped text height measured at a label width.
    mutable int cacheWidth_ = -1;
    mutable int cacheHeight_ = 0;
    // Text height of the drawing's measuring pass at a label width.
    mutable int drawWidth_ = -1;
    mutable int drawHeight_ = 0;
    mutable bool drawSingle_ = false;
    // Width of the text on one line (without word wrap the column is as wide as the widest).
    mutable int lineWidth_ = -1;
    friend class TatParamTreeView;
    friend class TParamTreeDelegate;
};

// Where a point lies on a line (GetHitTestInfoAt).
enum THitTest : unsigned {
    htNowhere = 0x1,
    htOnIndent = 0x2,
    htOnStateIcon = 0x4,
    htOnLabel = 0x8,
    htOnButton = 0x10,
    htOnRight = 0x20,
    htAbove = 0x40,
    htBelow = 0x80,
};

// Where MoveNode puts a node relative to the target.
enum class TNodeAttachMode { naInsert, naAdd, naAddChild };

using TatParamTreeViewClickEvent =
    std::function<void(TatParamTreeView* Sender, TTreeNode* ANode, const QString& href, QString& value)>;
using TatParamTreeViewPopupEvent = std::function<void(
    TatParamTreeView* Sender, TTreeNode* ANode, const QString& href, QStringList& values, bool& DoPopup)>;
using TatParamTreeViewSelectEvent = std::function<void(TatParamTreeView* Sender, TTreeNode* ANode,
                                                       const QString& href, const QString& value)>;
using TatParamTreeViewChangedEvent =
    std::function<void(TatParamTreeView* Sender, TTreeNode* ANode, const QString& href,
                       const QString& oldvalue, const QString& newvalue)>;
using TatParamTreeViewHintEvent = std::function<void(
    TatParamTreeView* Sender, TTreeNode* ANode, const QString& href, QString& hintvalue, bool& showhint)>;
using TatParamTreeViewEditEvent = TatParamTreeViewClickEvent;
using TParamCustomEditEvent =
    std::function<void(TatParamTreeView* Sender, TTreeNode* Node, const QString& href, const QString& value,
                       const QString& props, const TRect& EditRect)>;

// Plain notifications for the owner of the tree (the visual query): the node may be null.
using TTreeNodeEvent = std::function<void(TatParamTreeView* Sender, TTreeNode* Node)>;
using TTreeMouseEvent = std::function<void(TatParamTreeView* Sender, Qt::MouseButton button,
                                           Qt::KeyboardModifiers modifiers, int x, int y)>;
// `key` is a Qt::Key; setting it to 0 consumes the key.
using TTreeKeyEvent =
    std::function<void(TatParamTreeView* Sender, int& key, Qt::KeyboardModifiers modifiers)>;
// A right click or the menu key; `pos` in viewport coordinates. Setting handled suppresses the default.
using TTreeContextPopupEvent =
    std::function<void(TatParamTreeView* Sender, const QPoint& pos, bool& handled)>;
using TTreeDragOverEvent =
    std::function<void(TatParamTreeView* Sender, TTreeNode* source, TTreeNode* target, bool& accept)>;
using TTreeDragDropEvent =
    std::function<void(TatParamTreeView* Sender, TTreeNode* source, TTreeNode* target)>;

// The tree of markup sentences of the visual query. Each node is drawn through RenderMarkup; anchors
// react to the mouse and the keyboard, and a click on an anchor runs the action its CLASS names
// (TOGGLE, MENU, LIST, EDIT, MASK, SPIN, DATE, TIME, DIR, QUERY, CUSTOM, or none), which rewrites the
// anchor's text and raises the OnParam... events.
class TatParamTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TatParamTreeView(QWidget* parent = nullptr);
    ~TatParamTreeView() override;

    // --- nodes ---
    // Appends a node under `parent` (a top-level node when null).
    TTreeNode* AddChild(TTreeNode* parent, const QString& text, void* data = nullptr);
    // Inserts a node before `sibling` (appends at the top level when null).
    TTreeNode* Insert(TTreeNode* sibling, const QString& text, void* data = nullptr);
    // Moves `node` relative to `target`: before it (naInsert), after its last sibling (naAdd) or as its
    // last child (naAddChild). The node keeps its text, data and state index.
    void MoveNode(TTreeNode* node, TTreeNode* target, TNodeAttachMode mode);
    void Clear();
    // Every node, counted in display order whether expanded or not.
    int NodeCount() const;
    TTreeNode* NodeAt(int absoluteIndex) const;
    int TopLevelCount() const { return topLevelItemCount(); }
    TTreeNode* TopLevel(int index) const;
    TTreeNode* FindNodeByData(const void* data) const;
    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);
    // The first visible line.
    TTreeNode* TopItem() const;
    void SetTopItem(TTreeNode* node);
    // Viewport coordinates.
    TTreeNode* GetNodeAt(int x, int y) const;
    unsigned GetHitTestInfoAt(int x, int y) const;
    // The node's label rectangle in viewport coordinates: after indentation and state image, as wide
    // as the viewport.
    TRect LabelRect(const TTreeNode* node) const;
    void FullExpand();
    void FullCollapse();
    // Batched changes: the first BeginUpdate stops repainting, the last EndUpdate repaints.
    void BeginUpdate();
    void EndUpdate();

    // --- look of the native tree ---
    bool ShowRoot() const { return rootIsDecorated(); }
    void SetShowRoot(bool on) { setRootIsDecorated(on); }
    bool ShowButtons() const { return showButtons_; }
    void SetShowButtons(bool on);
    int Indent() const { return indentation(); }
    void SetIndent(int pixels) { setIndentation(pixels); }
    const TImageList* StateImages() const { return stateImages_; }
    void SetStateImages(const TImageList* images);

    // --- persisted properties ---
    bool AdvanceOnReturn() const { return advanceOnReturn_; }
    void SetAdvanceOnReturn(bool on) { advanceOnReturn_ = on; }
    bool EditAutoSize() const { return editAutoSize_; }
    void SetEditAutoSize(bool on) { editAutoSize_ = on; }
    QString EmptyParam() const { return emptyParam_; }
    void SetEmptyParam(const QString& text) { emptyParam_ = text; }
    const TImageList* HTMLImages() const { return htmlImages_; }
    void SetHTMLImages(const TImageList* images);
    bool Hover() const { return hover_; }
    void SetHover(bool on);
    TColor HoverColor() const { return hoverColor_; }
    void SetHoverColor(TColor c);
    TColor HoverFontColor() const { return hoverFontColor_; }
    void SetHoverFontColor(TColor c);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int pixels);
    int LineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(int pixels) { lineSpacing_ = pixels; }
    TColor SelectionColor() const { return selectionColor_; }
    void SetSelectionColor(TColor c);
    TColor SelectionFontColor() const { return selectionFontColor_; }
    void SetSelectionFontColor(TColor c);
    bool ShowSelection() const { return showSelection_; }
    void SetShowSelection(bool on);
    TColor ParamColor() const { return paramColor_; }
    void SetParamColor(TColor c);
    bool ParamHint() const { return paramHint_; }
    void SetParamHint(bool on) { paramHint_ = on; }
    TColor ShadowColor() const { return shadowColor_; }
    void SetShadowColor(TColor c);
    int ShadowOffset() const { return shadowOffset_; }
    void SetShadowOffset(int pixels);
    bool ShowFocusBorder() const { return showFocusBorder_; }
    void SetShowFocusBorder(bool on);
    QString Version() const { return QStringLiteral("1.3.0.0"); }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);
    bool ParamListSorted() const { return paramListSorted_; }
    void SetParamListSorted(bool on) { paramListSorted_ = on; }

    // --- anchors ---
    // The decoded text of the anchor `href` of the node; empty when it has none.
    QString GetAnchorValue(const TTreeNode* node, const QString& href) const;
    // Runs the click action of the anchor `href` of `node` as a mouse click on it would.
    void ClickAnchor(TTreeNode* node, const QString& href);
    // Index of the anchor the keyboard acts on within the selected node.
    int FocusedAnchor() const { return focusedAnchor_; }
    void SetFocusedAnchor(int index);
    // On from the start of a click action until its value is committed or its editor closed.
    bool Editing() const { return editing_; }
    // Writes `value` into the anchor `href` of the node that the open editor (or the running action)
    // was opened on, and raises OnParamEditDone, OnParamSelect and OnParamChanged.
    void CommitValue(const QString& href, const QString& value);
    // After Enter in an editor: selects the next anchor of the tree and runs its action.
    void Advance();

    // The inline editors and the menu, for tests and for the owner's styling.
    QMenu* PopupMenu() const { return menu_; }
    TPopupEdit* Edit() const { return edit_; }
    TPopupMaskEdit* MaskEdit() const { return maskEdit_; }
    TPopupSpinEdit* SpinEdit() const { return spinEdit_; }
    TPopupDatePicker* DatePicker() const { return datePicker_; }
    TPopupListBox* ListBox() const { return listBox_; }
    // The folder dialog; replaced in tests. Gets the start folder, returns the chosen one or empty.
    std::function<QString(TatParamTreeView* Sender, const QString& start)> FolderDialog;
    // How the menu is shown; replaced in tests (the default runs QMenu::exec at `screenPos`).
    std::function<void(QMenu* menu, const QPoint& screenPos)> ShowMenu;

    // Where errors raised by the handlers are shown (a message box when unset).
    void SetPrompts(IPrompts* prompts) { prompts_ = prompts; }

    // --- events ---
    TatParamTreeViewClickEvent OnParamClick;
    TatParamTreeViewClickEvent OnParamPrepare;
    TatParamTreeViewPopupEvent OnParamPopup;
    TatParamTreeViewPopupEvent OnParamList;
    TatParamTreeViewSelectEvent OnParamSelect;
    TatParamTreeViewSelectEvent OnParamEnter;
    TatParamTreeViewSelectEvent OnParamExit;
    TatParamTreeViewChangedEvent OnParamChanged;
    TatParamTreeViewHintEvent OnParamHint;
    TatParamTreeViewEditEvent OnParamEditStart;
    TatParamTreeViewEditEvent OnParamEditDone;
    TatParamTreeViewEditEvent OnParamQuery;
    TParamCustomEditEvent OnParamCustomEdit;

    // Owner notifications (run after the tree's own handling).
    TTreeNodeEvent OnChange; // selection moved
    TTreeNodeEvent OnExpanded;
    TTreeNodeEvent OnCollapsed;
    TTreeMouseEvent OnMouseDown;
    TTreeMouseEvent OnDblClick;
    TTreeKeyEvent OnKeyDown;
    TTreeContextPopupEvent OnContextPopup;
    // Dragging a line onto another: OnDragOver decides (refused when unset), OnDragDrop acts.
    TTreeDragOverEvent OnDragOver;
    TTreeDragDropEvent OnDragDrop;

    // Internal: drawing and hit testing, shared with the item delegate.
    struct HitInfo {
        QString Href;
        QString ControlId, ControlType, ControlValue;
        TRect ControlRect;
        TRect AnchorRect; // viewport coordinates
        int AnchorUnderPoint = -1;
        int AnchorCount = 0;
    };
    HitInfo HitTestNode(const TTreeNode* node, int x, int y, int lineSpacing = 0) const;
    HitInfo HitTestFocused(const TTreeNode* node) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class TParamTreeDelegate;
    friend class TTreeNode;

    void nodeGone(TTreeNode* node);
    void textChanged(TTreeNode* node);
    void repaintNode(const TTreeNode* node);
    void clickAction(const QString& href, TTreeNode* node, const TRect& anchorRect);
    bool prepare(TTreeNode* node, const QString& href, QString& value);
    QPoint screenPoint(int x, int y) const;
    void closeEditors();
    void clearHover(bool raiseExit);
    void menuPicked(const QString& value);
    void openEditor(QWidget* editor, const TRect& anchorRect, int width, int dx, int dy);
    void commit(const QString& href, const QString& value, bool editSteps);
    void endEditing();
    void unbind();
    void abortAction();
    void forgetMeasures();
    void reportError(const std::exception& e);
    // Runs a user action; an exception from a handler ends editing and is shown, never escaping.
    template <class F> void guarded(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            reportError(e);
        }
    }
    TTreeNode* nodeFromIndex(const QModelIndex& index) const;
    TFontState baseFont() const;
    int measuredHeight(const TTreeNode* node) const;
    int lineWidth(const TTreeNode* node) const;
    void applyWordWrapScrolling();
    MarkupRenderRequest checkRequest(const TTreeNode* node, IDrawSurface* surface, const TRect& rect) const;
    TRect centredLabel(const TTreeNode* node, IDrawSurface* surface, const TRect& rect,
                       int lineSpacing) const;

    bool advanceOnReturn_ = false;
    bool editAutoSize_ = false;
    QString emptyParam_ = QStringLiteral("?");
    const TImageList* htmlImages_ = nullptr;
    const TImageList* stateImages_ = nullptr;
    bool hover_ = true;
    TColor hoverColor_ = 0x008000;
    TColor hoverFontColor_ = 0xFFFFFF;
    int itemHeight_ = 16;
    int lineSpacing_ = 0;
    TColor selectionColor_ = clHighlight;
    TColor selectionFontColor_ = clHighlightText;
    bool showSelection_ = false;
    TColor paramColor_ = 0x008000;
    bool paramHint_ = false;
    TColor shadowColor_ = 0x808080;
    int shadowOffset_ = 1;
    bool showFocusBorder_ = true;
    bool wordWrap_ = true;
    bool paramListSorted_ = false;
    bool showButtons_ = true;

    // Working state.
    int focusedAnchor_ = 0;
    bool editing_ = false;
    bool buttonDown_ = false;
    int updateCount_ = 0;
    // The node and href an action or editor was opened on; values are committed there.
    TTreeNode* editNode_ = nullptr;
    bool editBound_ = false; // an action is bound (editNode_ null: its node was deleted)
    TTreeNode* lastEdited_ = nullptr;
    QString editHref_;
    QString menuTarget_;
    // Hover state.
    TTreeNode* hoverNode_ = nullptr;
    int hoverNumber_ = -1;
    TRect hoverRect_{-1, -1, -1, -1};
    QString enteredHref_;
    int enteredIndex_ = -1;
    TTreeNode* enteredNode_ = nullptr;
    QString controlId_;
    TRect controlRect_{-1, -1, -1, -1};
    TRect pressedRect_{-1, -1, -1, -1};
    bool handCursor_ = false;
    QPoint mousePos_{-1, -1};
    // Dragging a line.
    TTreeNode* dragSource_ = nullptr;
    QPoint dragStart_;
    bool dragging_ = false;

    QMenu* menu_ = nullptr;
    TPopupEdit* edit_ = nullptr;
    TPopupMaskEdit* maskEdit_ = nullptr;
    TPopupSpinEdit* spinEdit_ = nullptr;
    TPopupDatePicker* datePicker_ = nullptr;
    TPopupListBox* listBox_ = nullptr;
    std::unique_ptr<THTMLPictureCache> pictureCache_;
    IPrompts* prompts_ = nullptr;
};
