/*
 * Implements a list widget whose items hold markup text, which a custom delegate draws and
 * measures through RenderMarkup. Item sizes come from measured, which caches a size for each width
 * and text in heights_. The layout-affecting setters clear that cache through relayout, while the
 * purely visual ones only repaint. One render request builder serves painting, measuring and
 * hit-testing anchors under the mouse. Those anchors drive the hand cursor, the enter and exit
 * callbacks, URL opening and tooltips. Typed keys search the items' plain text with HTMListSearch,
 * and a 100 ms timer animates pictures and flips the blink phase.
 */
#include "widgets/THTMListBox.h"

#include "markup/MarkupText.h"
#include "markup/THTMLPictureCache.h"
#include "markup/TPictureContainer.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/PainterSurface.h"
#include "platform/gui/QtPrompts.h"

#include <QDesktopServices>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <algorithm>

// Returns the row to select for a key press, or -1, and updates searchText. Navigation keys reset
// it, Backspace drops its last character, and printable text appends in incremental mode or
// replaces otherwise. For example, with items Apple, Banana and Berry, incremental search b plus a
// typed e makes be and finds Berry. A further x finds nothing for bex, so the search restarts as
// x.
int HTMListSearch(const QStringList& plainTexts, int selected, bool incrLookup, QString& searchText, int key,
                  const QString& typed) {
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        searchText.clear();
        return -1;
    case Qt::Key_Backspace:
        if (!searchText.isEmpty())
            searchText.chop(1);
        break;
    default:
        // Only what the key typed searches: function and control keys produce no text.
        if (typed.isEmpty() || !typed.at(0).isPrint())
            return -1;
        searchText = incrLookup ? searchText + typed : typed;
    }
    if (searchText.isEmpty())
        return -1;
    auto find = [&](int from, const QString& text) {
        for (int i = std::max(0, from); i < plainTexts.size(); ++i)
            if (plainTexts[i].startsWith(text, Qt::CaseInsensitive))
                return i;
        return -1;
    };
    // From the selected item on; when nothing there matches, from the top (the search wraps); when
    // nothing matches at all, the search starts again from the letter just typed.
    if (selected >= 0 || incrLookup) {
        const int found = find(selected, searchText);
        if (found >= 0)
            return found;
    }
    int found = find(0, searchText);
    if (found < 0 && incrLookup && !typed.isEmpty() && key != Qt::Key_Backspace) {
        searchText = typed;
        found = find(0, searchText);
    }
    return found;
}

// ---------------------------------------------------------------------------------------------

class THTMListDelegate : public QStyledItemDelegate {
public:
    explicit THTMListDelegate(THTMListBox* list) : QStyledItemDelegate(list), list_(list) {}

    // With neither auto height nor horizontal scrolling, every item gets the layout width and the
    // fixed height without measuring its markup. Otherwise measured supplies the height, the width
    // or both.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        const int w = list_->layoutWidth();
        if (!list_->autoItemHeight_ && !list_->scrollHorizontal_)
            return {w, list_->itemHeight_};
        const QSize m = list_->measured(text, w);
        const int h = list_->autoItemHeight_ ? m.height() : list_->itemHeight_;
        // With horizontal scrolling the widest item sets the extent.
        return {list_->scrollHorizontal_ ? m.width() + 6 : w, h};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        THTMListBox& l = *list_;
        const QRect qr = option.rect;
        // The rectangle spans at least the viewport width, so the selection fill reaches the right
        // edge even for short items.
        const TRect r{qr.left(), qr.top(), qr.left() + std::max(qr.width(), l.viewport()->width()),
                      qr.bottom() + 1};
        TPainterSurface s(*painter, &l);
        s.SetFont(l.baseFont());
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = (option.state & QStyle::State_HasFocus) && l.hasFocus();
        const bool selColours = selected && l.showSelection_;
        if (selColours) {
            const TGradientStyle& g = l.selectionColors_;
            // An end colour of clNone means a flat fill; otherwise the selection is a gradient
            // with an optional border.
            if (g.ColorTo == clNone) {
                s.SetBrushColor(g.ColorFrom);
                s.SetPen(g.ColorFrom);
                s.Rectangle(r);
            } else {
                s.GradientFill(r, g.ColorFrom, g.ColorTo, g.Direction);
                if (g.BorderColor != clNone) {
                    s.SetBrushColor(clNone);
                    s.SetPen(g.BorderColor);
                    s.Rectangle(r);
                }
            }
            s.SetFontColor(l.selectionFontColor_);
        } else {
            s.SetBrushColor(clWindow);
            s.FillRect(r);
        }
        // The focus rectangle appears only when selections are shown as well.
        if (focused && l.showFocus_ && l.showSelection_)
            s.DrawFocusRect(r);
        s.SetBrushColor(clNone);
        // option.rect already follows the horizontal scroll position.
        TRect bounds{r.Left + 2, r.Top, l.scrollHorizontal_ ? r.Left + 2 + 4096 : r.Right, r.Bottom};
        MarkupRenderRequest rq = l.request(&s, index.data(Qt::DisplayRole).toString(), bounds);
        rq.Selected = selColours;
        rq.AnchorColor = selColours ? l.selectionFontColor_ : l.urlColor_;
        // Blinking parts render visible or hidden according to the phase BlinkTick flips.
        rq.BlinkVisible = l.blinkPhase_;
        MarkupRenderResult res;
        RenderMarkup(rq, res);
    }

private:
    THTMListBox* list_;
};

// ---------------------------------------------------------------------------------------------

THTMListBox::THTMListBox(QWidget* parent)
    : QListWidget(parent), pictureCache_(std::make_unique<THTMLPictureCache>()) {
    // The delegate keeps a pointer back to this list and reads its settings directly; it is
    // parented to the list.
    setItemDelegate(new THTMListDelegate(this));
    // Mouse tracking delivers moves with no button held, which the anchor hover handling and
    // cursor changes need.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Items differ in height, so each size hint is asked for separately.
    setUniformItemSizes(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    blinkTimer_.setInterval(100);
    connect(&blinkTimer_, &QTimer::timeout, this, &THTMListBox::BlinkTick);
    // Default handler for URL anchors; callers may assign another to OpenUrl.
    OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
}

THTMListBox::~THTMListBox() = default;

TFontState THTMListBox::baseFont() const {
    TFontState f;
    f.Name = font().family();
    // A font set in pixels reports a point size of -1, so 9 points is used then.
    f.Size = font().pointSize() > 0 ? font().pointSize() : 9;
    f.Bold = font().bold();
    f.Italic = font().italic();
    f.Color = clWindowText;
    return f;
}

MarkupRenderRequest THTMListBox::request(IDrawSurface* surface, const QString& text,
                                         const TRect& bounds) const {
    MarkupRenderRequest rq;
    rq.Surface = surface;
    rq.Text = text;
    rq.Bounds = bounds;
    rq.Images = images_;
    rq.ShadowOffset = shadowOffset_;
    rq.ShadowColor = shadowColor_;
    rq.PictureCache = pictureCache_.get();
    rq.PictureContainer = pictureContainer_;
    rq.LineSpacing = lineSpacing_;
    // Ellipsis and word wrap exclude each other.
    rq.WordWrap = !ellipsis_;
    rq.AnchorColor = urlColor_;
    rq.Options = MarkupOptions::ListBox();
    return rq;
}

int THTMListBox::layoutWidth() const {
    if (scrollHorizontal_)
        return viewport()->width() + 4096;
    return std::max(1, viewport()->width() - 4);
}

QSize THTMListBox::measured(const QString& text, int width) const {
    // The key has the form 300:<b>x</b>, so after a width change the old entries miss rather than
    // give stale sizes.
    const QString key = QString::number(width) + QLatin1Char(':') + text;
    const auto hit = heights_.constFind(key);
    if (hit != heights_.constEnd())
        return *hit;
    // Measuring renders against a 1x1 scratch image with MeasureOnly and CheckOnly set, using a
    // very tall bound so the height is not cut by the request.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    TPainterSurface s(p, this);
    s.SetFont(baseFont());
    MarkupRenderRequest rq = request(&s, text, {2, 0, width, 1 << 20});
    rq.MeasureOnly = true;
    rq.CheckOnly = true;
    rq.Selected = true;
    MarkupRenderResult r;
    RenderMarkup(rq, r);
    // No item is taller than the client area or than 256 pixels.
    const int h = std::min({r.Height, std::max(1, viewport()->height()), 255}) + 1;
    const QSize size(r.Width, h);
    heights_.insert(key, size);
    return size;
}

void THTMListBox::relayout() {
    // The cache is cleared before the relayout so sizeHint measures each item again.
    heights_.clear();
    doItemsLayout();
    viewport()->update();
}

int THTMListBox::AddItem(const QString& markup, const QVariant& object) {
    auto* item = new QListWidgetItem(markup);
    item->setData(Qt::UserRole, object);
    addItem(item);
    // The item is appended, so its row is the last one.
    return count() - 1;
}

QString THTMListBox::ItemText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

QString THTMListBox::GetItemText(int index) const {
    // Unlike ItemText, an out-of-range index throws, and the markup is stripped.
    if (index < 0 || index >= count())
        throw EHTMListBoxError("Item index out of range");
    return StripMarkup(item(index)->text(), true);
}

void THTMListBox::SetAutoItemHeight(bool on) {
    autoItemHeight_ = on;
    relayout();
}
void THTMListBox::SetEllipsis(bool on) {
    ellipsis_ = on;
    relayout();
}
void THTMListBox::SetImages(const TImageList* images) {
    images_ = images;
    relayout();
}
void THTMListBox::SetItemHeight(int pixels) {
    // Heights below 1 are raised to 1.
    itemHeight_ = std::max(1, pixels);
    relayout();
}
void THTMListBox::SetLineSpacing(int pixels) {
    lineSpacing_ = pixels;
    relayout();
}
void THTMListBox::SetMultiline(bool on) {
    multiline_ = on;
    relayout();
}
void THTMListBox::SetPictureContainer(TPictureContainer* container) {
    pictureContainer_ = container;
    relayout();
}
void THTMListBox::SetScrollHorizontal(bool on) {
    scrollHorizontal_ = on;
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    relayout();
}
void THTMListBox::SetShowFocus(bool on) {
    showFocus_ = on;
    viewport()->update();
}
void THTMListBox::SetSelectionFontColor(TColor c) {
    selectionFontColor_ = c;
    viewport()->update();
}
void THTMListBox::SetShadowColor(TColor c) {
    shadowColor_ = c;
    viewport()->update();
}
void THTMListBox::SetShadowOffset(int pixels) {
    shadowOffset_ = pixels;
    viewport()->update();
}
void THTMListBox::SetShowSelection(bool on) {
    showSelection_ = on;
    viewport()->update();
}
void THTMListBox::SetURLColor(TColor c) {
    urlColor_ = c;
    viewport()->update();
}

void THTMListBox::SetSorted(bool on) {
    const bool was = sorted_;
    sorted_ = on;
    // Only a switch from unsorted to sorted reorders; turning sorting off, or on again, leaves the
    // order as it is.
    if (!on || was)
        return;
    struct Entry {
        QString key;
        QListWidgetItem* item;
    };
    std::vector<Entry> entries;
    const int current = currentRow();
    QListWidgetItem* currentItem = current >= 0 ? item(current) : nullptr;
    // takeItem hands ownership of each item here until addItem takes it back. The stable sort
    // keeps equal keys in their old order, and the current item is restored by pointer.
    while (count() > 0) {
        QListWidgetItem* it = takeItem(0);
        entries.push_back({sortWithHTML_ ? it->text() : StripMarkup(it->text(), true), it});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return QString::localeAwareCompare(a.key, b.key) < 0;
    });
    for (const Entry& e : entries)
        addItem(e.item);
    if (currentItem)
        setCurrentItem(currentItem);
}

void THTMListBox::SetEnableBlink(bool on) {
    if (on) {
        blinkTimer_.start();
        return;
    }
    // Stopping leaves blinking text visible and repaints it.
    blinkTimer_.stop();
    blinkPhase_ = true;
    ticks_ = 0;
    viewport()->update();
}

void THTMListBox::BlinkTick() {
    // An empty list skips the tick entirely, including picture animation.
    if (count() == 0)
        return;
    bool repaint = pictureCache_->Animate();
    if (pictureContainer_ && pictureContainer_->Animate())
        repaint = true;
    // Every fifth 100 ms tick, that is every 500 ms, the phase flips and only items containing
    // <BLINK are repainted.
    if (++ticks_ % 5 == 0) {
        blinkPhase_ = !blinkPhase_;
        for (int i = 0; i < count(); ++i)
            if (item(i)->text().contains(QLatin1String("<BLINK"), Qt::CaseInsensitive))
                viewport()->update(visualItemRect(item(i)));
    }
    // A picture that advanced a frame repaints the whole viewport.
    if (repaint)
        viewport()->update();
}

// Hit-tests by rendering the item's markup with CheckOnly and the point set, using the same bounds
// as paint. Returns the anchor target under pos, or an empty string, and reports the row or -1
// through itemIndex.
QString THTMListBox::AnchorAt(const QPoint& pos, int* itemIndex) const {
    QListWidgetItem* it = itemAt(pos);
    if (itemIndex)
        *itemIndex = it ? row(it) : -1;
    if (!it)
        return {};
    const QRect qr = visualItemRect(it);
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    TPainterSurface s(p, this);
    s.SetFont(baseFont());
    MarkupRenderRequest rq = request(
        &s, it->text(),
        {qr.left() + 2, qr.top(), scrollHorizontal_ ? qr.left() + 2 + 4096 : qr.left() + viewport()->width(),
         qr.bottom() + 1});
    rq.CheckOnly = true;
    rq.LineSpacing = 0;
    rq.PointX = pos.x();
    rq.PointY = pos.y();
    MarkupRenderResult r;
    return RenderMarkup(rq, r) ? r.AnchorTarget : QString();
}

void THTMListBox::mousePressEvent(QMouseEvent* event) {
    try {
        int index = -1;
        const QString anchor = AnchorAt(event->position().toPoint(), &index);
        if (anchor.isEmpty()) {
            QListWidget::mousePressEvent(event);
            return;
        }
        // Targets containing :// or mailto: go to OpenUrl, and any other anchor goes to
        // OnAnchorClick with the row. Either way the press does not reach QListWidget, so clicking
        // an anchor does not change the selection.
        if (anchor.contains(QLatin1String("://")) || anchor.contains(QLatin1String("mailto:"))) {
            if (OpenUrl)
                OpenUrl(anchor);
        } else if (OnAnchorClick) {
            OnAnchorClick(this, index, anchor);
        }
    } catch (const std::exception& e) {
        // Exceptions from the hit test or the callbacks become an error prompt instead of leaving
        // the event handler.
        QtPrompts(this).Error(QString::fromUtf8(e.what()));
    }
}

void THTMListBox::mouseMoveEvent(QMouseEvent* event) {
    QListWidget::mouseMoveEvent(event);
    try {
        int index = -1;
        const QString anchor = AnchorAt(event->position().toPoint(), &index);
        // With item hints on, moving to another row hides the current tooltip.
        if (itemHint_ && index != hintItem_) {
            QToolTip::hideText();
            hintItem_ = index;
        }
        if (!anchor.isEmpty()) {
            // Moving straight from one anchor to another fires exit for the old one before enter
            // for the new one.
            if (anchor != lastAnchor_ && !lastAnchor_.isEmpty()) {
                QToolTip::hideText();
                if (OnAnchorExit)
                    OnAnchorExit(this, lastAnchorItem_, lastAnchor_);
            }
            if (!handCursor_) {
                viewport()->setCursor(Qt::PointingHandCursor);
                handCursor_ = true;
            }
            if (anchor != lastAnchor_ && OnAnchorEnter)
                OnAnchorEnter(this, index, anchor);
            lastAnchor_ = anchor;
            lastAnchorItem_ = index;
        } else if (handCursor_ && !lastAnchor_.isEmpty()) {
            QToolTip::hideText();
            viewport()->unsetCursor();
            handCursor_ = false;
            const QString left = lastAnchor_;
            lastAnchor_.clear();
            if (OnAnchorExit)
                OnAnchorExit(this, lastAnchorItem_, left);
        }
    } catch (const std::exception& e) {
        QtPrompts(this).Error(QString::fromUtf8(e.what()));
    }
}

void THTMListBox::keyPressEvent(QKeyEvent* event) {
    // The base class handles navigation first, so arrow keys have already moved currentRow when
    // the search runs. The plain texts are rebuilt on every key press.
    QListWidget::keyPressEvent(event);
    QStringList plain;
    plain.reserve(count());
    for (int i = 0; i < count(); ++i)
        plain << StripMarkup(item(i)->text(), true);
    const int found = HTMListSearch(plain, currentRow(), incrLookup_, search_, event->key(), event->text());
    if (found >= 0)
        setCurrentRow(found);
}

void THTMListBox::focusInEvent(QFocusEvent* event) {
    // Regaining focus starts a fresh search.
    search_.clear();
    QListWidget::focusInEvent(event);
}

void THTMListBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    // Without horizontal scrolling, item widths follow the viewport, so a resize measures all
    // items again.
    if (!scrollHorizontal_)
        relayout();
}

bool THTMListBox::viewportEvent(QEvent* event) {
    // Anchor hints take precedence over item hints. An anchor hint shows 10 px right of and above
    // the cursor, and an item hint at the item's top-left. The event is always reported as
    // handled, and an empty text hides any tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int index = -1;
        QString text;
        QPoint at = help->globalPos() + QPoint(10, -10);
        if (anchorHint_) {
            text = AnchorAt(help->pos(), &index);
            if (!text.isEmpty() && OnAnchorHint)
                OnAnchorHint(this, index, text);
        } else if (itemHint_) {
            if (QListWidgetItem* it = itemAt(help->pos())) {
                text = htmlHint_ ? it->text() : StripMarkup(it->text(), true);
                at = viewport()->mapToGlobal(QPoint(0, visualItemRect(it).top()));
            }
        }
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(at, text, viewport());
        return true;
    }
    return QListWidget::viewportEvent(event);
}
