/*
 * QuickSearch picks an entry for typed text in one of three matching modes, and TatComboBox
 * applies it while the user types into its editable line. A key release that types a printable
 * character with the caret at the end of the text runs search, either at once or through a
 * single-shot timer when a delay is set. search first refreshes the items through OnLoadItems,
 * then moves to the hit. The key value follows the text through followText; inSearch_ mutes that
 * while search changes the text itself, and search then sets the key. KeyValue, and losing the
 * focus, run any search still waiting first.
 */
#include "widgets/TatComboBox.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

// Matching ignores case because both sides are upper-cased. An empty text finds nothing and
// returns index -1.
TQuickSearchHit QuickSearch(const QStringList& entries, const QString& text, int caret,
                            TQuickSearchMode mode) {
    TQuickSearchHit hit;
    if (text.isEmpty())
        return hit;
    const QString t = text.toUpper();
    switch (mode) {
    // Only an entry equal to the whole text matches. The selection is empty at the caret.
    case TQuickSearchMode::qsNone:
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].toUpper() == t) {
                hit.index = i;
                hit.selStart = caret;
                break;
            }
        break;
    // The first entry that begins with the text wins, and the rest of it after the caret is
    // selected. For example, entries "Apple" and "Apricot", text "ap" and caret 2 give index 0,
    // selStart 2 and selLength 3.
    case TQuickSearchMode::qsInitial:
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].toUpper().startsWith(t)) {
                hit.index = i;
                hit.selStart = caret;
                hit.selLength = int(entries[i].size()) - caret;
                break;
            }
        break;
    // The entry where the text occurs earliest wins; an equal position goes to the shorter entry,
    // and at equal length the earlier entry stays. For example, with "Grape", "Apple pie" and
    // "Apple", "AP" is at 3, 0 and 0, so index 2 wins. It selects from the end of the match (2) to
    // the end (length 3), whatever the caret.
    case TQuickSearchMode::qsFull: {
        qsizetype bestAt = -1;
        for (int i = 0; i < entries.size(); ++i) {
            const qsizetype at = entries[i].toUpper().indexOf(t);
            if (at < 0)
                continue;
            if (bestAt < 0 || at < bestAt ||
                (at == bestAt && entries[i].size() < entries[hit.index].size())) {
                bestAt = at;
                hit.index = i;
            }
        }
        // bestAt and hit.index are set together, so a valid index always comes with a match
        // position.
        if (hit.index >= 0) {
            hit.selStart = int(bestAt + t.size());
            hit.selLength = int(entries[hit.index].size()) - hit.selStart;
        }
        break;
    }
    }
    return hit;
}

// The list's own completer and insertion are turned off, so only QuickSearch completes the text
// and typed text never becomes a new entry.
TatComboBox::TatComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // The line edit gets the key releases first, which is where typing starts a search.
    lineEdit()->installEventFilter(this);
    searchTimer_.setSingleShot(true);
    searchTimer_.setInterval(0);
    // With a zero interval the timer is not used: eventFilter calls search directly.
    connect(&searchTimer_, &QTimer::timeout, this, &TatComboBox::search);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { followText(); });
    connect(this, &QComboBox::editTextChanged, this, [this] { followText(); });
    // Any change to the rows, from OnLoadItems or AddItem, goes through itemsChanged for
    // OnChangeItems and autosizing.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &TatComboBox::itemsChanged);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TatComboBox::itemsChanged);
    connect(model(), &QAbstractItemModel::modelReset, this, &TatComboBox::itemsChanged);
}

// Leading and trailing spaces are ignored, so " 42 " counts as 42. value is written only when the
// whole text parses.
bool TatComboBox::textIsNumber(int* value) const {
    bool ok = false;
    const int n = currentText().trimmed().toInt(&ok);
    if (ok && value)
        *value = n;
    return ok;
}

// A search still waiting on its delay runs first, so the key matches what has been typed so far.
QVariant TatComboBox::KeyValue() {
    RunPendingSearch();
    return keyValue_;
}

// An unchanged value returns early, so OnSetKeyValue fires only on a real change.
void TatComboBox::SetKeyValue(const QVariant& value) {
    if (value == keyValue_)
        return;
    // A non-null key with no current entry lets OnKeyValueNotFound supply display text. Signals
    // are blocked while it is set, so followText does not reset the key to null.
    if (!value.isNull() && currentIndex() < 0 && OnKeyValueNotFound) {
        QString text = currentText();
        OnKeyValueNotFound(this, value.toInt(), text);
        const QSignalBlocker block(this);
        setEditText(text);
    }
    keyValue_ = value;
    if (OnSetKeyValue)
        OnSetKeyValue(this);
}

// The current entry is preferred when its text matches, ignoring case; otherwise the first
// matching entry is used. No match gives a null key.
void TatComboBox::followText() {
    if (inSearch_)
        return;
    const QString text = currentText();
    QVariant key;
    const int cur = currentIndex();
    if (cur >= 0 && itemText(cur).compare(text, Qt::CaseInsensitive) == 0) {
        key = itemData(cur);
    } else {
        for (int i = 0; i < count(); ++i)
            if (itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
                key = itemData(i);
                break;
            }
    }
    SetKeyValue(key);
}

// The owner can refill the list here. The typed text, the selection or caret, and the current row
// survive the refill.
void TatComboBox::reloadItems() {
    if (!OnLoadItems)
        return;
    const QString text = currentText();
    const int cur = currentIndex();
    const QString curText = cur >= 0 ? itemText(cur) : QString();
    const int selStart = lineEdit()->selectionStart();
    const int selLen = lineEdit()->selectedText().size();
    const int caret = lineEdit()->cursorPosition();
    {
        // Blocking signals keeps the refill and the restore from reaching followText and the
        // current-index handlers.
        const QSignalBlocker block(this);
        OnLoadItems(this);
        // The old row is restored only if the same position still holds the same text; otherwise
        // nothing is current.
        if (cur >= 0 && cur < count() && itemText(cur) == curText)
            setCurrentIndex(cur);
        else
            setCurrentIndex(-1);
        setEditText(text);
    }
    // selectionStart is -1 without a selection, and then only the caret is restored.
    if (selStart >= 0)
        lineEdit()->setSelection(selStart, selLen);
    else
        lineEdit()->setCursorPosition(caret);
}

void TatComboBox::search() {
    // Stopping the timer keeps a direct call from being followed by a second run of the same
    // search.
    searchTimer_.stop();
    reloadItems();
    const QString text = currentText();
    // In KeyValueSearch mode a typed number is a key, not a search text.
    if (text.isEmpty() || (keyValueSearch_ && textIsNumber()))
        return;
    QStringList entries;
    for (int i = 0; i < count(); ++i)
        entries << itemText(i);
    const int caret = lineEdit()->cursorPosition();
    const TQuickSearchHit hit = QuickSearch(entries, text, caret, mode_);
    if (hit.index < 0)
        return;
    // inSearch_ stops followText during these two changes; the key is set explicitly below from
    // the hit's data.
    inSearch_ = true;
    setCurrentIndex(hit.index);
    setEditText(itemText(hit.index));
    inSearch_ = false;
    lineEdit()->setSelection(hit.selStart, hit.selLength);
    SetKeyValue(itemData(hit.index));
}

void TatComboBox::RunPendingSearch() {
    if (searchTimer_.isActive())
        search();
}

bool TatComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        const bool atEnd = lineEdit()->cursorPosition() == lineEdit()->text().size();
        // Only keys that type a character search; Delete, Backspace and control keys do not.
        if (atEnd && !typed.isEmpty() && typed.at(0).isPrint() && key->key() != Qt::Key_Delete &&
            !(keyValueSearch_ && textIsNumber())) {
            // A zero delay searches on this key release. Otherwise each typed key restarts the
            // single-shot timer, so only a pause triggers the search.
            if (searchTimer_.interval() == 0)
                search();
            else
                searchTimer_.start();
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TatComboBox::keyPressEvent(QKeyEvent* event) {
    // Up and unmodified Down step through the list, so it is refreshed first; opening the popup
    // refreshes through showPopup.
    if (event->key() == Qt::Key_Up || (event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier))
        reloadItems();
    QComboBox::keyPressEvent(event);
}

void TatComboBox::showPopup() {
    reloadItems();
    QComboBox::showPopup();
}

void TatComboBox::focusOutEvent(QFocusEvent* event) {
    RunPendingSearch();
    int n = 0;
    // In KeyValueSearch mode a number that matches no entry becomes the key itself.
    if (keyValueSearch_ && currentIndex() < 0 && textIsNumber(&n))
        SetKeyValue(n);
    lineEdit()->setCursorPosition(int(lineEdit()->text().size()));
    QComboBox::focusOutEvent(event);
}

void TatComboBox::SetAutosize(bool on) {
    autosize_ = on;
    if (on)
        itemsChanged();
}

// OnChangeItems fires on every row change, even when autosizing is off.
void TatComboBox::itemsChanged() {
    if (OnChangeItems)
        OnChangeItems(this);
    if (!autosize_ || count() == 0 || !updatesEnabled())
        return;
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    // The entry's text plus the frame and the drop button of the current style.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The style's size for empty content gives the frame and button width. The width is the widest
    // entry plus 4 pixels plus that size.
    const QSize frame = style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(0, 0), this);
    resize(widest + 4 + frame.width(), height());
}
