/*
 * Shows the completion list and the parameter hint for a TAdvMemo. A delegate draws each entry in
 * three parts, split from its text: the kind word in its colour, the name in bold, and the rest
 * plain. Keys pressed in the list pass through eventFilter to TMemoCompletion::ListKey, and the
 * returned action decides in finish whether the list is rebuilt or closed. The closing_ flag lets
 * hideEvent tell finish's own hide apart from a click elsewhere, which cancels. The hint window
 * draws the parts of a TParamHint with one part in bold, and SizeFor measures it the same way
 * paintEvent draws it.
 */
#include "editor/view/TAdvMemoPopups.h"

#include "editor/view/TAdvMemo.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/TImageList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Cuts an entry into its kind word (with its space), its name up to "(" and the rest.
struct EntryParts {
    QString Kind, Name, Rest;
};

// The kind word runs up to the first space and keeps that space, and the name stops at the first
// "(". For example, "function Max(a, b)" gives "function ", "Max" and "(a, b)", while "Orders"
// gives an empty kind, the name "Orders" and an empty rest.
EntryParts splitEntry(const QString& text) {
    EntryParts e;
    QString rest = text;
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        e.Kind = text.left(space + 1);
        rest = text.mid(space + 1);
    }
    const qsizetype paren = rest.indexOf(QLatin1Char('('));
    e.Name = paren < 0 ? rest : rest.left(paren);
    e.Rest = paren < 0 ? QString() : rest.mid(paren);
    return e;
}

// Kind word in its colour, the name in bold, the parameters plain.
class EntryDelegate : public QStyledItemDelegate {
public:
    // kindWidth is one shared column width for all kind words, so the names line up. It starts at
    // 0, and ContentWidth sets it from the entries shown.
    EntryDelegate(const TAdvMemo& memo, int kindWidth, QObject* parent)
        : QStyledItemDelegate(parent), memo_(memo), settings_(memo.Completion().Settings),
          kindWidth_(kindWidth) {}
    void SetKindWidth(int w) { kindWidth_ = w; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(option.rect, selected ? option.palette.highlight() : QBrush(ToQColor(settings_.Color)));
        const EntryParts e = splitEntry(index.data(Qt::DisplayRole).toString());
        const int kind = index.data(Qt::UserRole).toInt();
        int x = option.rect.left() + 2;
        // Only kinds 1 to 6 get the 20-pixel picture slot; rows of any other kind start their text
        // at 2 pixels.
        if (settings_.ShowImages && kind >= 1 && kind <= 6) {
            // The application's picture for the kind, else a block in the kind's colour.
            static const int imageOfKind[] = {-1, 0, 1, 2, 4, 3, 3};
            const QImage image = memo_.AutoCompletionListImages
                                     ? memo_.AutoCompletionListImages->Image(imageOfKind[kind])
                                     : QImage();
            if (!image.isNull())
                p->drawImage(QPoint(x, option.rect.top() + (option.rect.height() - image.height()) / 2),
                             image);
            else
                p->fillRect(QRect(x, option.rect.top() + 2, 12, option.rect.height() - 4),
                            ToQColor(settings_.KindColor(kind)));
            x += 20;
        }
        const QColor text =
            selected ? option.palette.highlightedText().color() : option.palette.text().color();
        QFont font = option.font;
        // Centres the text line in the row. For a 16-pixel row with ascent 12 and descent 3, the
        // baseline is top + (16 + 12 - 3) / 2 = top + 12.
        const int baseline =
            option.rect.top() +
            (option.rect.height() + QFontMetrics(font).ascent() - QFontMetrics(font).descent()) / 2;
        if (!e.Kind.isEmpty()) {
            p->setFont(font);
            p->setPen(selected ? text : ToQColor(settings_.KindColor(kind)));
            p->drawText(QPoint(x, baseline), e.Kind);
            // Moves by the shared column width, not by this word's own width, so the bold names
            // start at the same x in every row.
            x += kindWidth_;
        }
        QFont bold = font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(text);
        p->drawText(QPoint(x, baseline), e.Name);
        x += QFontMetrics(bold).horizontalAdvance(e.Name);
        p->setFont(font);
        p->drawText(QPoint(x, baseline), e.Rest);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Rows are never shorter than 16 pixels, even with a small list font.
        s.setHeight(std::max(16, QFontMetrics(option.font).height() + 1));
        return s;
    }

private:
    const TAdvMemo& memo_;
    const TAutoCompletion& settings_;
    int kindWidth_;
};

} // namespace

// With Qt::Popup, a click outside hides the frame, and that arrives in hideEvent. The filter on
// the list catches key presses, and the filter on its viewport catches mouse releases.
TAdvAutoform::TAdvAutoform(TAdvMemo* memo)
    : QFrame(memo, Qt::Popup | Qt::FramelessWindowHint), memo_(memo), list_(new QListWidget(this)) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setItemDelegate(new EntryDelegate(*memo, 0, list_));
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
}

// Works in two passes: the first finds the widest kind word and stores it in the delegate, the
// second finds the widest row. For a kind width of 60, a bold name of 40 and a rest of 30, the
// result is 130, plus 20 with images, plus the scroll bar extent, plus 12 for padding and frame.
int TAdvAutoform::ContentWidth() const {
    const QFont font = list_->font();
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics fm(font), fb(bold);
    int kindWidth = 0;
    for (const TCompletionEntry& entry : memo_->Completion().Visible()) {
        const EntryParts e = splitEntry(entry.Text);
        if (!e.Kind.isEmpty())
            kindWidth = std::max(kindWidth, fm.horizontalAdvance(e.Kind));
    }
    // A side effect in a const method: the delegate's kind column is set here, which is why
    // Refresh calls this even though it ignores the result.
    static_cast<EntryDelegate*>(list_->itemDelegate())->SetKindWidth(kindWidth);
    int widest = 0;
    for (const TCompletionEntry& entry : memo_->Completion().Visible()) {
        const EntryParts e = splitEntry(entry.Text);
        int w = e.Kind.isEmpty() ? 0 : kindWidth;
        w += fb.horizontalAdvance(e.Name) + fm.horizontalAdvance(e.Rest);
        widest = std::max(widest, w);
    }
    const int images = memo_->Completion().Settings.ShowImages ? 20 : 0;
    return widest + images + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8 + 4;
}

void TAdvAutoform::Refresh() {
    TMemoCompletion& c = memo_->Completion();
    list_->clear();
    for (const TCompletionEntry& entry : c.Visible()) {
        // The entry's kind goes into Qt::UserRole, where the delegate reads it to choose the
        // colour and the picture.
        auto* item = new QListWidgetItem(entry.Text, list_);
        item->setData(Qt::UserRole, entry.Kind);
    }
    ContentWidth();
    // A negative selection means none, so the list is left with no current row.
    if (c.Selected() >= 0)
        list_->setCurrentRow(c.Selected());
}

// Navigated and Refiltered rebuild the list and repaint the editor, and None changes nothing.
// Every other action hides the popup and hands the focus back to the editor.
void TAdvAutoform::finish(TMemoCompletion::TListAction action) {
    using A = TMemoCompletion::TListAction;
    switch (action) {
    case A::Navigated:
    case A::Refiltered:
        Refresh();
        memo_->viewport()->update();
        return;
    case A::None:
        return;
    case A::Accepted:
    case A::Closed:
    case A::Cancelled:
        break;
    }
    // Set around hide so that hideEvent does not treat this close as a cancel and close the
    // completion a second time.
    closing_ = true;
    hide();
    closing_ = false;
    memo_->CompletionListClosed(action == A::Accepted);
}

bool TAdvAutoform::eventFilter(QObject* watched, QEvent* e) {
    if (watched == list_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        TMemoCompletion& c = memo_->Completion();
        // Navigation stays with the list; the list's row is the completion's selection.
        c.SetSelected(list_->currentRow());
        // Converts Qt keys into the vk codes that ListKey expects. Any other key code below 0x100
        // passes unchanged, and the typed characters go along in k->text().
        int key = 0;
        switch (k->key()) {
        case Qt::Key_Backspace:
            key = vk::Back;
            break;
        case Qt::Key_Tab:
            key = vk::Tab;
            break;
        case Qt::Key_Escape:
            key = vk::Escape;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = vk::Return;
            break;
        case Qt::Key_Delete:
            key = vk::Delete;
            break;
        case Qt::Key_Up:
            key = vk::Up;
            break;
        case Qt::Key_Down:
            key = vk::Down;
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
            // Returning false lets QListWidget move its own row; the completion learns of the move
            // at the next key press.
            return false; // the list moves by itself
        default:
            key = k->key() < 0x100 ? k->key() : 0xBA;
            break;
        }
        TShiftState shift = 0;
        if (k->modifiers() & Qt::ShiftModifier)
            shift |= ssShift;
        TMemoCompletion::TListAction action = TMemoCompletion::TListAction::None;
        // If ListKey fails, RunGuarded shows the error, action stays None, and finish leaves the
        // list as it is.
        memo_->RunGuarded([&] { action = c.ListKey(key, k->text(), shift); });
        // Only the row needs to follow the new selection, so the list is not rebuilt.
        if (action == TMemoCompletion::TListAction::Navigated) {
            list_->setCurrentRow(c.Selected());
            return true;
        }
        finish(action);
        return true;
    }
    // A release on an item accepts it; a release on empty space falls through to the default
    // handling.
    if (watched == list_->viewport() && e->type() == QEvent::MouseButtonRelease) {
        QListWidgetItem* item = list_->itemAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (item) {
            TMemoCompletion& c = memo_->Completion();
            c.SetSelected(list_->row(item));
            memo_->RunGuarded([&] { c.Accept(true); });
            finish(TMemoCompletion::TListAction::Accepted);
            return true;
        }
    }
    return QFrame::eventFilter(watched, e);
}

void TAdvAutoform::hideEvent(QHideEvent* e) {
    QFrame::hideEvent(e);
    TMemoCompletion& c = memo_->Completion();
    // Leaving the popup (a click elsewhere) cancels.
    if (!closing_ && c.IsOpen()) {
        if (c.OnCancelAutoCompletion)
            c.OnCancelAutoCompletion(memo_);
        c.Close();
    }
}

// ---------------------------------------------------------------- parameter hint

TAdvHintForm::TAdvHintForm(TAdvMemo* memo)
    : QWidget(memo, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), memo_(memo) {
    // Keeps the keyboard focus in the editor while the hint is shown, so typing goes on.
    setAttribute(Qt::WA_ShowWithoutActivating);
}

// Only stores the hint and repaints; the caller sizes the window from SizeFor.
void TAdvHintForm::SetHint(const TParamHint& hint, TColor textColor, TColor bkColor) {
    hint_ = hint;
    text_ = textColor;
    bk_ = bkColor;
    update();
}

// The bold part is Current when BoldCurrent is set, otherwise Before; the other two parts are
// measured plain. The 6 and 5 pixels cover the 2-pixel inset that paintEvent uses and the 1-pixel
// border.
QSize TAdvHintForm::SizeFor() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(font()), fb(bold);
    const QString& boldPart = hint_.BoldCurrent ? hint_.Current : hint_.Before;
    const QString plain = hint_.BoldCurrent ? hint_.Before + hint_.After : hint_.Current + hint_.After;
    return QSize(fm.horizontalAdvance(plain) + fb.horizontalAdvance(boldPart) + 6, fm.height() + 5);
}

// Draws the 1-pixel grey border, then Before, Current and After from left to right, moving x by
// each part's width in its own font, with the same split as SizeFor.
void TAdvHintForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(bk_));
    p.setPen(QColor(128, 128, 128));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QFont plain = font(), bold = font();
    bold.setBold(true);
    const int baseline = 2 + QFontMetrics(plain).ascent();
    int x = 2;
    p.setPen(ToQColor(text_));
    auto draw = [&](const QString& text, bool isBold) {
        p.setFont(isBold ? bold : plain);
        p.drawText(QPoint(x, baseline), text);
        x += QFontMetrics(isBold ? bold : plain).horizontalAdvance(text);
    };
    draw(hint_.Before, !hint_.BoldCurrent);
    draw(hint_.Current, hint_.BoldCurrent);
    draw(hint_.After, false);
}

void TAdvHintForm::mousePressEvent(QMouseEvent*) {
    // A click on the hint gives the focus back to the editor.
    memo_->setFocus(Qt::OtherFocusReason);
}
