/*
 * A tree view whose lines are markup texts with anchors that act as editable parameters; the
 * delegate draws each line with RenderMarkup, and sizes and text heights are cached on the nodes.
 * A click, Return, ClickAnchor or Advance reaches clickAction, which opens a popup editor, a menu,
 * a folder dialog or an owner callback, depending on the anchor's class. The editors report back
 * through Commit, Advance and Cancel. commit and menuPicked write the encoded value into the
 * anchor and fire the change callbacks. editNode_ and editBound_ tie an edit to its node.
 * Callbacks may rebuild or delete nodes, so the code checks editNode_ again after each one, and
 * nodeGone clears every pointer to a node as it is destroyed.
 */
#include "widgets/TatParamTreeView.h"

#include "markup/MarkupText.h"
#include "markup/THTMLPictureCache.h"
#include "platform/Exception.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/PainterSurface.h"
#include "platform/gui/QtPrompts.h"
#include "platform/gui/TImageList.h"
#include "widgets/TPopupEditors.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace {

// The hrefs of a markup text's anchors in order.
QStringList anchorHrefs(const QString& text) {
    // Only tags of the form "<A " or "<a " followed by white space count, so closing tags "</A>"
    // are skipped. A '<' with no later '>' ends the scan. For example, "x <A href=\"p1\">v</A> <a
    // href=\"p2\">w</a>" gives ["p1", "p2"].
    QStringList out;
    qsizetype at = 0;
    while ((at = text.indexOf(QLatin1Char('<'), at)) >= 0) {
        const qsizetype end = text.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            break;
        if (at + 2 < text.size() && (text[at + 1] == QLatin1Char('A') || text[at + 1] == QLatin1Char('a')) &&
            text[at + 2].isSpace()) {
            QString href;
            if (FindMarkupAttribute(text.mid(at, end - at + 1), QLatin1String("href"), &href))
                out << href;
        }
        at = end + 1;
    }
    return out;
}

// The first href equal to the given one, ignoring case, or -1 when there is none.
int indexOfHref(const QStringList& hrefs, const QString& href) {
    for (int i = 0; i < hrefs.size(); ++i)
        if (hrefs[i].compare(href, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A scratch surface for measuring and hit-testing outside painting.
struct ScratchSurface {
    // The members are built in declaration order, so the painter opens on the image before the
    // surface takes the painter. The 1x1 image exists only to give the painter a target.
    QImage image{1, 1, QImage::Format_ARGB32_Premultiplied};
    QPainter painter{&image};
    TPainterSurface surface;
    explicit ScratchSurface(const QWidget* w) : surface(painter, w) {}
};

} // namespace

// ---------------------------------------------------------------------------------------------
// TTreeNode

TTreeNode::TTreeNode(const QString& text) : QTreeWidgetItem(QTreeWidgetItem::UserType) {
    // The base item is built with UserType and the markup goes through SetText, so its caches
    // start out invalid.
    SetText(text);
}

TTreeNode::~TTreeNode() {
    // The view detaches nodes before deleting them, so the owner is asked first.
    TatParamTreeView* tv = owner_ ? owner_.data() : dynamic_cast<TatParamTreeView*>(treeWidget());
    if (tv)
        tv->nodeGone(this);
}

// The three caches are set to -1 so the next layout or paint measures the text again. Column 0
// keeps the text without markup, cut to 255 characters.
void TTreeNode::SetText(const QString& markup) {
    text_ = markup;
    cacheWidth_ = -1;
    drawWidth_ = -1;
    lineWidth_ = -1;
    setText(0, StripMarkup(markup).left(255));
    if (auto* tv = TreeView())
        tv->textChanged(this);
}

void TTreeNode::SetStateIndex(int index) {
    stateIndex_ = index;
    if (auto* tv = TreeView())
        tv->repaintNode(this);
}

void TTreeNode::SetHeight(int pixels) {
    // A negative height becomes 0, and 0 lets the delegate measure the row.
    height_ = std::max(0, pixels);
    // A data change makes the view ask for the row's size again.
    setData(0, Qt::UserRole + 1, height_);
}

TatParamTreeView* TTreeNode::TreeView() const {
    return qobject_cast<TatParamTreeView*>(treeWidget());
}

TTreeNode* TTreeNode::Parent() const {
    return static_cast<TTreeNode*>(parent());
}

TTreeNode* TTreeNode::Item(int index) const {
    return static_cast<TTreeNode*>(child(index));
}

// -1 for a node not in any tree and without a parent.
int TTreeNode::Index() const {
    if (parent())
        return parent()->indexOfChild(const_cast<TTreeNode*>(this));
    if (treeWidget())
        return treeWidget()->indexOfTopLevelItem(const_cast<TTreeNode*>(this));
    return -1;
}

// Top-level nodes are level 0; each ancestor adds one.
int TTreeNode::Level() const {
    int level = 0;
    for (auto* p = parent(); p; p = p->parent())
        ++level;
    return level;
}

// The node's position in a pre-order walk of the whole tree, collapsed branches included. It costs
// one walk per call, and a node outside a view gives -1.
int TTreeNode::AbsoluteIndex() const {
    auto* tv = TreeView();
    if (!tv)
        return -1;
    int n = 0;
    for (QTreeWidgetItemIterator it(tv); *it; ++it, ++n)
        if (*it == this)
            return n;
    return -1;
}

// child and topLevelItem return null past the last entry, so the last sibling yields null.
TTreeNode* TTreeNode::GetNextSibling() const {
    const int i = Index();
    if (i < 0)
        return nullptr;
    if (parent())
        return static_cast<TTreeNode*>(parent()->child(i + 1));
    return treeWidget() ? static_cast<TTreeNode*>(treeWidget()->topLevelItem(i + 1)) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    const int i = Index();
    if (i <= 0)
        return nullptr;
    if (parent())
        return static_cast<TTreeNode*>(parent()->child(i - 1));
    return treeWidget() ? static_cast<TTreeNode*>(treeWidget()->topLevelItem(i - 1)) : nullptr;
}

void TTreeNode::Expand(bool recurse) {
    setExpanded(true);
    if (recurse)
        for (int i = 0; i < childCount(); ++i)
            Item(i)->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
    setExpanded(false);
    if (recurse)
        for (int i = 0; i < childCount(); ++i)
            Item(i)->Collapse(true);
}

bool TTreeNode::Selected() const {
    auto* tv = TreeView();
    // A node counts as selected only while it is the view's current item.
    return tv && tv->Selected() == this;
}

void TTreeNode::Delete() {
    // The destructor tells the view through nodeGone before the node leaves the tree.
    delete this;
}

// ---------------------------------------------------------------------------------------------
// Drawing

class TParamTreeDelegate : public QStyledItemDelegate {
public:
    // The delegate reads the view's private layout and cache fields directly and keeps nothing of
    // its own.
    explicit TParamTreeDelegate(TatParamTreeView* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TTreeNode* node = tree_->nodeFromIndex(index);
        if (!node)
            return QStyledItemDelegate::sizeHint(option, index);
        // Without word wrap a line is as wide as its text: the column grows and scrolls sideways.
        const int width = tree_->wordWrap_ ? option.rect.width() : tree_->lineWidth(node);
        // A fixed height set through SetHeight wins. Otherwise the row is at least ItemHeight
        // tall; measuredHeight is 0 without word wrap, so then ItemHeight alone decides.
        if (node->Height() > 0)
            return {width, node->Height()};
        return {width, std::max(tree_->itemHeight_, tree_->measuredHeight(node))};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const TTreeNode* node = tree_->nodeFromIndex(index);
        if (!node)
            return;
        TatParamTreeView& t = *tree_;
        // The state image is centred vertically at the row's left edge; index 0 draws none.
        if (t.stateImages_ && node->StateIndex() > 0) {
            const QImage img = t.stateImages_->Image(node->StateIndex());
            if (!img.isNull())
                painter->drawImage(option.rect.left(),
                                   option.rect.top() + (option.rect.height() - img.height()) / 2, img);
        }
        TPainterSurface s(*painter, &t);
        s.SetFont(t.baseFont());
        // The label starts after the state image plus 2 pixels, the same offset LabelRect uses, so
        // hit tests line up with the drawing.
        int left = option.rect.left() + (t.stateImages_ ? t.stateImages_->Width() : 0) + 2;
        const int right = t.wordWrap_ ? left + t.viewport()->width()
                                      : std::max(left + t.viewport()->width(), option.rect.right() + 1);
        const TRect label{left, option.rect.top(), right, option.rect.bottom() + 1};
        const bool selected = node == t.Selected();
        const bool focused = selected && (t.hasFocus() || t.editing_);
        const bool selColours = selected && t.showSelection_;

        // The first request only measures: its height decides the vertical centring and the
        // one-line shortcut below.
        MarkupRenderRequest rq;
        rq.Surface = &s;
        rq.Text = node->Text();
        rq.Bounds = {label.Left + 1, label.Top, label.Right, label.Bottom};
        rq.Images = t.htmlImages_;
        rq.PictureCache = t.pictureCache_.get();
        rq.MeasureOnly = true;
        rq.AnchorColor = 0x008000;
        rq.HoverColor = t.hoverColor_;
        rq.HoverFontColor = t.hoverFontColor_;
        rq.ShadowColor = 0x808080;
        rq.ShadowOffset = 2;
        rq.WordWrap = t.wordWrap_;
        rq.HoverMode = t.hover_;
        rq.BlinkVisible = selColours;
        rq.ButtonDown = t.buttonDown_;
        // The text height only changes with the text and the width; painting reuses it.
        if (node->drawWidth_ != label.Width()) {
            MarkupRenderResult measured;
            RenderMarkup(rq, measured);
            node->drawWidth_ = label.Width();
            node->drawHeight_ = measured.Height;
            // A text that fits on one line draws the same unwrapped, in fewer and longer runs.
            MarkupRenderResult oneLine;
            rq.WordWrap = false;
            RenderMarkup(rq, oneLine);
            node->drawSingle_ = oneLine.Height == measured.Height && oneLine.Width < rq.Bounds.Width();
        }
        // A text shorter than the row is centred; a taller one starts at the row's top.
        int top = label.Top;
        if (node->drawHeight_ < label.Height())
            top += (label.Height() - node->drawHeight_) / 2;

        // The selection band reaches the viewport's right edge or the row's right end, whichever
        // is further, minus 4 pixels.
        const TRect sel{label.Left, label.Top, std::max(t.viewport()->width(), option.rect.right() + 1) - 4,
                        label.Bottom};
        if (selColours) {
            s.SetBrushColor(t.selectionColor_);
            s.SetPen(t.selectionColor_);
            s.Rectangle(sel);
            s.SetFontColor(t.selectionFontColor_);
        }
        // The keyboard focus mark: a dotted frame on the current line while the tree has the focus,
        // in a colour that stands out on the selection.
        if (t.hasFocus() && index == t.currentIndex() && sel.Right > sel.Left) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->setBrush(Qt::NoBrush);
            QPen pen(ToQColor(selColours ? t.selectionFontColor_ : clWindowText));
            pen.setStyle(Qt::DotLine);
            painter->setPen(pen);
            painter->drawRect(QRect(sel.Left, sel.Top, sel.Width() - 1, sel.Height() - 1));
            painter->restore();
        }
        // The second pass draws. The mouse position lets the renderer show hover, and only the
        // hovered node gets a hover number.
        rq.MeasureOnly = false;
        rq.Bounds = {label.Left + 1, top, label.Right, label.Bottom};
        rq.AnchorColor = selColours ? t.selectionFontColor_ : t.paramColor_;
        rq.PointX = t.mousePos_.x();
        rq.PointY = t.mousePos_.y();
        rq.HoverNumber = node == t.hoverNode_ ? t.hoverNumber_ : -1;
        // The focused anchor is marked only on the selected line while the tree or one of its
        // editors has the focus, and only when ShowFocusBorder is on.
        rq.FocusIndex = focused && t.showFocusBorder_ ? t.focusedAnchor_ : -1;
        rq.HoverColor = t.hover_ ? t.hoverColor_ : clNone;
        rq.HoverFontColor = t.hover_ ? t.hoverFontColor_ : clNone;
        rq.ShadowOffset = t.shadowOffset_;
        rq.ShadowColor = t.shadowColor_;
        rq.WordWrap = t.wordWrap_ && !node->drawSingle_;
        // On the selection the markup's own colours give way to the selection's text colour: a red
        // "(undefined)" could not be read on it.
        rq.Selected = selColours;
        rq.LineSpacing = 0;
        MarkupRenderResult drawn;
        RenderMarkup(rq, drawn);
    }

private:
    TatParamTreeView* tree_;
};

// ---------------------------------------------------------------------------------------------
// TatParamTreeView

TatParamTreeView::TatParamTreeView(QWidget* parent)
    : QTreeWidget(parent), pictureCache_(std::make_unique<THTMLPictureCache>()) {
    // One hidden-header column; all per-line geometry comes from the delegate.
    setHeaderHidden(true);
    setColumnCount(1);
    header()->setStretchLastSection(true);
    setItemDelegate(new TParamTreeDelegate(this));
    // Mouse tracking on the viewport delivers moves without a pressed button, which hover and
    // OnParamEnter need.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The view's own editing stays off; parameters are edited only through the popup editors
    // opened by clickAction.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows differ in height because each line's sizeHint depends on its text and wrapping.
    setUniformRowHeights(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The lines draw their own selection (ShowSelection); the view's highlight stays invisible.
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::Highlight, pal.color(group, QPalette::Base));
    setPalette(pal);

    menu_ = new QMenu(this);
    // A menu pick goes to menuPicked with the value stored in the action's data; exceptions are
    // reported, not thrown out of the signal.
    connect(menu_, &QMenu::triggered, this,
            [this](QAction* a) { guarded([&] { menuPicked(a->data().toString()); }); });
    // The queued call runs after the triggered signal for the same close, so menuPicked still
    // finds the binding in place.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        viewport()->update();
        // A pick is delivered after the menu hides; a menu closed without one leaves no binding.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!editing_)
                    unbind();
            },
            Qt::QueuedConnection);
    });
    // Both hooks can be replaced by the owner. The folder dialog starts in the current directory
    // when the value is empty.
    ShowMenu = [](QMenu* menu, const QPoint& at) { menu->popup(at); };
    FolderDialog = [](TatParamTreeView* tree, const QString& start) {
        return QFileDialog::getExistingDirectory(tree, QStringLiteral("Select directory"),
                                                 start.isEmpty() ? QDir::currentPath() : start,
                                                 QFileDialog::ShowDirsOnly);
    };

    // The editors are children of the viewport, so their geometry is in viewport coordinates, the
    // same space as anchor rectangles.
    edit_ = new TPopupEdit(viewport());
    maskEdit_ = new TPopupMaskEdit(viewport());
    spinEdit_ = new TPopupSpinEdit(viewport());
    datePicker_ = new TPopupDatePicker(viewport());
    listBox_ = new TPopupListBox(viewport());
    // The editors inside the tree show their selected text as any edit box does: the tree's own
    // invisible highlight is for its lines only.
    const QPalette app = QApplication::palette();
    QPalette normal;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        normal.setColor(group, QPalette::Highlight, app.color(group, QPalette::Highlight));
        normal.setColor(group, QPalette::HighlightedText, app.color(group, QPalette::HighlightedText));
    }
    for (QWidget* editor :
         std::initializer_list<QWidget*>{edit_, maskEdit_, spinEdit_, datePicker_, listBox_})
        editor->setPalette(normal);
    // Each editor reports back through these callbacks. Cancel drops the binding without writing
    // anything.
    for (TPopupEditorLink* link :
         std::initializer_list<TPopupEditorLink*>{edit_, maskEdit_, spinEdit_, datePicker_, listBox_}) {
        link->Owner = this;
        link->Commit = [this](const QString& href, const QString& text) {
            guarded([&] { CommitValue(href, text); });
        };
        link->Advance = [this] { guarded([&] { Advance(); }); };
        link->Cancel = [this] {
            unbind();
            endEditing();
        };
    }

    // Expand and collapse callbacks are guarded, so an exception in them is reported.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (OnExpanded)
            guarded([&] { OnExpanded(this, static_cast<TTreeNode*>(item)); });
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (OnCollapsed)
            guarded([&] { OnCollapsed(this, static_cast<TTreeNode*>(item)); });
    });
}

TatParamTreeView::~TatParamTreeView() {
    // Editors close without committing, and nodes go while they can still reach this view.
    closeEditors();
    // The links are cleared so editors hidden or destroyed after this point cannot call into the
    // view being destroyed.
    for (TPopupEditorLink* link :
         std::initializer_list<TPopupEditorLink*>{edit_, maskEdit_, spinEdit_, datePicker_, listBox_}) {
        link->Commit = nullptr;
        link->Advance = nullptr;
        link->Cancel = nullptr;
    }
    clear();
}

TTreeNode* TatParamTreeView::nodeFromIndex(const QModelIndex& index) const {
    return static_cast<TTreeNode*>(itemFromIndex(index));
}

// Every field that holds a raw pointer to a node is cleared here, with its companion state, so
// later events never use a deleted node.
void TatParamTreeView::nodeGone(TTreeNode* node) {
    if (editNode_ == node)
        editNode_ = nullptr;
    if (lastEdited_ == node)
        lastEdited_ = nullptr;
    if (hoverNode_ == node) {
        hoverNode_ = nullptr;
        hoverNumber_ = -1;
    }
    if (enteredNode_ == node) {
        enteredNode_ = nullptr;
        enteredIndex_ = -1;
        enteredHref_.clear();
    }
    if (dragSource_ == node) {
        dragSource_ = nullptr;
        dragging_ = false;
    }
}

void TatParamTreeView::textChanged(TTreeNode* node) {
    repaintNode(node);
}

// Inside BeginUpdate nothing is repainted. The rectangle is widened by the viewport width to cover
// unwrapped text past the item's own rect.
void TatParamTreeView::repaintNode(const TTreeNode* node) {
    if (updateCount_ == 0)
        viewport()->update(visualItemRect(node).adjusted(0, 0, viewport()->width(), 0));
}

TFontState TatParamTreeView::baseFont() const {
    TFontState f;
    f.Name = font().family();
    // A font set in pixels has no point size (pointSize returns -1), so 9 points is used for
    // markup.
    f.Size = font().pointSize() > 0 ? font().pointSize() : 9;
    f.Bold = font().bold();
    f.Italic = font().italic();
    f.Color = clWindowText;
    return f;
}

// A negative lineWidth_ means not yet measured. The width is used as the row width when wrapping
// is off.
int TatParamTreeView::lineWidth(const TTreeNode* node) const {
    if (node->lineWidth_ >= 0)
        return node->lineWidth_;
    ScratchSurface s(this);
    s.surface.SetFont(baseFont());
    MarkupRenderRequest rq;
    rq.Surface = &s.surface;
    rq.Text = node->Text();
    // A bounds width of 1 << 20 stands for unlimited, so the text is measured as one line.
    rq.Bounds = {0, 0, 1 << 20, 4096};
    rq.Images = htmlImages_;
    rq.PictureCache = pictureCache_.get();
    rq.MeasureOnly = true;
    rq.WordWrap = false;
    MarkupRenderResult r;
    RenderMarkup(rq, r);
    // The label's left offset, its margin and room for the focus frame.
    node->lineWidth_ = r.Width + (stateImages_ ? stateImages_->Width() : 0) + 12;
    return node->lineWidth_;
}

// Returns 0 without word wrap, which leaves the row at ItemHeight.
int TatParamTreeView::measuredHeight(const TTreeNode* node) const {
    if (!wordWrap_)
        return 0;
    // The room for text is the viewport width minus one indentation per level plus one. For
    // example, a viewport of 300, indentation 20 and level 1 give 260.
    const int width = std::max(1, viewport()->width() - (node->Level() + 1) * indentation());
    if (node->cacheWidth_ == width)
        return node->cacheHeight_;
    ScratchSurface s(this);
    s.surface.SetFont(baseFont());
    MarkupRenderRequest rq;
    rq.Surface = &s.surface;
    rq.Text = node->Text();
    // The state image width and 3 pixels of margin come off the text width; 2 pixels are added to
    // the measured height.
    rq.Bounds = {0, 0, width - (stateImages_ ? stateImages_->Width() : 0) - 3, 4096};
    rq.Images = htmlImages_;
    rq.PictureCache = pictureCache_.get();
    rq.MeasureOnly = true;
    rq.CheckOnly = true;
    rq.WordWrap = true;
    MarkupRenderResult r;
    RenderMarkup(rq, r);
    node->cacheWidth_ = width;
    node->cacheHeight_ = r.Height + 2;
    return node->cacheHeight_;
}

// The same label geometry as the delegate's paint: after the state image plus 2 pixels, and as
// wide as the viewport or the row.
TRect TatParamTreeView::LabelRect(const TTreeNode* node) const {
    const QRect r = visualItemRect(node);
    int left = r.left();
    if (stateImages_)
        left += stateImages_->Width();
    left += 2;
    const int right =
        wordWrap_ ? left + viewport()->width() : std::max(left + viewport()->width(), r.right() + 1);
    return {left, r.top(), right, r.bottom() + 1};
}

// The base of every hit-test request: it checks the point and anchors without drawing, and uses
// the same wrapping and images as painting.
MarkupRenderRequest TatParamTreeView::checkRequest(const TTreeNode* node, IDrawSurface* surface,
                                                   const TRect& rect) const {
    MarkupRenderRequest rq;
    rq.Surface = surface;
    rq.Text = node->Text();
    rq.Bounds = rect;
    rq.CheckOnly = true;
    rq.ButtonDown = buttonDown_;
    rq.WordWrap = wordWrap_;
    rq.AnchorColor = 0xFF0000;
    rq.ShadowColor = 0x808080;
    rq.ShadowOffset = 2;
    rq.Images = htmlImages_;
    rq.PictureCache = pictureCache_.get();
    return rq;
}

TRect TatParamTreeView::centredLabel(const TTreeNode* node, IDrawSurface* surface, const TRect& rect,
                                     int lineSpacing) const {
    MarkupRenderRequest rq = checkRequest(node, surface, rect);
    rq.MeasureOnly = true;
    rq.LineSpacing = lineSpacing;
    MarkupRenderResult m;
    RenderMarkup(rq, m);
    TRect r = rect;
    if (m.Height < r.Height())
        r.Top += (r.Height() - m.Height) / 2;
    // Drawing puts the text one pixel right of the label's edge; hit tests follow the drawing.
    r.Left += 1;
    return r;
}

namespace {

// The renderer counts an anchor's left edge from the line start when the anchor began on that line.
TRect toViewport(const TRect& anchor, const TRect& bounds) {
    TRect r = anchor;
    // For example, with bounds.Left 40, an anchor.Left of 5 and anchor.Right 60 give 45 <= 60, so
    // Left becomes 45. An anchor.Left of 50 with Right 80 gives 90 > 80, so it is kept as is.
    if (bounds.Left + anchor.Left <= anchor.Right)
        r.Left = bounds.Left + anchor.Left;
    return r;
}

} // namespace

// The label is centred the same way painting centres it, so the point hits what is drawn.
TatParamTreeView::HitInfo TatParamTreeView::HitTestNode(const TTreeNode* node, int x, int y,
                                                        int lineSpacing) const {
    HitInfo info;
    if (!node)
        return info;
    ScratchSurface s(this);
    s.surface.SetFont(baseFont());
    const TRect rect = centredLabel(node, &s.surface, LabelRect(node), lineSpacing);
    MarkupRenderRequest rq = checkRequest(node, &s.surface, rect);
    rq.LineSpacing = lineSpacing;
    rq.PointX = x;
    rq.PointY = y;
    MarkupRenderResult r;
    // Href is filled only when the renderer reports a hit; the control fields are copied either
    // way.
    if (RenderMarkup(rq, r))
        info.Href = r.AnchorTarget;
    info.ControlId = r.ControlId;
    info.ControlType = r.ControlType;
    info.ControlValue = r.ControlValue;
    info.ControlRect = r.ControlRect;
    info.AnchorRect = toViewport(r.AnchorRect, rect);
    info.AnchorUnderPoint = r.AnchorUnderPoint;
    info.AnchorCount = r.AnchorCount;
    // The target "ctrl" is cleared so a control is not treated as a link, while its control fields
    // stay.
    if (info.Href == QLatin1String("ctrl"))
        info.Href.clear();
    return info;
}

// Instead of a point, the renderer is asked for the rectangle of the keyboard-focused anchor.
// Editors opened from the keyboard are placed over that rectangle.
TatParamTreeView::HitInfo TatParamTreeView::HitTestFocused(const TTreeNode* node) const {
    HitInfo info;
    if (!node)
        return info;
    ScratchSurface s(this);
    s.surface.SetFont(baseFont());
    const TRect rect = centredLabel(node, &s.surface, LabelRect(node), 0);
    MarkupRenderRequest rq = checkRequest(node, &s.surface, rect);
    rq.ReportFocusRect = true;
    rq.FocusIndex = focusedAnchor_ + 1;
    MarkupRenderResult r;
    RenderMarkup(rq, r);
    info.Href = r.AnchorTarget;
    info.AnchorRect = toViewport(r.AnchorRect, rect);
    info.AnchorUnderPoint = r.AnchorUnderPoint;
    info.AnchorCount = r.AnchorCount;
    return info;
}

// --- nodes ---

TTreeNode* TatParamTreeView::AddChild(TTreeNode* parent, const QString& text, void* data) {
    // owner_ lets the destructor reach this view even after the node has been taken out of the
    // tree. A null parent adds a top-level node.
    auto* node = new TTreeNode(text);
    node->owner_ = this;
    node->SetData(data);
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    return node;
}

// The new node goes before the sibling, at the sibling's index. Without a sibling it is appended
// at the top level.
TTreeNode* TatParamTreeView::Insert(TTreeNode* sibling, const QString& text, void* data) {
    if (!sibling)
        return AddChild(nullptr, text, data);
    auto* node = new TTreeNode(text);
    node->owner_ = this;
    node->SetData(data);
    if (sibling->parent())
        sibling->parent()->insertChild(sibling->Index(), node);
    else
        insertTopLevelItem(sibling->Index(), node);
    return node;
}

void TatParamTreeView::MoveNode(TTreeNode* node, TTreeNode* target, TNodeAttachMode mode) {
    if (!node || !target || node == target)
        return;
    // Moving a node into its own branch would make it its own ancestor, so nothing happens then.
    for (auto* p = target->parent(); p; p = p->parent())
        if (p == node)
            return; // not into its own branch
    // Taking the node out of the tree loses its current-item and expanded states, so both are
    // noted first.
    const bool wasSelected = node == Selected();
    const bool expanded = node->isExpanded();
    QTreeWidgetItem* detached =
        node->parent() ? node->parent()->takeChild(node->Index()) : takeTopLevelItem(node->Index());
    // The target's Index is read after the node is taken out, so a node that stood before the
    // target among the same siblings does not shift the insert position. naAddChild makes it the
    // target's last child, naInsert puts it before the target, and any other mode appends it after
    // the target's last sibling.
    if (mode == TNodeAttachMode::naAddChild) {
        target->addChild(detached);
    } else if (mode == TNodeAttachMode::naInsert) {
        if (target->parent())
            target->parent()->insertChild(target->Index(), detached);
        else
            insertTopLevelItem(target->Index(), detached);
    } else {
        if (target->parent())
            target->parent()->addChild(detached);
        else
            addTopLevelItem(detached);
    }
    node->setExpanded(expanded);
    if (wasSelected)
        SetSelected(node);
}

void TatParamTreeView::Clear() {
    // Open editors are closed first so none can commit into nodes that are about to go.
    closeEditors();
    clear();
}

// Counts every node in pre-order, collapsed branches included; NodeAt and FindNodeByData walk in
// the same order.
int TatParamTreeView::NodeCount() const {
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<TatParamTreeView*>(this)); *it; ++it)
        ++n;
    return n;
}

// An index past the end or a negative one gives null.
TTreeNode* TatParamTreeView::NodeAt(int absoluteIndex) const {
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<TatParamTreeView*>(this)); *it; ++it, ++n)
        if (n == absoluteIndex)
            return static_cast<TTreeNode*>(*it);
    return nullptr;
}

TTreeNode* TatParamTreeView::TopLevel(int index) const {
    return static_cast<TTreeNode*>(topLevelItem(index));
}

TTreeNode* TatParamTreeView::FindNodeByData(const void* data) const {
    for (QTreeWidgetItemIterator it(const_cast<TatParamTreeView*>(this)); *it; ++it)
        if (static_cast<TTreeNode*>(*it)->Data() == data)
            return static_cast<TTreeNode*>(*it);
    return nullptr;
}

TTreeNode* TatParamTreeView::Selected() const {
    return static_cast<TTreeNode*>(currentItem());
}

void TatParamTreeView::SetSelected(TTreeNode* node) {
    if (node)
        setCurrentItem(node);
    else
        setCurrentItem(nullptr);
}

// The node at the viewport's top-left corner, or null for an empty view.
TTreeNode* TatParamTreeView::TopItem() const {
    return static_cast<TTreeNode*>(itemAt(0, 0));
}

void TatParamTreeView::SetTopItem(TTreeNode* node) {
    if (node)
        scrollToItem(node, QAbstractItemView::PositionAtTop);
}

TTreeNode* TatParamTreeView::GetNodeAt(int x, int y) const {
    return static_cast<TTreeNode*>(itemAt(x, y));
}

// Answers, in this order: above or below the viewport, no node, the indent area (with the expand
// button as the last indentation column before the item), the state icon, and the label. For
// example, with an item left of 60 and indentation 20, an x of 40 to 59 is on the button when the
// node has children and buttons are shown.
unsigned TatParamTreeView::GetHitTestInfoAt(int x, int y) const {
    if (y < 0)
        return htAbove;
    if (y >= viewport()->height())
        return htBelow;
    const TTreeNode* node = GetNodeAt(x, y);
    if (!node)
        return htNowhere;
    const QRect r = visualItemRect(node);
    if (x < r.left()) {
        const int buttonLeft = r.left() - indentation();
        return node->childCount() > 0 && x >= buttonLeft && showButtons_ ? htOnButton : htOnIndent;
    }
    if (stateImages_ && node->StateIndex() > 0 && x < r.left() + stateImages_->Width())
        return htOnStateIcon;
    return htOnLabel;
}

void TatParamTreeView::FullExpand() {
    expandAll();
}

void TatParamTreeView::FullCollapse() {
    collapseAll();
}

// The calls nest; only the outermost pair turns updates off and on, and an EndUpdate with no
// BeginUpdate open is ignored.
void TatParamTreeView::BeginUpdate() {
    if (updateCount_++ == 0)
        setUpdatesEnabled(false);
}

void TatParamTreeView::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) {
        setUpdatesEnabled(true);
        viewport()->update();
    }
}

void TatParamTreeView::SetShowButtons(bool on) {
    showButtons_ = on;
    viewport()->update();
}

// Without buttons the whole branch column, lines included, stays blank.
void TatParamTreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const {
    if (showButtons_)
        QTreeWidget::drawBranches(painter, rect, index);
}

// The label offset depends on the state image width, so the rows are laid out again.
void TatParamTreeView::SetStateImages(const TImageList* images) {
    stateImages_ = images;
    doItemsLayout();
}

// --- properties ---

void TatParamTreeView::SetHTMLImages(const TImageList* images) {
    // Inline images change text sizes, so every cached measure is dropped.
    htmlImages_ = images;
    forgetMeasures();
}
void TatParamTreeView::SetHover(bool on) {
    hover_ = on;
    viewport()->update();
}
void TatParamTreeView::SetHoverColor(TColor c) {
    hoverColor_ = c;
    viewport()->update();
}
void TatParamTreeView::SetHoverFontColor(TColor c) {
    hoverFontColor_ = c;
    viewport()->update();
}
void TatParamTreeView::SetItemHeight(int pixels) {
    // Heights below 1 become 1; rows are laid out again since this is the smallest row height.
    itemHeight_ = std::max(1, pixels);
    doItemsLayout();
}
void TatParamTreeView::SetSelectionColor(TColor c) {
    selectionColor_ = c;
    viewport()->update();
}
void TatParamTreeView::SetSelectionFontColor(TColor c) {
    selectionFontColor_ = c;
    viewport()->update();
}
void TatParamTreeView::SetShowSelection(bool on) {
    showSelection_ = on;
    viewport()->update();
}
void TatParamTreeView::SetParamColor(TColor c) {
    paramColor_ = c;
    viewport()->update();
}
void TatParamTreeView::SetShadowColor(TColor c) {
    shadowColor_ = c;
    viewport()->update();
}
void TatParamTreeView::SetShadowOffset(int pixels) {
    shadowOffset_ = pixels;
    viewport()->update();
}
void TatParamTreeView::SetShowFocusBorder(bool on) {
    showFocusBorder_ = on;
    viewport()->update();
}
// Wrapping changes both the scrolling setup and every cached size.
void TatParamTreeView::SetWordWrap(bool on) {
    wordWrap_ = on;
    applyWordWrapScrolling();
    forgetMeasures();
}

void TatParamTreeView::applyWordWrapScrolling() {
    // Wrapped lines fit the width; unwrapped ones scroll sideways to reach what lies past the edge.
    header()->setStretchLastSection(wordWrap_);
    header()->setSectionResizeMode(0, wordWrap_ ? QHeaderView::Interactive : QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(wordWrap_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// drawHeight_ is not reset: drawWidth_ at -1 forces it to be measured again at the next paint.
void TatParamTreeView::forgetMeasures() {
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        auto* n = static_cast<TTreeNode*>(*it);
        n->cacheWidth_ = n->drawWidth_ = n->lineWidth_ = -1;
    }
    doItemsLayout();
    viewport()->update();
}

// All measures depend on the font, so a font change drops them.
void TatParamTreeView::changeEvent(QEvent* event) {
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        forgetMeasures();
}

void TatParamTreeView::SetFocusedAnchor(int index) {
    // Negative indexes become 0; currentChanged and the key handlers keep it within the line's
    // anchors.
    focusedAnchor_ = std::max(0, index);
    if (auto* node = Selected())
        repaintNode(node);
}

// --- anchors and values ---

QString TatParamTreeView::GetAnchorValue(const TTreeNode* node, const QString& href) const {
    // The anchor's text as the user reads it, with markup encoding removed; empty when there is no
    // node.
    if (!node)
        return {};
    return DecodeMarkupText(GetAnchorText(node->Text(), href).Text);
}

void TatParamTreeView::CommitValue(const QString& href, const QString& value) {
    commit(href, value, true);
}

// editSteps false skips the empty-parameter placeholder and OnParamEditDone; the folder dialog
// commits this way.
void TatParamTreeView::commit(const QString& href, const QString& value, bool editSteps) {
    // The value belongs to the node its editor was opened on, whatever is selected by now; when
    // that node is gone, the value has nowhere to go.
    TTreeNode* node = editBound_ ? editNode_ : Selected();
    if (!node) {
        unbind();
        endEditing();
        return;
    }
    editNode_ = node;
    editBound_ = true;
    QString v = value;
    // An empty value becomes the EmptyParam placeholder, the reverse of what prepare does.
    // OnParamEditDone may still change the value.
    if (editSteps) {
        if (v.isEmpty() && !emptyParam_.isEmpty())
            v = emptyParam_;
        if (OnParamEditDone)
            OnParamEditDone(this, node, href, v);
    }
    // A callback that unbound or rebound the edit, or deleted the node (nodeGone clears
    // editNode_), ends the commit without writing.
    if (editNode_ != node) {
        unbind();
        endEditing();
        return;
    }
    const TAnchorText old = GetAnchorText(node->Text(), href);
    const QString encoded = EncodeMarkupText(v);
    if (OnParamSelect)
        OnParamSelect(this, node, href, encoded);
    if (editNode_ != node) {
        unbind();
        endEditing();
        return;
    }
    QString text = node->Text();
    // The node's text changes only when the anchor was found and replaced.
    if (SetAnchorText(text, href, encoded))
        node->SetText(text);
    unbind();
    lastEdited_ = node;
    editing_ = false;
    // OnParamChanged fires after the binding and the editing flag are cleared, and only for an
    // anchor that existed and whose encoded text really changed.
    if (old.Found && old.Text != encoded && OnParamChanged)
        OnParamChanged(this, node, href, old.Text, encoded);
    endEditing();
}

void TatParamTreeView::abortAction() {
    unbind();
    endEditing();
}

void TatParamTreeView::unbind() {
    editNode_ = nullptr;
    editBound_ = false;
}

// The editing and pressed flags are reset so the view is not left stuck in an edit or a press. The
// message comes from Exception::Message when the error is that type, and from what() otherwise.
void TatParamTreeView::reportError(const std::exception& e) {
    editing_ = false;
    buttonDown_ = false;
    const auto* own = dynamic_cast<const Exception*>(&e);
    const QString message = own ? own->Message() : QString::fromUtf8(e.what());
    if (prompts_) {
        prompts_->Error(message);
    } else {
        QtPrompts prompts(this);
        prompts.Error(message);
    }
}

void TatParamTreeView::endEditing() {
    editing_ = false;
    viewport()->update();
}

// The EmptyParam placeholder reaches the editor as an empty text. Returns false when
// OnParamPrepare or OnParamEditStart unbinds or rebinds the edit, and the caller then aborts.
bool TatParamTreeView::prepare(TTreeNode* node, const QString& href, QString& value) {
    // Editors get the text as the user reads it; it is encoded again on the way back.
    value = DecodeMarkupText(value);
    if (!emptyParam_.isEmpty() && value == emptyParam_)
        value.clear();
    if (OnParamPrepare)
        OnParamPrepare(this, node, href, value);
    if (editNode_ != node)
        return false;
    if (OnParamEditStart)
        OnParamEditStart(this, node, href, value);
    return editNode_ == node;
}

void TatParamTreeView::closeEditors() {
    // Each visible editor is flagged Closing before it is hidden; hidden ones are left alone.
    for (QWidget* w : std::initializer_list<QWidget*>{edit_, maskEdit_, spinEdit_, datePicker_, listBox_}) {
        if (w->isVisible()) {
            dynamic_cast<TPopupEditorLink*>(w)->Closing = true;
            w->hide();
        }
    }
    editing_ = false;
    unbind();
}

// The editor is at least 4 pixels taller than the anchor, centred on it vertically, and kept
// inside the viewport. For example, an anchor at top 50 and 16 high, a size hint of 24 and dy -2
// give y = 50 - 2 - (24 - 16 - 4) / 2 = 46.
void TatParamTreeView::openEditor(QWidget* editor, const TRect& anchorRect, int width, int dx, int dy) {
    const int h = std::max(editor->sizeHint().height(), anchorRect.Height() + 4);
    int x = anchorRect.Left + dx;
    int y = anchorRect.Top + dy - (h - anchorRect.Height() - 4) / 2;
    x = std::clamp(x, 0, std::max(0, viewport()->width() - width));
    y = std::clamp(y, 0, std::max(0, viewport()->height() - h));
    editor->setGeometry(x, y, width, h);
    editor->show();
    editor->raise();
}

// Acts as if the anchor had been clicked, with the href found ignoring case: it selects the line,
// focuses the anchor and places any editor over the focused anchor's rectangle.
void TatParamTreeView::ClickAnchor(TTreeNode* node, const QString& href) {
    if (!node)
        return;
    const QStringList hrefs = anchorHrefs(node->Text());
    const int i = indexOfHref(hrefs, href);
    if (i < 0)
        return;
    SetSelected(node);
    focusedAnchor_ = i;
    const HitInfo hit = HitTestFocused(node);
    clickAction(hrefs[i], node, hit.AnchorRect);
}

// Opens whatever the anchor's class calls for. An href not in the text does nothing. Any open
// editor is closed first, and that also drops the old binding.
void TatParamTreeView::clickAction(const QString& href, TTreeNode* node, const TRect& anchorRect) {
    const TAnchorAttributes a = GetAnchorAttributes(node->Text(), href);
    if (!a.Found)
        return;
    closeEditors();
    focusedAnchor_ = std::max(0, indexOfHref(anchorHrefs(node->Text()), href));
    editNode_ = node;
    editBound_ = true;
    editHref_ = href;
    QString value = a.Text;
    const QString& cls = a.Class;
    const int w = anchorRect.Width();

    // The choices come from the anchor's props attribute, sorted when ParamListSorted is on.
    auto values = [&] {
        QStringList v = SplitBarList(DecodeMarkupText(a.Props));
        if (paramListSorted_)
            v.sort();
        return v;
    };

    // A plain anchor needs OnParamClick; the value is committed only when the handler changed it,
    // and the edit is ended either way.
    if (cls.isEmpty()) {
        if (!OnParamClick)
            return;
        editing_ = true;
        if (!prepare(node, href, value))
            return abortAction();
        const QString before = value;
        OnParamClick(this, node, href, value);
        if (editNode_ == node && value != before)
            commit(href, value, true);
        abortAction();
    } else if (cls == QLatin1String("TOGGLE")) {
        // A toggle needs at least two values. It takes the first unless the current text equals
        // the first, and then the second; with [Yes, No], "Yes" becomes "No" and "Maybe" becomes
        // "Yes".
        const QStringList v = SplitBarList(DecodeMarkupText(a.Props));
        if (v.size() < 2)
            return;
        editing_ = true;
        commit(href, DecodeMarkupText(a.Text) != v[0] ? v[0] : v[1], true);
    } else if (cls == QLatin1String("MENU")) {
        editing_ = true;
        QStringList v = values();
        bool doPopup = true;
        // OnParamPopup can change the choices or cancel the menu.
        if (OnParamPopup)
            OnParamPopup(this, node, href, v, doPopup);
        if (editNode_ != node || !doPopup)
            return abortAction();
        menu_->clear();
        QAction* lastTop = nullptr;
        QMenu* lastSub = nullptr;
        for (const QString& item : v) {
            // An entry marked "#sm#" goes into a sub-menu under the last top-level entry; with no
            // top-level entry before it, it becomes one itself with the mark removed.
            const bool sub = item.startsWith(QLatin1String("#sm#"));
            const QString value = sub ? item.mid(4) : item;
            QString caption = value;
            // Captions double '&' so it shows as text and not as a shortcut mark; the raw value
            // stays in the action's data.
            caption.replace(QLatin1Char('&'), QLatin1String("&&"));
            if (sub && lastTop) {
                if (!lastSub) {
                    // The last top-level entry opens the sub-menu and is no longer a choice itself.
                    lastSub = new QMenu(lastTop->text(), menu_);
                    menu_->insertMenu(lastTop, lastSub);
                    menu_->removeAction(lastTop);
                    delete lastTop;
                    lastTop = lastSub->menuAction();
                }
                QAction* act = lastSub->addAction(caption);
                act->setData(value);
            } else {
                lastTop = menu_->addAction(caption);
                lastTop->setData(value);
                lastSub = nullptr;
            }
        }
        menuTarget_ = href;
        if (!prepare(node, href, value))
            return abortAction();
        const QPoint at = viewport()->mapToGlobal(QPoint(anchorRect.Left, anchorRect.Bottom + 2));
        ShowMenu(menu_, at);
        // The pick arrives later through menuPicked. The binding stays until the menu hides, but
        // the editing flag is cleared now.
        editing_ = false;
    } else if (cls == QLatin1String("DATE") || cls == QLatin1String("TIME")) {
        editing_ = true;
        datePicker_->SetKind(cls == QLatin1String("DATE") ? TPopupDatePicker::Kind::dtkDate
                                                          : TPopupDatePicker::Kind::dtkTime);
        datePicker_->Href = href;
        if (!prepare(node, href, value))
            return abortAction();
        datePicker_->SetValueText(value);
        openEditor(datePicker_, anchorRect, std::max(64, w) + 24, 2, -2);
        datePicker_->setFocus(Qt::OtherFocusReason);
    } else if (cls == QLatin1String("SPIN")) {
        editing_ = true;
        spinEdit_->Href = href;
        if (!prepare(node, href, value))
            return abortAction();
        // Text that is not a number leaves the spin box at its previous value.
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (ok)
            spinEdit_->setValue(n);
        openEditor(spinEdit_, anchorRect, std::max(16, w) + 32, 2, -2);
        spinEdit_->setFocus(Qt::OtherFocusReason);
        spinEdit_->selectAll();
    } else if (cls == QLatin1String("EDIT")) {
        editing_ = true;
        edit_->AutoWidth = editAutoSize_;
        edit_->Href = href;
        if (!prepare(node, href, value))
            return abortAction();
        edit_->setText(value);
        openEditor(edit_, anchorRect, std::max(16, w) + 8, 2, -2);
        edit_->setFocus(Qt::OtherFocusReason);
        edit_->selectAll();
    } else if (cls == QLatin1String("MASK")) {
        editing_ = true;
        maskEdit_->Href = href;
        if (!prepare(node, href, value))
            return abortAction();
        // The mask comes from the anchor's props attribute.
        maskEdit_->SetEditMask(DecodeMarkupText(a.Props));
        maskEdit_->setText(value);
        openEditor(maskEdit_, anchorRect, std::max(16, w) + 16, 0, -2);
        maskEdit_->setFocus(Qt::OtherFocusReason);
    } else if (cls == QLatin1String("DIR")) {
        editing_ = true;
        if (!prepare(node, href, value))
            return abortAction();
        // A cancelled dialog gives an empty text and leaves the value as it is.
        const QString chosen = FolderDialog ? FolderDialog(this, value) : QString();
        if (!chosen.isEmpty() && editNode_ == node)
            commit(href, chosen, false);
        abortAction();
    } else if (cls == QLatin1String("QUERY")) {
        editing_ = true;
        if (!prepare(node, href, value))
            return abortAction();
        // The value is committed after OnParamQuery even when it is unchanged.
        if (OnParamQuery)
            OnParamQuery(this, node, href, value);
        if (editNode_ == node)
            commit(href, value, true);
        endEditing();
    } else if (cls == QLatin1String("CUSTOM")) {
        // Here prepare runs before the editing flag is set, and a failed prepare returns without
        // aborting. The rectangle passed to OnParamCustomEdit is in screen coordinates; without a
        // handler the edit ends.
        if (!prepare(node, href, value))
            return;
        editing_ = true;
        const QPoint p = viewport()->mapToGlobal(QPoint(anchorRect.Left + 2, anchorRect.Top - 2));
        const TRect editRect{p.x(), p.y(), p.x() + anchorRect.Width(), p.y() + anchorRect.Height()};
        if (OnParamCustomEdit)
            OnParamCustomEdit(this, node, href, value, DecodeMarkupText(a.Props), editRect);
        else
            abortAction();
    } else if (cls == QLatin1String("LIST")) {
        editing_ = true;
        QStringList v = values();
        bool doPopup = true;
        if (OnParamList)
            OnParamList(this, node, href, v, doPopup);
        if (editNode_ != node || !doPopup)
            return abortAction();
        listBox_->Href = href;
        listBox_->clear();
        listBox_->addItems(v);
        if (!prepare(node, href, value))
            return abortAction();
        listBox_->setFont(font());
        // The list shows 1 to 8 rows, starts 100 pixels wide and is fitted to its entries. The row
        // equal to the current value is selected.
        const int rows = std::clamp(int(v.size()), 1, 8);
        listBox_->resize(100, rows * std::max(1, listBox_->sizeHintForRow(0)) + 2 * listBox_->frameWidth());
        listBox_->FitWidth();
        for (int i = 0; i < listBox_->count(); ++i)
            if (listBox_->item(i)->text() == value) {
                listBox_->setCurrentRow(i);
                break;
            }
        // The list opens below the anchor, or above it when it would pass the viewport's bottom,
        // and it stays inside the viewport horizontally.
        int x = std::clamp(anchorRect.Left, 0, std::max(0, viewport()->width() - listBox_->width()));
        int y = anchorRect.Bottom;
        if (y + listBox_->height() > viewport()->height())
            y = std::max(0, anchorRect.Top - listBox_->height());
        listBox_->move(x, y);
        listBox_->show();
        listBox_->raise();
        listBox_->setFocus(Qt::OtherFocusReason);
        editing_ = false;
    }
    viewport()->update();
}

void TatParamTreeView::menuPicked(const QString& value) {
    // The choice's value rides with its menu entry, so "&" in a name survives; it is encoded for markup.
    TTreeNode* node = editBound_ ? editNode_ : Selected();
    // Without a node or a menu target the pick is dropped. Unlike commit, it skips OnParamEditDone
    // and the EmptyParam placeholder.
    if (!node || menuTarget_.isEmpty())
        return unbind();
    editNode_ = node;
    editBound_ = true;
    const TAnchorText old = GetAnchorText(node->Text(), menuTarget_);
    const QString encoded = EncodeMarkupText(value);
    const QString target = menuTarget_;
    if (OnParamSelect)
        OnParamSelect(this, node, target, encoded);
    // OnParamSelect may unbind the edit or delete the node; then nothing is written.
    if (editNode_ != node)
        return unbind();
    QString text = node->Text();
    if (SetAnchorText(text, target, encoded))
        node->SetText(text);
    unbind();
    lastEdited_ = node;
    if (old.Found && old.Text != encoded && OnParamChanged)
        OnParamChanged(this, node, target, old.Text, encoded);
}

void TatParamTreeView::Advance() {
    // Only when AdvanceOnReturn is on and an anchor has the focus.
    if (!advanceOnReturn_ || focusedAnchor_ < 0)
        return;
    // The line just edited; when the owner rebuilt the lines on the change, the line it selected.
    TTreeNode* from = lastEdited_ ? lastEdited_ : Selected();
    lastEdited_ = nullptr;
    // Every anchor of the tree in display order; the next one after the anchor just edited.
    QList<QPair<TTreeNode*, int>> all;
    int current = -1;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        auto* n = static_cast<TTreeNode*>(*it);
        const QStringList hrefs = anchorHrefs(n->Text());
        for (int i = 0; i < hrefs.size(); ++i) {
            if (n == from && i == focusedAnchor_)
                current = int(all.size());
            all.append({n, i});
        }
    }
    if (all.isEmpty() || current < 0)
        return;
    // The walk wraps around. For example, with line A holding 2 anchors and line B holding 1, A's
    // anchor 1 moves to B's anchor 0, and B's anchor 0 moves back to A's anchor 0.
    const auto [node, index] = all[(current + 1) % all.size()];
    unbind();
    SetSelected(node);
    focusedAnchor_ = index;
    const QString href = anchorHrefs(node->Text()).value(index);
    // Only an anchor with a class opens its editor; a plain anchor just takes the focus.
    if (!GetAnchorAttributes(node->Text(), href).Class.isEmpty())
        clickAction(href, node, HitTestFocused(node).AnchorRect);
    viewport()->update();
}

// --- mouse ---

void TatParamTreeView::clearHover(bool raiseExit) {
    // raiseExit tells the owner through OnParamExit, with the decoded value, that the pointer left
    // the anchor it had entered.
    if (raiseExit && enteredIndex_ != -1 && enteredNode_ && OnParamExit)
        OnParamExit(this, enteredNode_, enteredHref_, GetAnchorValue(enteredNode_, enteredHref_));
    QToolTip::hideText();
    if (handCursor_) {
        viewport()->unsetCursor();
        handCursor_ = false;
    }
    hoverNode_ = nullptr;
    hoverNumber_ = -1;
    enteredHref_.clear();
    enteredIndex_ = -1;
    enteredNode_ = nullptr;
    hoverRect_ = {-1, -1, -1, -1};
    viewport()->update();
}

void TatParamTreeView::mouseMoveEvent(QMouseEvent* event) {
    try {
        QTreeWidget::mouseMoveEvent(event);
        const QPoint pos = event->position().toPoint();
        mousePos_ = pos;
        // A press on a line outside any anchor becomes a drag once the pointer has moved the
        // platform's drag distance.
        if (dragSource_ && (event->buttons() & Qt::LeftButton) &&
            (pos - dragStart_).manhattanLength() >= QApplication::startDragDistance())
            dragging_ = true;
        // While an editor is open, hover and enter tracking stop.
        if (editing_)
            return;
        TTreeNode* node = GetNodeAt(pos.x(), pos.y());
        if (!node) {
            if (handCursor_ || enteredIndex_ != -1)
                clearHover(true);
            return;
        }
        const HitInfo hit = HitTestNode(node, pos.x(), pos.y(), lineSpacing_);
        if (hit.Href != enteredHref_)
            QToolTip::hideText();
        // A change of control under the pointer repaints so the renderer can show the hovered
        // control.
        if (hit.ControlId != controlId_) {
            controlId_ = hit.ControlId;
            controlRect_ = hit.ControlRect;
            viewport()->update();
        }
        if (!hit.Href.isEmpty()) {
            // With hover on, moving to another anchor repaints to move the highlight.
            if (hover_ && (node != hoverNode_ || hit.AnchorUnderPoint != hoverNumber_))
                viewport()->update();
            hoverNode_ = node;
            hoverNumber_ = hit.AnchorUnderPoint;
            hoverRect_ = hit.AnchorRect;
            if (!handCursor_) {
                viewport()->setCursor(Qt::PointingHandCursor);
                handCursor_ = true;
            }
            const int abs = node->AbsoluteIndex();
            if (hit.Href != enteredHref_ && abs != enteredIndex_ && OnParamEnter)
                OnParamEnter(this, node, hit.Href, GetAnchorText(node->Text(), hit.Href).Text);
            enteredHref_ = hit.Href;
            enteredIndex_ = abs;
            enteredNode_ = node;
        } else if (handCursor_ || hoverNode_) {
            clearHover(true);
        }
    } catch (const std::exception& e) {
        // Errors from callbacks reached here are shown, not passed up the event loop.
        reportError(e);
    }
}

void TatParamTreeView::leaveEvent(QEvent* event) {
    QTreeWidget::leaveEvent(event);
    // (-1, -1) gives the renderer a point outside every line, so nothing stays hovered.
    mousePos_ = {-1, -1};
    if (!editing_ && (handCursor_ || enteredIndex_ != -1 || hoverNode_))
        clearHover(true);
}

void TatParamTreeView::mousePressEvent(QMouseEvent* event) {
    try {
        const QPoint pos = event->position().toPoint();
        TTreeNode* node = GetNodeAt(pos.x(), pos.y());
        // Taken before the base handler, which may expand or collapse the node and move the rows.
        const bool onButton = GetHitTestInfoAt(pos.x(), pos.y()) & htOnButton;
        QTreeWidget::mousePressEvent(event);
        // The press may have committed an open editor, which can rebuild the nodes.
        node = GetNodeAt(pos.x(), pos.y());
        // A left press outside the expand button selects the line. A press on an anchor opens it
        // at once and cannot start a drag; a press elsewhere on the line may start one.
        if (event->button() == Qt::LeftButton && !onButton) {
            buttonDown_ = true;
            if (node) {
                SetSelected(node);
                const HitInfo hit = HitTestNode(node, pos.x(), pos.y());
                // pressedRect_ holds the pressed control's rectangle, or (-1, -1, -1, -1) when no
                // control was hit.
                pressedRect_ = hit.ControlId.isEmpty() ? TRect{-1, -1, -1, -1} : hit.ControlRect;
                if (!hit.Href.isEmpty()) {
                    dragSource_ = nullptr;
                    clickAction(hit.Href, node, hit.AnchorRect);
                } else {
                    dragSource_ = node;
                    dragStart_ = pos;
                }
            }
        }
        // OnMouseDown fires for every press, in any button, after the view has handled it.
        if (OnMouseDown)
            OnMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TatParamTreeView::mouseReleaseEvent(QMouseEvent* event) {
    try {
        QTreeWidget::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        buttonDown_ = false;
        const QPoint pos = event->position().toPoint();
        TTreeNode* node = GetNodeAt(pos.x(), pos.y());
        // A drop needs a real drag onto a different line, and OnDragOver must accept it before
        // OnDragDrop runs.
        if (dragging_ && dragSource_ && node && node != dragSource_) {
            bool accept = false;
            if (OnDragOver)
                OnDragOver(this, dragSource_, node, accept);
            if (accept && OnDragDrop) {
                OnDragDrop(this, dragSource_, node);
                // The owner may have rebuilt the nodes.
                node = GetNodeAt(pos.x(), pos.y());
            }
        }
        dragSource_ = nullptr;
        dragging_ = false;
        if (node) {
            const HitInfo hit = HitTestNode(node, pos.x(), pos.y());
            // A CHECK control toggles on release: "TRUE" becomes "FALSE", and any other value
            // becomes "TRUE".
            if (!hit.ControlId.isEmpty() &&
                hit.ControlType.compare(QLatin1String("CHECK"), Qt::CaseInsensitive) == 0) {
                // BeginUpdate makes the repaint from SetText wait, so EndUpdate repaints the
                // viewport once.
                BeginUpdate();
                QString text = node->Text();
                const bool on = hit.ControlValue.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
                if (SetControlValue(text, hit.ControlId,
                                    on ? QStringLiteral("FALSE") : QStringLiteral("TRUE")))
                    node->SetText(text);
                EndUpdate();
            }
        }
        pressedRect_ = {-1, -1, -1, -1};
        viewport()->update();
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TatParamTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (OnDblClick) {
        const QPoint pos = event->position().toPoint();
        guarded([&] { OnDblClick(this, event->button(), event->modifiers(), pos.x(), pos.y()); });
    }
}

void TatParamTreeView::contextMenuEvent(QContextMenuEvent* event) {
    bool handled = false;
    // OnContextPopup gets the point in viewport coordinates and sets handled to stop the view's
    // own context menu.
    if (OnContextPopup)
        guarded([&] { OnContextPopup(this, viewport()->mapFrom(this, event->pos()), handled); });
    if (!handled)
        QTreeWidget::contextMenuEvent(event);
}

// --- keyboard ---

void TatParamTreeView::keyPressEvent(QKeyEvent* event) {
    try {
        int key = event->key();
        if (OnKeyDown)
            OnKeyDown(this, key, event->modifiers());
        // A key code of 0 ends handling here.
        if (key == 0)
            return;
        TTreeNode* node = Selected();
        // On a line with more than one anchor, Left and Right move the focus between anchors. At
        // the first or last anchor they fall through to the tree, which collapses or expands the
        // node.
        if (node && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            const int count = int(anchorHrefs(node->Text()).size());
            if (count > 1) {
                if (key == Qt::Key_Left && focusedAnchor_ > 0) {
                    --focusedAnchor_;
                    repaintNode(node);
                    return;
                }
                if (key == Qt::Key_Right && focusedAnchor_ < count - 1) {
                    ++focusedAnchor_;
                    repaintNode(node);
                    return;
                }
            }
        }
        if (node && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            const QStringList hrefs = anchorHrefs(node->Text());
            if (!hrefs.isEmpty()) {
                // A focus index outside the line's anchors is reset to the first anchor before the
                // click.
                if (focusedAnchor_ >= hrefs.size() || focusedAnchor_ < 0)
                    focusedAnchor_ = 0;
                clickAction(hrefs[focusedAnchor_], node, HitTestFocused(node).AnchorRect);
                return;
            }
        }
        QTreeWidget::keyPressEvent(event);
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TatParamTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeWidget::currentChanged(current, previous);
    TTreeNode* node = nodeFromIndex(current);
    // The new line may have fewer anchors than the old one, so the focus index goes back to 0 when
    // it would fall past them.
    if (node && focusedAnchor_ >= anchorHrefs(node->Text()).size())
        focusedAnchor_ = 0;
    viewport()->update();
    if (OnChange)
        guarded([&] { OnChange(this, node); });
}

void TatParamTreeView::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    viewport()->update();
}

void TatParamTreeView::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    viewport()->update();
}

// --- hints, resizing, scrolling ---

bool TatParamTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // With ParamHint off, or while editing, tooltips are swallowed so the view shows none of
        // its own.
        if (!paramHint_ || editing_) {
            event->accept();
            return true;
        }
        TTreeNode* node = GetNodeAt(help->pos().x(), help->pos().y());
        const HitInfo hit = HitTestNode(node, help->pos().x(), help->pos().y());
        QString text;
        if (!hit.Href.isEmpty()) {
            const TAnchorAttributes a = GetAnchorAttributes(node->Text(), hit.Href);
            // The anchor's hint attribute is shown, or its href when there is no hint; OnParamHint
            // may change the text or set show to false to hide it.
            text = a.Hint.isEmpty() ? hit.Href : a.Hint;
        }
        bool show = true;
        if (!text.isEmpty() && OnParamHint)
            guarded([&] { OnParamHint(this, node, hit.Href, text, show); });
        if (text.isEmpty() || !show)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos() + QPoint(10, -10), text, viewport());
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void TatParamTreeView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    // Wrapped heights depend on the viewport width, so rows are laid out again; measuredHeight's
    // width key makes that measure anew.
    if (wordWrap_)
        doItemsLayout();
    viewport()->update();
}

void TatParamTreeView::scrollContentsBy(int dx, int dy) {
    // The lines and selection bands are drawn against the viewport's width, so scrolling repaints
    // the whole viewport.
    QTreeWidget::scrollContentsBy(dx, dy);
    viewport()->update();
}
