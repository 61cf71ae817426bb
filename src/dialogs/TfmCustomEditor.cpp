/*
 * Implements the shared frame of the query-element dialogs: the layout, the Ok path with its
 * validation, keyboard handling and placement on screen. Subclasses add rows in their
 * constructors, fill lists in Prepare, and create the element in DoOk, storing it as the subject.
 * The first show places the explanation, moves focus to the first input, runs Prepare, colours the
 * inputs and grows the window to fit. Ok runs LeaveInputs and then DoOk; a thrown EEditorRequire
 * keeps the dialog open and moves focus to the faulty input. Open compares the subject before and
 * after to tell whether an element was made.
 */
#include "dialogs/TfmCustomEditor.h"

#include "metadata/TatDatabase.h"
#include "platform/TStrings.h"
#include "platform/gui/ColorMap.h"
#include "platform/gui/TApplication.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

// Outer layout from top to bottom: the rows, a stretch, then the buttons. The 1-pixel margin
// leaves room for the border drawn in paintEvent. The info panel is created here but only placed
// on the first show.
TfmCustomEditor::TfmCustomEditor(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::Tool);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(0);
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(6, 6, 6, 0);
    outer->addLayout(rows_);
    infoPanel_ = new QWidget(this);
    auto* infoLayout = new QVBoxLayout(infoPanel_);
    infoLayout->setContentsMargins(6, 6, 6, 6);
    info_ = new QLabel(infoPanel_);
    info_->setWordWrap(true);
    infoLayout->addWidget(info_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton(QStringLiteral("&Ok"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    // Ok is the default button; Enter in an input moves on instead (see eventFilter), and Enter on a
    // focused button presses that button.
    ok_->setAutoDefault(true);
    ok_->setDefault(true);
    cancel_->setAutoDefault(true);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch();
    outer->addStretch();
    outer->addLayout(buttons);
    // Ok goes through the overridden accept, so the dialog closes only after DoOk succeeds.
    connect(ok_, &QPushButton::clicked, this, &TfmCustomEditor::accept);
    connect(cancel_, &QPushButton::clicked, this, &TfmCustomEditor::reject);
}

void TfmCustomEditor::SetDatabase(TatDatabase* database) {
    database_ = database;
}

IPrompts& TfmCustomEditor::Prompts() const {
    return prompts_ ? *prompts_ : TApplication::CurrentPrompts();
}

void TfmCustomEditor::SetColors(TColor color, TColor editorColor) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ToQColor(color));
    setPalette(pal);
    color_ = color;
    editorColor_ = editorColor;
}

void TfmCustomEditor::AddRow(const QString& caption, std::initializer_list<QWidget*> inputs) {
    auto* row = new QVBoxLayout;
    row->setSpacing(2);
    auto* label = new QLabel(caption, this);
    row->addWidget(label);
    auto* line = new QHBoxLayout;
    for (QWidget* w : inputs) {
        // Each input is reparented and gets an equal stretch of 1 in its row.
        w->setParent(this);
        line->addWidget(w, 1);
        // An editable combo's keys reach its inner line edit rather than the box, so the filter
        // must be installed there as well for Enter and type-ahead to work.
        w->installEventFilter(this);
        if (auto* box = qobject_cast<QComboBox*>(w); box && box->lineEdit())
            box->lineEdit()->installEventFilter(this);
    }
    // The label's mnemonic focuses the first input of the row.
    if (inputs.size() > 0)
        label->setBuddy(*inputs.begin());
    row->addLayout(line);
    rows_->addLayout(row);
}

void TfmCustomEditor::AddPanel(QWidget* panel, int stretch) {
    panel->setParent(this);
    rows_->addWidget(panel, stretch);
    // Giving the rows layout a stretch in the outer layout lets a stretching panel take the spare
    // height that would otherwise go to the stretch above the buttons.
    if (stretch > 0)
        static_cast<QVBoxLayout*>(layout())->setStretchFactor(rows_, 1);
}

void TfmCustomEditor::SetInformation(const QString& text) {
    // Line breaks are normalised to "\n", so "a\r\nb" shows on two lines.
    info_->setText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

void TfmCustomEditor::layoutOnce() {
    if (laidOut_)
        return;
    laidOut_ = true;
    // Deferred to the first show so that SetInformationFirst works whenever it is called before
    // then.
    if (infoFirst_)
        rows_->insertWidget(0, infoPanel_);
    else
        rows_->addWidget(infoPanel_);
    // The buttons come before the inputs in the focus chain: start in the first input, not on Ok.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (w != ok_ && w != cancel_ && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
            w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            break;
        }
}

void TfmCustomEditor::fitContents() {
    // The stored sizes fit the original's smaller font; grow until the rows and the explanation fit.
    QLayout* l = layout();
    l->activate();
    // The window only grows and never shrinks: the result is the larger of the current size and
    // what the layout needs.
    const int w = std::max(width(), l->totalMinimumSize().width());
    // The height-for-width branch accounts for the word-wrapped explanation, which needs more
    // height at narrower widths.
    const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalMinimumSize().height();
    resize(w, std::max(height(), h));
}

void TfmCustomEditor::Require(bool failed, const QString& message, QWidget* control) {
    if (!failed)
        return;
    QString text = message;
    // Example: the message "Table '%s' not found" with a combo showing Orders becomes "Table
    // 'Orders' not found". A control that is neither a line edit nor a combo box puts in an empty
    // string.
    if (text.contains(QLatin1String("%s"))) {
        QString shown;
        if (auto* e = qobject_cast<QLineEdit*>(control))
            shown = e->text();
        else if (auto* c = qobject_cast<QComboBox*>(control))
            shown = c->currentText();
        text.replace(QLatin1String("%s"), shown);
    }
    throw EEditorRequire(text, control);
}

void TfmCustomEditor::accept() {
    // Every failure ends here: the user keeps the dialog and what was typed in it.
    try {
        // LeaveInputs runs first, so fill-ins such as a default label already exist when DoOk
        // validates them.
        LeaveInputs();
        DoOk();
        QDialog::accept();
    } catch (const EEditorRequire& e) {
        if (e.Control())
            e.Control()->setFocus(Qt::OtherFocusReason);
        if (!e.Message().isEmpty())
            Prompts().Error(e.Message());
    } catch (const Exception& e) {
        Prompts().Error(e.Message());
    } catch (const std::exception& e) {
        Prompts().Error(QString::fromUtf8(e.what()));
    }
}

void* TfmCustomEditor::Open(int left, int top) {
    move(left, top);
    // If Ok was pressed without DoOk storing a new subject, this is treated like a cancel. In both
    // failing cases the subject is reset to its entry value, so it stays the target collection.
    void* entry = subject_;
    if (exec() == QDialog::Accepted && subject_ != entry)
        return subject_;
    subject_ = entry;
    return nullptr;
}

void TfmCustomEditor::SelectFirstItems() {
    for (QComboBox* box : findChildren<QComboBox*>())
        if (box->count() > 0 && box->currentIndex() < 0)
            box->setCurrentIndex(0);
}

void TfmCustomEditor::FillTableNames(QComboBox* box) {
    if (!database_)
        return;
    TStrings names;
    database_->GetTableNames(names);
    box->addItems(names.ToStringList());
}

void TfmCustomEditor::placeOnScreen() {
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QRect frame = frameGeometry();
    // The dialog is centred only when its frame reaches past the screen's width or height.
    // Example: on a 1920×1080 screen, a 400×300 frame with a bottom edge at 1100 is moved to (760,
    // 390).
    if (frame.bottom() > area.height() || frame.right() > area.width())
        move((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
}

void TfmCustomEditor::showEvent(QShowEvent* event) {
    layoutOnce();
    if (!prepared_) {
        prepared_ = true;
        // A failed Prepare is reported, but the dialog still shows, with whatever lists were
        // filled.
        try {
            Prepare();
        } catch (const Exception& e) {
            Prompts().Error(e.Message());
        }
        // The colouring runs after Prepare, so widgets created there get the editor colour too.
        for (QWidget* w : findChildren<QWidget*>())
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
                QPalette pal = w->palette();
                pal.setColor(QPalette::Base, ToQColor(editorColor_));
                w->setPalette(pal);
            }
        // Fitting comes last, once the lists are filled and the colours are set.
        fitContents();
    }
    QDialog::showEvent(event);
    placeOnScreen();
}

void TfmCustomEditor::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(ToQColor(TColor(0xFF000010)));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TfmCustomEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter moves on rather than closing the dialog.
            focusNextChild();
            return true;
        }
        auto* box = qobject_cast<QComboBox*>(watched);
        // Keys typed into an editable combo arrive at its inner line edit, so the box is found
        // through the line edit's parent.
        if (!box && watched->parent())
            box = qobject_cast<QComboBox*>(watched->parent());
        // A combo can opt out of type-ahead by setting the noTypeAhead property to true.
        if (box && box->isEditable() && !box->property("noTypeAhead").toBool() && ComboTypeAhead(box, key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool ComboTypeAhead(QComboBox* box, QKeyEvent* key) {
    // Fixed lists select by their own search; editable ones complete the typed prefix here.
    QLineEdit* edit = box->lineEdit();
    if (!edit)
        return false;
    QString text = edit->text();
    // Backspace builds the text as it will be after the deletion and selects an entry only on an
    // exact match, ignoring case. Otherwise the key goes on to its normal handling.
    if (key->key() == Qt::Key_Backspace) {
        if (edit->hasSelectedText())
            text.remove(edit->selectionStart(), edit->selectedText().size());
        else if (edit->cursorPosition() > 0)
            text.remove(edit->cursorPosition() - 1, 1);
        const int equal = box->findText(text, Qt::MatchFixedString);
        if (equal < 0 || equal == box->currentIndex())
            return false;
        box->setCurrentIndex(equal);
        edit->setText(box->itemText(equal));
        return true;
    }
    const QString typed = key->text();
    // Control characters and the space (code 32 or below) get no type-ahead.
    if (typed.isEmpty() || typed.at(0).unicode() <= 32)
        return false;
    // Typed text replaces any selection, which after an earlier completion is the untyped rest.
    int caret = edit->cursorPosition();
    if (edit->hasSelectedText()) {
        caret = edit->selectionStart();
        text.remove(caret, edit->selectedText().size());
    }
    text.insert(caret, typed);
    ++caret;
    // Prefix completion applies only when typing at the end of the text. Example: with the items
    // Customers and Orders, typing "o" into an empty box gives "Orders", with "rders" selected so
    // that the next key replaces it.
    if (caret == text.size()) {
        for (int i = 0; i < box->count(); ++i)
            if (box->itemText(i).toUpper().startsWith(text.toUpper())) {
                box->setCurrentIndex(i);
                edit->setText(box->itemText(i));
                edit->setSelection(text.size(), box->itemText(i).size() - text.size());
                return true;
            }
    }
    // Typing in the middle of the text selects an entry only on an exact match, ignoring case, and
    // puts the caret back after the typed character.
    const int equal = box->findText(text, Qt::MatchFixedString);
    if (equal >= 0 && equal != box->currentIndex()) {
        box->setCurrentIndex(equal);
        edit->setText(box->itemText(equal));
        edit->setCursorPosition(caret);
        return true;
    }
    return false;
}
