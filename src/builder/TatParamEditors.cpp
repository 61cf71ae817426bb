/*
 * Implements the three parameter editor widgets behind IParamEditor, and the colouring they share.
 * Each maps a null QVariant to "no value": an empty line edit, a drop-down with no current entry,
 * or a check list with nothing checked. ColorParamEditor paints the editor's background and the
 * texts in active or inactive colours.
 */
#include "builder/TatParamEditors.h"

#include "platform/TStrings.h"
#include "platform/gui/ColorMap.h"

#include <QLabel>

void ColorParamEditor(QWidget* editor, QLabel* label, bool active, const TParamEditorColors& colors) {
    const QColor text = ToQColor(active ? clWindowText : clGrayText);
    if (editor) {
        QPalette p = editor->palette();
        p.setColor(QPalette::Base, ToQColor(active ? colors.Active : colors.Inactive));
        p.setColor(QPalette::Button, ToQColor(active ? colors.Active : colors.Inactive));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::ButtonText, text);
        editor->setPalette(p);
    }
    if (label) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
    }
}

TParamFreeEdit::TParamFreeEdit(QWidget* parent) : QLineEdit(parent) {}

QVariant TParamFreeEdit::Value() const {
    // Empty text reads as null, so an emptied free edit counts as holding no value.
    return text().isEmpty() ? QVariant() : QVariant(text());
}

void TParamFreeEdit::SetValue(const QVariant& value) {
    setText(value.isNull() ? QString() : value.toString());
}

void TParamFreeEdit::SetActiveLook(bool active) {
    ColorParamEditor(this, nullptr, active, Colors);
}

TParamKeyValueDropDown::TParamKeyValueDropDown(QWidget* parent) : QComboBox(parent) {}

QVariant TParamKeyValueDropDown::Value() const {
    return currentIndex() < 0 ? QVariant() : currentData();
}

void TParamKeyValueDropDown::SetValue(const QVariant& value) {
    if (value.isNull()) {
        setCurrentIndex(-1);
        return;
    }
    // Entries are matched by the string form of their data. An unknown key gets its own entry,
    // with the key as its text.
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString() == value.toString()) {
            setCurrentIndex(i);
            return;
        }
    // Not loaded yet: the value stands alone until the list is loaded.
    addItem(value.toString(), value);
    setCurrentIndex(count() - 1);
}

void TParamKeyValueDropDown::SetText(const QString& text) {
    // Only the current entry is renamed, and empty text is ignored, so an added key keeps the key
    // as its text.
    if (currentIndex() >= 0 && !text.isEmpty())
        setItemText(currentIndex(), text);
}

void TParamKeyValueDropDown::SetActiveLook(bool active) {
    ColorParamEditor(this, nullptr, active, Colors);
}

void TParamKeyValueDropDown::SetEntries(const TStrings& entries) {
    const QVariant key = Value();
    const QString text = currentText();
    // Signals are blocked so that refilling the list does not emit currentIndexChanged, which the
    // panel treats as an edit.
    blockSignals(true);
    clear();
    for (const auto& e : entries)
        addItem(e.text, e.object);
    setCurrentIndex(-1);
    blockSignals(false);
    // This is set before the key is restored, so showPopup does not load the list again.
    loaded_ = true;
    if (!key.isNull()) {
        for (int i = 0; i < count(); ++i)
            if (itemData(i).toString() == key.toString()) {
                blockSignals(true);
                setCurrentIndex(i);
                blockSignals(false);
                return;
            }
        // A key the list no longer has is still the user's choice.
        blockSignals(true);
        addItem(text, key);
        setCurrentIndex(count() - 1);
        blockSignals(false);
    }
}

QStringList TParamKeyValueDropDown::EntryTexts() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

void TParamKeyValueDropDown::Load() {
    if (!OnLoad)
        return;
    TStrings entries;
    OnLoad(entries);
    SetEntries(entries);
    if (OnEntriesChanged)
        OnEntriesChanged();
}

void TParamKeyValueDropDown::showPopup() {
    if (!loaded_) {
        try {
            Load();
        } catch (...) {
            // The exception still propagates after the list is marked as loaded.
            loaded_ = true; // a failing list is not asked again at every click
            throw;
        }
    }
    QComboBox::showPopup();
}

TParamCheckListEdit::TParamCheckListEdit(QWidget* parent) : TatCheckListEdit(parent) {}

QVariant TParamCheckListEdit::Value() const {
    // The value is the text only when at least one item is checked; none checked gives null, as in
    // CheckListValue.
    for (int i = 0; i < Items().size(); ++i)
        if (Checked(i))
            return Text();
    return QVariant();
}

void TParamCheckListEdit::SetValue(const QVariant& value) {
    if (!value.isNull()) {
        TatCheckListEdit::SetText(value.toString());
        return;
    }
    // A null value unchecks each item, which leaves the check list with no value.
    for (int i = 0; i < Items().size(); ++i)
        SetChecked(i, false);
}

void TParamCheckListEdit::SetActiveLook(bool active) {
    ColorParamEditor(this, nullptr, active, Colors);
}
