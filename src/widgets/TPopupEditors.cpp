/*
 * Implements the inline anchor editors: a line edit, a masked edit, a spin box, a date or time
 * picker and a list box. The shell template sends Enter, Escape and focus loss from each Qt editor
 * to the link's finish and focusLost, which run the view's Commit, Cancel and Advance callbacks;
 * the list box does the same steps by hand. The Closing flag is set at the start of each close and
 * cleared in showEvent, so each showing reports at most one close.
 */
#include "widgets/TPopupEditors.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

void TPopupEditorLink::finish(QWidget* self, bool commit, const QString& text, bool advance) {
    // Set before any callback, so the focus loss caused by moving the focus to Owner and hiding
    // finds the editor closing and reports nothing more.
    Closing = true;
    // The commit may rebuild the owner's nodes; it runs before the focus moves back.
    if (commit && Commit)
        Commit(Href, text);
    else if (!commit && Cancel)
        Cancel();
    // The focus returns to the owner while the editor is still shown; Advance runs last, after the
    // hide.
    if (Owner)
        Owner->setFocus(Qt::OtherFocusReason);
    self->hide();
    if (advance && Advance)
        Advance();
}

void TPopupEditorLink::focusLost(QWidget* self, bool commit, const QString& text) {
    // Ignores the focus loss that follows a close, and any focus loss while hidden. When the value
    // may not be committed (commit false), the view hears Cancel instead.
    if (Closing || !self->isVisible())
        return;
    Closing = true;
    if (commit && Commit)
        Commit(Href, text);
    else if (Cancel)
        Cancel();
    self->hide();
}

// --- TPopupEdit ---

TPopupEdit::TPopupEdit(QWidget* parent) : TPopupEditorShell(parent) {
    hide();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!AutoWidth)
            return;
        // Grows only. Example: a text 84 pixels wide wants 100, so an edit 90 wide grows to 100
        // and one 120 wide stays as it is.
        const int wanted = fontMetrics().horizontalAdvance(text) + 16;
        if (wanted > width())
            resize(wanted, height());
    });
}

// --- masks ---

QString QtInputMask(const QString& editMask) {
    // Only the mask (first field) and the blank character (third field) are read. Example:
    // "!99/99/0000;1;_" becomes "!00/00/9999;_".
    const QStringList parts = editMask.split(QLatin1Char(';'));
    QString out;
    const QString& mask = parts.value(0);
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        // A backslash escapes the next character in both dialects, so the pair is copied
        // unchanged; a lone backslash at the end falls through to the default case.
        if (c == QLatin1Char('\\') && i + 1 < mask.size()) {
            out += c;
            out += mask[++i];
            continue;
        }
        switch (c.unicode()) {
        case '0':
            out += QLatin1Char('9');
            break; // digit required
        case '9':
            out += QLatin1Char('0');
            break; // digit optional
        case 'L':
            out += QLatin1Char('A');
            break; // letter required
        case 'l':
            out += QLatin1Char('a');
            break;
        case 'A':
            out += QLatin1Char('N');
            break; // letter or digit required
        case 'a':
            out += QLatin1Char('n');
            break;
        case 'C':
            out += QLatin1Char('X');
            break; // any character required
        case 'c':
            out += QLatin1Char('x');
            break;
        case '#':
            out += QLatin1Char('#');
            break;
        case '>':
        case '<':
        case '!':
            out += c;
            break;
        case '_':
            // An underscore in the mask body becomes a literal space.
            out += QLatin1Char(' ');
            break;
        case ':':
        case '/':
        default:
            // Qt reads these letters as mask characters; Delphi shows them as they are.
            if (QStringLiteral("9038NnXxAaHhBbDd#").contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    // Qt takes the blank character after the last semicolon; only its first character is kept.
    if (parts.size() >= 3 && !parts[2].isEmpty())
        out += QLatin1Char(';') + parts[2].left(1);
    return out;
}

// --- TPopupMaskEdit ---

TPopupMaskEdit::TPopupMaskEdit(QWidget* parent) : TPopupEditorShell(parent) {
    hide();
}

// --- TPopupSpinEdit ---

TPopupSpinEdit::TPopupSpinEdit(QWidget* parent) : TPopupEditorShell(parent) {
    // The full int range, so a typed value is never clamped to QSpinBox's default range of 0 to
    // 99.
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    hide();
}

// --- TPopupDatePicker ---

TPopupDatePicker::TPopupDatePicker(QWidget* parent) : TPopupEditorShell(parent) {
    SetKind(Kind::dtkDate);
    hide();
}

void TPopupDatePicker::SetKind(Kind kind) {
    kind_ = kind;
    const QLocale locale;
    if (kind == Kind::dtkDate) {
        setDisplayFormat(locale.dateFormat(QLocale::ShortFormat));
        setCalendarPopup(true);
    } else {
        // In Qt formats "t" is the time zone; it is removed with its leading space.
        setDisplayFormat(locale.timeFormat(QLocale::LongFormat).remove(QLatin1String(" t")).trimmed());
        setCalendarPopup(false);
    }
}

QString TPopupDatePicker::ValueText() const {
    const QLocale locale;
    // A date goes through the locale's short format, a time through the display format set in
    // SetKind.
    return kind_ == Kind::dtkDate ? locale.toString(date(), QLocale::ShortFormat)
                                  : time().toString(displayFormat());
}

bool TPopupDatePicker::SetValueText(const QString& text) {
    const QLocale locale;
    if (kind_ == Kind::dtkDate) {
        // Tries the locale's short format first, then ISO 8601.
        QDate d = locale.toDate(text.trimmed(), QLocale::ShortFormat);
        if (!d.isValid())
            d = QDate::fromString(text.trimmed(), Qt::ISODate);
        if (!d.isValid())
            return false;
        // Two-digit years read as 19xx; keep them in the present century window.
        if (d.year() < 1950 && !text.contains(QString::number(d.year())))
            d = d.addYears(100);
        setDate(d);
        return true;
    }
    // Tries the display format, then the locale's short time format, then ISO 8601; the first
    // valid result wins.
    QTime t = QTime::fromString(text.trimmed(), displayFormat());
    if (!t.isValid())
        t = locale.toTime(text.trimmed(), QLocale::ShortFormat);
    if (!t.isValid())
        t = QTime::fromString(text.trimmed(), Qt::ISODate);
    if (!t.isValid())
        return false;
    setTime(t);
    return true;
}

// --- TPopupListBox ---

TPopupListBox::TPopupListBox(QWidget* parent) : QListWidget(parent) {
    hide();
}

void TPopupListBox::FitWidth() {
    int widest = 0;
    const QFontMetrics fm(font());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(item(i)->text()));
    int w = widest + 10 + 2 * frameWidth();
    // Counts every entry at the first row's height (at least 1). Example: 10 rows of 16 pixels
    // need 160, more than the inside of a 100-pixel list, so the scroll bar width is added.
    const int rowsHeight = count() * std::max(1, sizeHintForRow(0));
    if (rowsHeight > height() - 2 * frameWidth())
        w += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    resize(w, height());
}

void TPopupListBox::keyPressEvent(QKeyEvent* event) {
    if (isEnter(event)) {
        // An entry counts only when it is both current and selected.
        QListWidgetItem* cur = currentRow() >= 0 && currentItem()->isSelected() ? currentItem() : nullptr;
        // With no entry chosen, Enter closes and advances without a value.
        if (cur)
            finish(this, true, cur->text(), true);
        else {
            // Follows the same order as finish, but reports Cancel and still advances.
            Closing = true;
            if (Cancel)
                Cancel();
            if (Owner)
                Owner->setFocus(Qt::OtherFocusReason);
            hide();
            if (Advance)
                Advance();
        }
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        finish(this, false, {}, false);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TPopupListBox::mouseReleaseEvent(QMouseEvent* event) {
    // Runs after the base handling so the current item reflects the click; the visibility check
    // keeps a release that arrives after the close from committing again.
    QListWidget::mouseReleaseEvent(event);
    QListWidgetItem* cur = currentItem();
    if (!cur || !isVisible())
        return;
    finish(this, true, cur->text(), false);
}

void TPopupListBox::focusOutEvent(QFocusEvent* event) {
    QListWidget::focusOutEvent(event);
    if (leftForGood(event)) {
        QListWidgetItem* cur = currentItem();
        // Commits the current entry if there is one, otherwise reports Cancel.
        focusLost(this, cur != nullptr, cur ? cur->text() : QString());
    }
}

void TPopupListBox::showEvent(QShowEvent* event) {
    // Each showing starts open, so its first close reports.
    Closing = false;
    QListWidget::showEvent(event);
}
