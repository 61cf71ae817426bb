#pragma once

#include "builder/TatParamDefs.h"
#include "builder/TatParamEditors.h"

#include <functional>
#include <vector>

class QLabel;
class QWidget;
class TStrings;
class TatMetaSqlDef;

// The parameter editors below the tree: an editor and its label for each definition of the current
// query definition, laid out in rows on the panel widget. An editor's entry holds its definition by a
// guarded reference, and gives its value back (and lets go) before the definition can be freed.
class TatParamEditorPanel {
public:
    // `rebuilding` is raised while editors are made or dropped, so their signals are not taken as edits.
    TatParamEditorPanel(QWidget* panel, bool& rebuilding) : panel_(panel), rebuilding_(rebuilding) {}
    ~TatParamEditorPanel();
    TatParamEditorPanel(const TatParamEditorPanel&) = delete;
    TatParamEditorPanel& operator=(const TatParamEditorPanel&) = delete;

    // An editor's value changed.
    std::function<void()> OnChanged;
    // A list editor loaded its entries (its width may change).
    std::function<void()> OnEntriesChanged;
    // Fills a distinct or query list's entries from the database.
    std::function<void(TatParamDef& def, TStrings& entries)> LoadValueList;

    // Makes the editors the definition's parameter definitions lack.
    void Create(TatMetaSqlDef& def, const TParamEditorColors& colors, bool readOnly);
    // Gives each editor's value to its definition, then drops the editors.
    void Save();
    // Gives each editor's value to its definition, keeping the editors.
    void SaveValues();
    // Rows of label over editor, wrapping at the panel's width; resizes the panel to its content.
    void Layout(bool show, bool readOnly, const TParamEditorColors& colors);
    void Color(const TParamEditorColors& colors);

    QWidget* Editor(const TatParamDef* def) const;
    QLabel* Label(const TatParamDef* def) const;

private:
    struct Entry {
        TatParamDef::Ref def;
        QWidget* editor = nullptr;
        QLabel* label = nullptr;
        IParamEditor* link = nullptr;
    };
    const Entry* entryOf(const TatParamDef* def) const;

    QWidget* panel_;
    bool& rebuilding_;
    std::vector<Entry> entries_;
};
