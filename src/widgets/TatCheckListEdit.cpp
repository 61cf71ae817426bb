/*
 * Shows a read-only line edit whose text names the checked items between an optional start and end
 * character, with the parts joined by a delimiter, and offers a drop-down check list to change
 * them. Text and states follow each other: readText parses the text into states_ through
 * CheckListFromText, and writeText rebuilds the text from states_ after each change. DropDown
 * builds a new frame and list each time and places it with EffectiveDropDirection; CloseUp closes
 * it, and Qt deletes it on close. While it is open, dropOrder_ maps list rows back to item
 * indexes.
 */
#include "widgets/TatCheckListEdit.h"

#include "platform/gui/ColorMap.h"

#include <QApplication>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The state of a checked item: bit 0x8 is what Checked and writeText test, and the low bits (1)
// are what DropDown shows as Qt::Checked.
constexpr int kChecked = 0x8 | 0x1;

} // namespace

QList<bool> CheckListFromText(const QStringList& items, const QString& text, QChar start, QChar end,
                              QChar delimiter, const std::function<QString(const QString&)>& toItem) {
    QList<bool> checks(items.size(), false);
    QString body = text;
    // Each bracket is stripped once, and only when it is set; a text of brackets alone checks
    // nothing.
    if (!start.isNull() && body.startsWith(start))
        body.remove(0, 1);
    if (!end.isNull() && body.endsWith(end))
        body.chop(1);
    if (body.isEmpty())
        return checks;
    // Items by their case-folded text (the first of equal ones), and how many delimiters the items
    // hold: a part can only be an item when it spans that many of them.
    QHash<QString, int> byText;
    QList<int> spans;
    for (int i = 0; i < items.size(); ++i) {
        // Keeps the index already stored, so among items equal up to case the first one wins.
        byText.insert(items[i].toCaseFolded(), byText.value(items[i].toCaseFolded(), i));
        const int span = static_cast<int>(items[i].count(delimiter));
        if (!spans.contains(span))
            spans << span;
    }
    std::sort(spans.begin(), spans.end());
    // The optional toItem rewrites a part before lookup; text that no item has gives -1.
    auto itemOf = [&](QStringView part) {
        const QString p = part.toString();
        const QString t = toItem ? toItem(p) : p;
        return byText.value(t.toCaseFolded(), -1);
    };
    // Cut points: the start, every delimiter, the end. best[k] is the most text matched from cut k on
    // when the parts from there are chosen among the later cuts; unknown parts match nothing. As
    // best never grows along the cuts, an unknown part is best cut at the next delimiter; a known
    // one spans as many delimiters as some item holds. So each cut weighs a few parts, not all.
    QList<qsizetype> cuts{-1};
    for (qsizetype i = 0; i < body.size(); ++i)
        if (body[i] == delimiter)
            cuts << i;
    cuts << body.size();
    const int n = int(cuts.size());
    QList<qsizetype> best(n, 0);
    QList<int> next(n, n - 1);
    QList<int> match(n, -1);
    const QStringView view(body);
    // Example: items "a,b" and "c", delimiter ',', body "a,b,c" give cuts -1, 1, 3, 5. From cut 2,
    // "c" is item 1 and scores 2. From cut 0, the unknown "a" scores only best[1], which is 2,
    // while "a,b" is item 0 and scores 4 + 2, so next[0] is 2 and both items are checked.
    for (int k = n - 2; k >= 0; --k) {
        // Starts at -1, so the first part weighed always sets next and match.
        best[k] = -1;
        const qsizetype from = cuts[k] + 1;
        auto weigh = [&](int j, int item) {
            // A known part scores its length plus one and an unknown part scores nothing; the
            // strict comparison keeps the earlier choice on a tie, so the next cut wins ties.
            const qsizetype score = (item >= 0 ? cuts[j] - from + 1 : 0) + best[j];
            if (score > best[k]) {
                best[k] = score;
                next[k] = j;
                match[k] = item;
            }
        };
        // The next cut first (known or not), then the longer known parts in order.
        weigh(k + 1, itemOf(view.mid(from, cuts[k + 1] - from)));
        for (int span : spans) {
            const int j = k + 1 + span;
            // Span 0 is the next cut, which is already weighed; spans that run past the end are
            // skipped.
            if (span == 0 || j >= n)
                continue;
            const int item = itemOf(view.mid(from, cuts[j] - from));
            if (item >= 0)
                weigh(j, item);
        }
    }
    // Follows the chosen parts from the start; only known parts set checks, and an item matched
    // twice stays checked.
    for (int k = 0; k < n - 1; k = next[k])
        if (match[k] >= 0)
            checks[match[k]] = true;
    return checks;
}

TatDropDirection EffectiveDropDirection(TatDropDirection wanted, int controlScreenTop, int dropHeight,
                                        int screenHeight) {
    // Example: a control at 900 on a 1080 screen with a drop 200 high turns up (1100 ≥ 1080), and
    // 700 > 0 keeps it up; at 150 on a 300 screen it turns up and then back down, so down wins
    // when neither side fits.
    TatDropDirection d = wanted;
    if (controlScreenTop + dropHeight >= screenHeight)
        d = TatDropDirection::ddUp;
    if (d == TatDropDirection::ddUp && controlScreenTop - dropHeight <= 0)
        d = TatDropDirection::ddDown;
    return d;
}

TatCheckListEdit::TatCheckListEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    dropWidth_ = width();
    button_ = new QToolButton(this);
    button_->setArrowType(Qt::DownArrow);
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setCursor(Qt::ArrowCursor);
    button_->resize(15, 17);
    // Records at press time whether the drop-down is open; buttonClicked then treats that click as
    // a close only, even if the drop-down has closed in between.
    connect(button_, &QToolButton::pressed, this, [this] { closedByButton_ = IsDropped(); });
    connect(button_, &QToolButton::clicked, this, &TatCheckListEdit::buttonClicked);
    // Keeps the text clear of the 15-pixel button at the right.
    setTextMargins(0, 0, 16, 0);
    setText(QStringLiteral("[]"));
}

TatCheckListEdit::~TatCheckListEdit() {
    if (drop_)
        delete drop_;
}

void TatCheckListEdit::SetItems(const QStringList& items) {
    items_ = items;
    // Existing states are kept by index and new items start unchecked, but readText below
    // recomputes every state from the text.
    while (states_.size() < items_.size())
        states_ << 0;
    while (states_.size() > items_.size())
        states_.removeLast();
    readText();
}

bool TatCheckListEdit::Checked(int index) const {
    if (index < 0 || index >= items_.size())
        throw std::out_of_range("Index out of bounds");
    // Reads bit 0x8; an index outside the items throws instead of reading states_.
    return (states_[index] & 0x8) != 0;
}

void TatCheckListEdit::SetChecked(int index, bool checked) {
    if (index < 0 || index >= items_.size())
        throw std::out_of_range("Index out of bounds");
    // The text follows the states, so setting a check rewrites it.
    states_[index] = checked ? kChecked : 0;
    writeText();
}

void TatCheckListEdit::SetText(const QString& text) {
    setText(text);
    readText();
}

void TatCheckListEdit::SetTextStartChar(const QString& c) {
    // Only the first character is kept, and the text is parsed again under the new syntax.
    start_ = c.left(1);
    readText();
}
void TatCheckListEdit::SetTextEndChar(const QString& c) {
    end_ = c.left(1);
    readText();
}
void TatCheckListEdit::SetTextDelimiter(const QString& c) {
    delimiter_ = c.left(1);
    readText();
}

void TatCheckListEdit::readText() {
    std::function<QString(const QString&)> toItem;
    // The handler gets each part by reference and may rewrite it before lookup.
    if (OnTextToCheckListItem)
        toItem = [this](const QString& part) {
            QString t = part;
            OnTextToCheckListItem(this, t);
            return t;
        };
    const QList<bool> checks =
        CheckListFromText(items_, text(), startChar(), endChar(), delimiterChar(), toItem);
    // Every state becomes 0 or kChecked, so a partial state does not survive a parse.
    for (int i = 0; i < items_.size(); ++i)
        states_[i] = checks[i] ? kChecked : 0;
}

void TatCheckListEdit::writeText() {
    QString t = start_;
    QStringList parts;
    // Parts go in item order, not drop order; with nothing checked, the text is just the start and
    // end characters.
    for (int i = 0; i < items_.size(); ++i) {
        if (!(states_[i] & 0x8))
            continue;
        QString part = items_[i];
        if (OnCheckListItemToText)
            OnCheckListItemToText(this, part);
        parts << part;
    }
    t += parts.join(delimiter_) + end_;
    setText(t);
}

void TatCheckListEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    // Places the button 2 pixels from the right edge, centred vertically.
    button_->move(width() - button_->width() - 2, (height() - button_->height()) / 2);
}

void TatCheckListEdit::keyPressEvent(QKeyEvent* event) {
    // F4 and Down both toggle the drop-down.
    if (event->key() == Qt::Key_F4 || event->key() == Qt::Key_Down) {
        if (IsDropped())
            CloseUp();
        else
            DropDown();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TatCheckListEdit::buttonClicked() {
    if (closedByButton_) {
        closedByButton_ = false;
        return;
    }
    if (IsDropped()) {
        CloseUp();
        return;
    }
    // OnClickBtn fires only on a click that opens the drop-down, just before it opens.
    if (OnClickBtn)
        OnClickBtn(this);
    DropDown();
}

void TatCheckListEdit::DropDown() {
    if (IsDropped() || !editorEnabled_)
        return;
    drop_ = new QFrame(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Closing deletes the frame; CloseUp clears drop_ and list_ before it closes the frame.
    drop_->setAttribute(Qt::WA_DeleteOnClose);
    drop_->setFrameShape(dropFlat_ ? QFrame::Box : QFrame::Panel);
    auto* layout = new QVBoxLayout(drop_);
    layout->setContentsMargins(1, 1, 1, 1);
    list_ = new QListWidget(drop_);
    layout->addWidget(list_);
    QPalette pal = list_->palette();
    pal.setColor(QPalette::Base, ToQColor(dropColor_));
    list_->setPalette(pal);
    list_->setFont(dropFont_.family().isEmpty() ? font() : dropFont_);
    if (dropColumns_ > 1) {
        list_->setFlow(QListView::TopToBottom);
        list_->setWrapping(true);
    }
    dropOrder_.clear();
    // dropOrder_ maps each list row to its item index; the stable sort keeps equal texts in item
    // order.
    for (int i = 0; i < items_.size(); ++i)
        dropOrder_ << i;
    if (dropSorted_)
        std::stable_sort(dropOrder_.begin(), dropOrder_.end(), [this](int a, int b) {
            return QString::localeAwareCompare(items_[a], items_[b]) < 0;
        });
    // The current text decides the checks shown.
    readText();
    for (int i : dropOrder_) {
        auto* it = new QListWidgetItem(items_[i], list_);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The low two bits pick the shown state: 2 is partly checked, 1 is checked, and anything
        // else is unchecked.
        const int low = states_[i] & 0x3;
        it->setCheckState(low == 2 ? Qt::PartiallyChecked : low == 1 ? Qt::Checked : Qt::Unchecked);
    }
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    // Connected after the items are filled, so setting their first check states does not call
    // writeText; a partial check made by the user stores 0.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        const int i = dropOrder_.value(list_->row(it), -1);
        if (i < 0)
            return;
        states_[i] = it->checkState() == Qt::Checked ? kChecked : 0;
        writeText();
    });
    list_->installEventFilter(this);

    int w = dropWidth_ > 0 ? dropWidth_ : width();
    // The automatic width overrides dropWidth_: the widest text plus frames, the check indicator
    // and 10 pixels, plus a scroll bar when all the rows exceed the drop height.
    if (autoDropWidthSize_) {
        int widest = 0;
        for (const QString& s : items_)
            widest = std::max(widest, list_->fontMetrics().horizontalAdvance(s));
        w = widest + 2 * drop_->frameWidth() + style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2 + 8;
        if (items_.size() * list_->sizeHintForRow(0) > dropHeight_)
            w += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    }
    drop_->resize(w, dropHeight_);
    const QPoint global = mapToGlobal(QPoint(0, 0));
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1920, 1080);
    const TatDropDirection dir =
        EffectiveDropDirection(dropDirection_, global.y(), dropHeight_, screen.height());
    // Shifts the drop-down left so its right edge stays on the screen; y puts it below or above
    // the control.
    int x = std::min(global.x(), screen.right() + 1 - w);
    const int y = dir == TatDropDirection::ddDown ? global.y() + height() : global.y() - dropHeight_;
    drop_->move(x, y);
    drop_->setProperty("dropUp", dir == TatDropDirection::ddUp);
    drop_->show();
    // PopupFocusReason marks the focus change as entering the popup.
    list_->setFocus(Qt::PopupFocusReason);
    // Owned by drop_, so the connection ends with the frame; losing application activation closes
    // the drop-down.
    connect(qApp, &QApplication::applicationStateChanged, drop_, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive)
            CloseUp();
    });
}

void TatCheckListEdit::CloseUp() {
    if (!drop_)
        return;
    // The pointers are cleared before the close, so calls made during or after it (the queued
    // focus loss, the state signal) find nothing open and return.
    QFrame* d = drop_;
    drop_ = nullptr;
    list_ = nullptr;
    d->close();
    if (OnClose)
        OnClose(this);
}

bool TatCheckListEdit::eventFilter(QObject* watched, QEvent* event) {
    if (list_ && watched == list_) {
        if (event->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(event);
            // Escape, F4 and Alt+Up close the drop-down, give the focus back to the edit and are
            // consumed.
            if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_F4 ||
                (k->key() == Qt::Key_Up && (k->modifiers() & Qt::AltModifier))) {
                CloseUp();
                setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Closing from inside the list's own focus handling: let it finish first.
            QMetaObject::invokeMethod(this, &TatCheckListEdit::CloseUp, Qt::QueuedConnection);
        }
    }
    return QLineEdit::eventFilter(watched, event);
}
