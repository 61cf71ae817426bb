#pragma once

#include "markup/RenderMarkup.h"
#include "platform/TColor.h"
#include "platform/gui/DrawSurface.h"

#include <QHash>
#include <QListWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <stdexcept>

class TImageList;
class THTMLPictureCache;
class TPictureContainer;
class THTMListBox;

class EHTMListBoxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Background of selected items: a plain colour, or a gradient when ColorTo is set.
struct TGradientStyle {
    TColor ColorFrom = clHighlight;
    TColor ColorTo = clNone;
    TColor ColorMirrorFrom = clNone;
    TColor ColorMirrorTo = clNone;
    TColor BorderColor = clHighlight;
    bool Direction = false; // vertical when set
};

using TAnchorClick = std::function<void(THTMListBox* Sender, int index, const QString& anchor)>;
using TAnchorHintEvent = std::function<void(THTMListBox* Sender, int Index, QString& Anchor)>;

// Keyboard search of the list box over the items' plain texts. `searchText` is the running search;
// `typed` is the text the key produced (empty for keys that type nothing, which never search).
// Returns the item to select, or -1.
int HTMListSearch(const QStringList& plainTexts, int selected, bool incrLookup, QString& searchText, int key,
                  const QString& typed);

// A list box whose items are markup, each drawn and measured by the markup renderer (with the list
// box's dialect options), with anchors that react to the mouse.
class THTMListBox : public QListWidget {
    Q_OBJECT
public:
    explicit THTMListBox(QWidget* parent = nullptr);
    ~THTMListBox() override;

    // Items: markup texts, each with an object riding along in Qt::UserRole.
    int AddItem(const QString& markup, const QVariant& object = {});
    QString ItemText(int index) const;
    // The plain text of an item; throws EHTMListBoxError for an index outside the items.
    QString GetItemText(int index) const;
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int index) { setCurrentRow(index); }

    bool AnchorHint() const { return anchorHint_; }
    void SetAnchorHint(bool on) { anchorHint_ = on; }
    bool AutoItemHeight() const { return autoItemHeight_; }
    void SetAutoItemHeight(bool on);
    bool Ellipsis() const { return ellipsis_; }
    void SetEllipsis(bool on);
    bool EnableBlink() const { return blinkTimer_.isActive(); }
    void SetEnableBlink(bool on);
    bool HTMLHint() const { return htmlHint_; }
    void SetHTMLHint(bool on) { htmlHint_ = on; }
    const TImageList* Images() const { return images_; }
    void SetImages(const TImageList* images);
    bool IncrLookup() const { return incrLookup_; }
    void SetIncrLookup(bool on) { incrLookup_ = on; }
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int pixels);
    bool ItemHint() const { return itemHint_; }
    void SetItemHint(bool on) { itemHint_ = on; }
    int LineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(int pixels);
    bool Multiline() const { return multiline_; }
    void SetMultiline(bool on);
    TPictureContainer* PictureContainer() const { return pictureContainer_; }
    void SetPictureContainer(TPictureContainer* container);
    bool ScrollHorizontal() const { return scrollHorizontal_; }
    void SetScrollHorizontal(bool on);
    bool ShowFocus() const { return showFocus_; }
    void SetShowFocus(bool on);
    TGradientStyle& SelectionColors() { return selectionColors_; }
    TColor SelectionFontColor() const { return selectionFontColor_; }
    void SetSelectionFontColor(TColor c);
    TColor ShadowColor() const { return shadowColor_; }
    void SetShadowColor(TColor c);
    int ShadowOffset() const { return shadowOffset_; }
    void SetShadowOffset(int pixels);
    bool ShowSelection() const { return showSelection_; }
    void SetShowSelection(bool on);
    // Setting true sorts the items once; later additions stay where they are added.
    bool Sorted() const { return sorted_; }
    void SetSorted(bool on);
    bool SortWithHTML() const { return sortWithHTML_; }
    void SetSortWithHTML(bool on) { sortWithHTML_ = on; }
    TColor URLColor() const { return urlColor_; }
    void SetURLColor(TColor c);
    QString Version() const { return QStringLiteral("1.9.1.5"); }

    TAnchorClick OnAnchorClick;
    TAnchorClick OnAnchorEnter;
    TAnchorClick OnAnchorExit;
    TAnchorHintEvent OnAnchorHint;
    // Opens web and mail anchors; replaced in tests.
    std::function<void(const QString& url)> OpenUrl;

    // The anchor under a viewport point and its item (-1 when on no item).
    QString AnchorAt(const QPoint& pos, int* item = nullptr) const;
    // The incremental search text as typed so far.
    QString SearchText() const { return search_; }
    // One blink timer tick (the timer calls it every 100 ms).
    void BlinkTick();
    bool BlinkPhase() const { return blinkPhase_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyboardSearch(const QString&) override {}

private:
    friend class THTMListDelegate;
    MarkupRenderRequest request(IDrawSurface* surface, const QString& text, const TRect& bounds) const;
    // Height and (in .second) width of an item's markup laid out `width` wide.
    QSize measured(const QString& text, int width) const;
    int layoutWidth() const;
    void relayout();
    TFontState baseFont() const;

    bool anchorHint_ = false;
    bool autoItemHeight_ = true;
    bool ellipsis_ = false;
    bool htmlHint_ = false;
    const TImageList* images_ = nullptr;
    bool incrLookup_ = false;
    int itemHeight_ = 16;
    bool itemHint_ = false;
    int lineSpacing_ = 0;
    bool multiline_ = false;
    TPictureContainer* pictureContainer_ = nullptr;
    bool scrollHorizontal_ = false;
    bool showFocus_ = true;
    TGradientStyle selectionColors_;
    TColor selectionFontColor_ = clHighlightText;
    TColor shadowColor_ = 0x808080;
    int shadowOffset_ = 1;
    bool showSelection_ = true;
    bool sorted_ = false;
    bool sortWithHTML_ = false;
    TColor urlColor_ = clBlue;

    QString lastAnchor_;
    int lastAnchorItem_ = -1;
    bool handCursor_ = false;
    int hintItem_ = -1;
    QString search_;
    bool blinkPhase_ = true;
    int ticks_ = 0;
    QTimer blinkTimer_;
    std::unique_ptr<THTMLPictureCache> pictureCache_;
    mutable QHash<QString, QSize> heights_; // measured sizes by width and text
};
