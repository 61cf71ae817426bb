#pragma once

#include "builder/TatQueryTree.h"

#include <QString>
#include <vector>

// What choosing an entry of the builder's popup menu does.
enum TQueryMenuCommand {
    qmNone,
    qmSelectDefinition,    // Item: the definition
    qmNewDefinition,       //
    qmDuplicateDefinition, //
    qmDeleteDefinition,    //
    qmActivate,            // Item: the inactive item (ItemKind tells which)
    qmAppendGroupField,    // Item: the TatSqlField whose alias the new grouping item takes
    qmAppendOrderField,    // Item: the TatSqlField whose alias the new ordering item takes
    qmDialog               // Dialog: the editor that creates the new item
};

// The editor dialog an include entry opens.
enum TIncludeDialog {
    idNone,
    idTable,
    idSingleField,
    idExpressionField,
    idGroupField,
    idOrderField,
    idCompareCondition,
    idExpressionCondition,
    idSubconditions,
    idFreeEditParam,
    idDistinctListParam,
    idQueryListParam,
    idChooseListParam,
    idCheckListParam
};

// One entry of the popup menu, as data; the widget turns it into a QMenu.
struct TQueryMenuEntry {
    static QString Separator() { return QStringLiteral("-"); }

    QString Caption;
    TQueryMenuCommand Command = qmNone;
    TQueryNodeKind ItemKind = nkNested;
    void* Item = nullptr;
    TIncludeDialog Dialog = idNone;
    bool Checked = false;
    // A submenu: its entries are the children (an empty one is still a submenu).
    bool Submenu = false;
    std::vector<TQueryMenuEntry> Children;

    bool IsSeparator() const { return Caption == Separator(); }
};

// The popup menu for a target line. An include menu carries its section and collection; in mode 1 the
// include entries are the menu's own (Caption "Include ..."), in mode 0 they sit under one entry.
struct TQueryMenu {
    QString Caption;
    TQuerySection Section = qsNone;
    void* Collection = nullptr;
    std::vector<TQueryMenuEntry> Entries;

    bool IsEmpty() const { return Entries.empty(); }
    // Depth first, the first entry with that caption (mnemonic ampersands ignored), or null.
    const TQueryMenuEntry* Find(const QString& caption) const;
};

// Whether new items can be added under the line: the title, a section, a group of sub-conditions.
bool CanHoldNewItems(const TQueryTreeNode& line);

// Builds the builder's popup menus from the definitions and the component settings.
class TatQueryMenuBuilder {
public:
    explicit TatQueryMenuBuilder(const TatQueryTreeSettings& settings) : s_(settings) {}

    // The menu for the target line (null: no line), as the popup mode shows it.
    TQueryMenu Build(const TQueryTreeNode* target, int mode, TatMetaSqlDefs& defs,
                     TatMetaSqlDef& current) const;

    TQueryMenu QueryMenu(TatMetaSqlDefs& defs, const TatMetaSqlDef& current) const;
    // The include menu of a section's collection (for qsFilterConditions any condition list), with the
    // options of the section whose line it is.
    TQueryMenu IncludeMenu(TQuerySection section, void* collection, TClauseOptions options, int mode,
                           TatMetaSqlDef& def) const;

private:
    std::vector<TQueryMenuEntry> includeEntries(TQuerySection section, void* collection, TatMetaSqlDef& def,
                                                TClauseOptions options) const;

    const TatQueryTreeSettings& s_;
};

// The caption of a table entry and of a table's field submenu: "name (alias)".
QString TableEntryCaption(const TatSqlTable& table);
