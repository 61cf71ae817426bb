/*
 * Builds, lays out and tears down the parameter editor widgets of one query definition. Create
 * makes an editor and a label for each definition that lacks them, attaches the editor, and moves
 * the definition's saved value and text into it. Save and SaveValues move them back. Entries reach
 * their definitions through TatParamDef::Ref, so definitions freed meanwhile are skipped. Layout
 * places the visible entries in wrapping rows and stores each computed width on its definition.
 */
#include "builder/TatParamEditorPanel.h"

#include "builder/TFlagScope.h"
#include "builder/TatMetaSqlDefs.h"
#include "platform/TStrings.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

// Values are not saved here, so edits are lost unless Save or SaveValues ran before.
TatParamEditorPanel::~TatParamEditorPanel() {
    // Editors go with the panel widget; the definitions must not read them afterwards.
    for (Entry& e : entries_)
        if (TatParamDef* def = e.def.get())
            def->DetachEditor();
}

const TatParamEditorPanel::Entry* TatParamEditorPanel::entryOf(const TatParamDef* def) const {
    // A null definition returns early, so it cannot match entries whose definition is gone,
    // because those read as null.
    if (!def)
        return nullptr;
    for (const Entry& e : entries_)
        if (e.def.get() == def)
            return &e;
    return nullptr;
}

QWidget* TatParamEditorPanel::Editor(const TatParamDef* def) const {
    const Entry* e = entryOf(def);
    return e ? e->editor : nullptr;
}

QLabel* TatParamEditorPanel::Label(const TatParamDef* def) const {
    const Entry* e = entryOf(def);
    return e ? e->label : nullptr;
}

void TatParamEditorPanel::Create(TatMetaSqlDef& def, const TParamEditorColors& colors, bool readOnly) {
    const TFlagScope busy(rebuilding_);
    auto changed = [this] {
        if (OnChanged)
            OnChanged();
    };
    for (int i = 0; i < def.ParamDefs().Count(); ++i) {
        TatParamDef* p = def.ParamDefs()[i];
        // Calling Create again only adds editors for new definitions; ptUnknown never gets one, so
        // e.editor is set in every case that reaches below.
        if (entryOf(p) || p->ParamType() == ptUnknown)
            continue;
        Entry e;
        e.def = TatParamDef::Ref(*p);
        switch (p->ParamType()) {
        case ptFreeEdit: {
            auto* edit = new TParamFreeEdit(panel_);
            edit->Colors = colors;
            QObject::connect(edit, &QLineEdit::textChanged, panel_, changed);
            e.editor = edit;
            e.link = edit;
            break;
        }
        case ptDistinctList:
        case ptQueryList:
        case ptChooseList: {
            auto* combo = new TParamKeyValueDropDown(panel_);
            combo->Colors = colors;
            if (p->ParamType() == ptChooseList) {
                TStrings entries;
                for (int c = 1; c < p->ListItems().Count(); ++c)
                    entries.AddObject(p->ListItems()[c]->Text(), c);
                combo->SetEntries(entries);
            } else {
                // Distinct and query lists load on their first popup. The Ref makes the load do
                // nothing once the definition is freed.
                combo->OnLoad = [this, ref = TatParamDef::Ref(*p)](TStrings& entries) {
                    if (TatParamDef* d = ref.get(); d && LoadValueList)
                        LoadValueList(*d, entries);
                };
                combo->OnEntriesChanged = [this] {
                    if (OnEntriesChanged)
                        OnEntriesChanged();
                };
            }
            QObject::connect(combo, &QComboBox::currentIndexChanged, panel_, changed);
            e.editor = combo;
            e.link = combo;
            break;
        }
        case ptCheckList: {
            auto* check = new TParamCheckListEdit(panel_);
            check->Colors = colors;
            QStringList texts;
            for (int c = 1; c < p->ListItems().Count(); ++c)
                texts << p->ListItems()[c]->Text();
            check->SetItems(texts);
            QObject::connect(check, &QLineEdit::textChanged, panel_, changed);
            e.editor = check;
            e.link = check;
            break;
        }
        case ptUnknown:
            break;
        }
        e.editor->setEnabled(!readOnly);
        e.label = new QLabel(p->Caption(), panel_);
        e.label->setBuddy(e.editor);
        // The saved value and text go into the editor, then it shows whether it holds one.
        const QVariant value = p->Value();
        const QString text = p->Text();
        // Value and text were read before this line, because once the editor is attached the
        // definition reads from the still-empty editor.
        p->AttachEditor(e.link);
        // The value comes before the text, so a drop-down first selects or adds the key's entry,
        // and SetText then renames it.
        e.link->SetValue(value);
        e.link->SetText(text);
        ColorParamEditor(e.editor, e.label, !e.link->Value().isNull(), colors);
        entries_.push_back(e);
    }
}

void TatParamEditorPanel::Save() {
    const TFlagScope busy(rebuilding_);
    for (Entry& e : entries_) {
        if (TatParamDef* def = e.def.get()) {
            // SaveEditor must come before DetachEditor, or the editor's value is lost.
            def->SaveEditor();
            def->DetachEditor();
        }
        delete e.editor;
        delete e.label;
    }
    entries_.clear();
}

void TatParamEditorPanel::SaveValues() {
    for (Entry& e : entries_)
        if (TatParamDef* def = e.def.get())
            def->SaveEditor();
}

void TatParamEditorPanel::Layout(bool show, bool readOnly, const TParamEditorColors& colors) {
    const int panelWidth = panel_->width();
    int left = 6;
    int top = 3;
    int bottom = 0;
    QWidget* previous = nullptr;
    for (Entry& e : entries_) {
        TatParamDef* def = e.def.get();
        const bool visible = def && def->Active() && show;
        e.label->setVisible(visible);
        e.editor->setVisible(visible);
        e.editor->setEnabled(!readOnly);
        if (!visible)
            continue;
        e.label->setText(def->Caption());
        e.label->adjustSize();
        // A label hint of 40 gives 44. A drop-down then widens this to its widest entry plus 20,
        // or, while unloaded, uses the stored Width (80 by default).
        int width = e.label->sizeHint().width() + 4;
        const QFontMetrics fm(e.editor->font());
        if (auto* combo = qobject_cast<TParamKeyValueDropDown*>(e.editor)) {
            if (combo->count() == 0) {
                width = def->Width();
            } else {
                for (const QString& t : combo->EntryTexts())
                    width = std::max(width, fm.horizontalAdvance(t) + 20);
            }
        } else if (auto* check = qobject_cast<TParamCheckListEdit*>(e.editor)) {
            for (const QString& t : check->Items())
                width = std::max(width, fm.horizontalAdvance(t) + 30);
        }
        // The width is stored so a later layout of an unloaded list reuses it.
        def->SetWidth(width);
        const int labelHeight = e.label->sizeHint().height();
        const int editorHeight = e.editor->sizeHint().height();
        // On a panel 300 wide, left 200 and width 120 give 320 > 294, which starts a new row. The
        // first editor of a row is never wrapped, even when it is too wide.
        if (left + width > panelWidth - 6 && left > 6) {
            left = 6;
            top += labelHeight + editorHeight + 5;
        }
        e.label->setGeometry(left, top, width, labelHeight);
        e.editor->setGeometry(left, top + labelHeight + 1, width, editorHeight);
        // Tab order follows the layout order of the visible editors only.
        if (previous)
            QWidget::setTabOrder(previous, e.editor);
        previous = e.editor;
        left += width + 5;
        bottom = std::max(bottom, e.editor->geometry().bottom() + 1);
        ColorParamEditor(e.editor, e.label, !e.link->Value().isNull(), colors);
    }
    // With nothing visible the panel collapses to height 0; otherwise an 8-pixel margin goes below
    // the last row.
    const int height = bottom > 0 ? bottom + 8 : 0;
    if (panel_->height() != height)
        panel_->resize(panel_->width(), height);
}

void TatParamEditorPanel::Color(const TParamEditorColors& colors) {
    for (Entry& e : entries_) {
        // Colors is a field of each concrete editor class, not of IParamEditor, so each class is
        // tried in turn.
        if (auto* f = dynamic_cast<TParamFreeEdit*>(e.editor))
            f->Colors = colors;
        else if (auto* k = dynamic_cast<TParamKeyValueDropDown*>(e.editor))
            k->Colors = colors;
        else if (auto* c = dynamic_cast<TParamCheckListEdit*>(e.editor))
            c->Colors = colors;
        ColorParamEditor(e.editor, e.label, !e.link->Value().isNull(), colors);
    }
}
