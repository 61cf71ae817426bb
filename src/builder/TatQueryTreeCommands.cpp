/*
 * Builds the builder's popup menus as plain data, which the controller then turns into QMenus.
 * Build chooses the menu from the target line: the query menu for no line or the title, an include
 * menu for a section or a group of sub-conditions, and an empty menu for anything else.
 * includeEntries fills an include menu for each section: inactive items to switch back on, fields
 * not yet used to append, and dialog entries when custom inserts are allowed. FieldEntries puts
 * field entries into one submenu per table, and Find looks up an entry by caption with mnemonic
 * ampersands ignored.
 */
#include "builder/TatQueryTreeCommands.h"

#include "builder/TatParamDefs.h"

namespace {

// The caption of the include menu and of its submenu; the controller's fillMenu tests for this
// same text to keep its mnemonic unescaped.
const QString kInclude = QStringLiteral("Include ...");

// A doubled "&&" is first parked on a control character so that removing the single ampersands
// leaves it alone, and it then comes back as one '&': "Du&plicate" gives "Duplicate" and "A && B"
// gives "A & B". A caption that already holds that control character also comes back with '&' in
// its place.
QString withoutMnemonic(QString caption) {
    caption.replace(QLatin1String("&&"), QString(QChar(0x1)));
    caption.remove(QLatin1Char('&'));
    caption.replace(QChar(0x1), QLatin1Char('&'));
    return caption;
}

// The entry's own caption is tested before its children, so a submenu whose caption matches wins
// over the entries inside it. The pointer returned points into the vector and stays valid only
// while the menu is not changed.
const TQueryMenuEntry* findIn(const std::vector<TQueryMenuEntry>& entries, const QString& caption) {
    for (const TQueryMenuEntry& e : entries) {
        if (withoutMnemonic(e.Caption) == caption)
            return &e;
        if (const TQueryMenuEntry* found = findIn(e.Children, caption))
            return found;
    }
    return nullptr;
}

// A dialog entry has no Item and ItemKind stays nkNested. Because Item is null, fillMenu keeps the
// mnemonics of its Latin-1 caption.
TQueryMenuEntry dialogEntry(const char* caption, TIncludeDialog dialog) {
    TQueryMenuEntry e;
    e.Caption = QString::fromLatin1(caption);
    e.Command = qmDialog;
    e.Dialog = dialog;
    return e;
}

// The item is stored as a raw pointer only. RunMenuEntry resolves it again before use, because the
// menu can outlive the item.
TQueryMenuEntry commandEntry(const QString& caption, TQueryMenuCommand command, TQueryNodeKind kind,
                             void* item) {
    TQueryMenuEntry e;
    e.Caption = caption;
    e.Command = command;
    e.ItemKind = kind;
    e.Item = item;
    return e;
}

// Field entries go into one submenu per table, made where the table's first entry would stand.
class FieldEntries {
public:
    // Holds a reference to the caller's vector, so that vector must outlive this object.
    explicit FieldEntries(std::vector<TQueryMenuEntry>& out) : out_(out) {}

    // Only a standard-expression field that has a table goes into a submenu. A null field, an
    // expression field or a field without a table goes to the top level, in call order. For
    // example, fields A.x, B.y and A.z give [A {x, z}, B {y}]. The stored indexes stay valid
    // because entries are only ever appended to out_.
    void Add(const TatSqlField* field, TQueryMenuEntry entry) {
        const TatSqlTable* table =
            field && field->ExpressionType() == etStandard ? field->GetTable() : nullptr;
        if (!table) {
            out_.push_back(std::move(entry));
            return;
        }
        // Tables are matched by pointer identity, with a linear search over the submenus made so
        // far.
        for (auto& [t, index] : submenus_)
            if (t == table) {
                out_[index].Children.push_back(std::move(entry));
                return;
            }
        TQueryMenuEntry sub;
        sub.Caption = TableEntryCaption(*table);
        sub.Submenu = true;
        sub.Children.push_back(std::move(entry));
        // The index is recorded before the push, so it equals the position the submenu is about to
        // take.
        submenus_.emplace_back(table, out_.size());
        out_.push_back(std::move(sub));
    }

private:
    std::vector<TQueryMenuEntry>& out_;
    std::vector<std::pair<const TatSqlTable*, size_t>> submenus_;
};

// Inactive grouping or ordering items, then the fields no item of the list refers to yet.
template <class Items>
void baseFieldEntries(std::vector<TQueryMenuEntry>& out, Items& items, TatMetaSQL& model, TQueryNodeKind kind,
                      TQueryMenuCommand append, bool skipAggregates) {
    // This first pass offers the inactive items for re-activation. Each is placed under the table
    // of the field that has its alias; when no field has the alias, the lookup gives null and the
    // entry goes to the top level.
    FieldEntries entries(out);
    for (int i = 0; i < items.Count(); ++i) {
        auto* item = items[i];
        if (!item->Active())
            entries.Add(model.SQLFields().FindByAlias(item->FieldAlias()),
                        commandEntry(FieldTitle(&model, item->FieldAlias()), qmActivate, kind, item));
    }
    // This second pass skips hidden fields, aggregates when skipAggregates is set, and every field
    // that any item already refers to, active or not. Inactive ones were already listed by the
    // first pass, so no field is offered twice.
    for (int i = 0; i < model.SQLFields().Count(); ++i) {
        TatSqlField* f = model.SQLFields()[i];
        if (f->Options().Contains(foHiddenFromUser) || (skipAggregates && f->GroupFunction() != agfNone) ||
            items.FindByAlias(f->FieldAlias()))
            continue;
        entries.Add(f, commandEntry(f->DisplayLabel(), append, nkField, f));
    }
}

} // namespace

QString TableEntryCaption(const TatSqlTable& table) {
    // For example, table ORDERS with alias O gives "ORDERS (O)".
    return QStringLiteral("%1 (%2)").arg(table.TableName(), table.TableAlias());
}

const TQueryMenuEntry* TQueryMenu::Find(const QString& caption) const {
    return findIn(Entries, caption);
}

// A condition line counts only when it has data and its type is ctSubConditions; every other kind
// of item line is refused.
bool CanHoldNewItems(const TQueryTreeNode& line) {
    if (line.Kind == nkTitle || line.Kind == nkSection)
        return true;
    return line.Kind == nkCondition && line.Data &&
           static_cast<TatSQLCondition*>(line.Data)->ConditionType() == ctSubConditions;
}

TQueryMenu TatQueryMenuBuilder::Build(const TQueryTreeNode* target, int mode, TatMetaSqlDefs& defs,
                                      TatMetaSqlDef& current) const {
    // No target or the title line gives the definition menu; a section line passes the collection
    // it holds in Data.
    if (!target || target->Kind == nkTitle)
        return QueryMenu(defs, current);
    if (target->Kind == nkSection)
        return IncludeMenu(target->Section, target->Data, s_.Options(target->Section), mode, current);
    // A sub-condition group gets the include menu of its own SubConditions list, under
    // qsFilterConditions, using the options of the section its line belongs to.
    if (CanHoldNewItems(*target))
        return IncludeMenu(qsFilterConditions, &static_cast<TatSQLCondition*>(target->Data)->SubConditions(),
                           s_.Options(target->Section), mode, current);
    // Every other line gets an empty menu, which reports IsEmpty.
    return {};
}

TQueryMenu TatQueryMenuBuilder::QueryMenu(TatMetaSqlDefs& defs, const TatMetaSqlDef& current) const {
    TQueryMenu menu;
    for (int i = 0; i < defs.Count(); ++i) {
        TQueryMenuEntry e = commandEntry(defs[i]->Title(), qmSelectDefinition, nkTitle, defs[i]);
        // The current definition is found by pointer comparison, so only that one entry is
        // checked.
        e.Checked = defs[i] == &current;
        menu.Entries.push_back(std::move(e));
    }
    // The fixed commands that follow carry no item, so fillMenu keeps their mnemonics.
    menu.Entries.push_back(commandEntry(TQueryMenuEntry::Separator(), qmNone, nkNested, nullptr));
    menu.Entries.push_back(commandEntry(QStringLiteral("&New query..."), qmNewDefinition, nkNested, nullptr));
    menu.Entries.push_back(commandEntry(QStringLiteral("Du&plicate this query as..."), qmDuplicateDefinition,
                                        nkNested, nullptr));
    menu.Entries.push_back(
        commandEntry(QStringLiteral("&Delete this query"), qmDeleteDefinition, nkNested, nullptr));
    return menu;
}

TQueryMenu TatQueryMenuBuilder::IncludeMenu(TQuerySection section, void* collection, TClauseOptions options,
                                            int mode, TatMetaSqlDef& def) const {
    TQueryMenu menu;
    menu.Section = section;
    menu.Collection = collection;
    std::vector<TQueryMenuEntry> entries = includeEntries(section, collection, def, options);
    // In mode 1 the entries are the menu itself; any other mode wraps them in a single "Include
    // ..." submenu, and only when there are some. So mode 0 with nothing to include gives an empty
    // menu.
    if (mode == 1) {
        menu.Caption = kInclude;
        menu.Entries = std::move(entries);
    } else if (!entries.empty()) {
        TQueryMenuEntry include;
        include.Caption = kInclude;
        include.Submenu = true;
        include.Children = std::move(entries);
        menu.Entries.push_back(std::move(include));
    }
    return menu;
}

std::vector<TQueryMenuEntry> TatQueryMenuBuilder::includeEntries(TQuerySection section, void* collection,
                                                                 TatMetaSqlDef& def,
                                                                 TClauseOptions options) const {
    std::vector<TQueryMenuEntry> out;
    // With no collection there is nothing to include into, so the result is empty.
    if (!collection)
        return out;
    // coEditable controls the entries for existing items and unused fields; coInsertCustom
    // controls the entries that open a dialog.
    const bool editable = options.Contains(coEditable);
    const bool custom = options.Contains(coInsertCustom);
    // Requires the definition to have its MetaSql, since it is dereferenced unconditionally.
    TatMetaSQL& model = *def.MetaSql();
    switch (section) {
    case qsSourceTables: {
        auto& tables = *static_cast<TatSQLTables*>(collection);
        if (editable)
            for (int i = 0; i < tables.Count(); ++i)
                if (!tables[i]->Active())
                    out.push_back(
                        commandEntry(TableEntryCaption(*tables[i]), qmActivate, nkTable, tables[i]));
        if (custom)
            out.push_back(dialogEntry("Table ...", idTable));
        break;
    }
    case qsDataFields: {
        auto& fields = *static_cast<TatSQLFields*>(collection);
        if (editable) {
            FieldEntries entries(out);
            for (int i = 0; i < fields.Count(); ++i) {
                TatSqlField* f = fields[i];
                if (!f->Active() && !f->Options().Contains(foHiddenFromUser))
                    entries.Add(f, commandEntry(f->DisplayLabel(), qmActivate, nkField, f));
            }
        }
        if (custom) {
            out.push_back(dialogEntry("Single field", idSingleField));
            out.push_back(dialogEntry("Expression", idExpressionField));
        }
        break;
    }
    case qsFilterConditions:
        // For conditions, only new ones can be created from here; existing conditions get no
        // entries.
        if (custom) {
            out.push_back(dialogEntry("Field comparing", idCompareCondition));
            out.push_back(dialogEntry("Custom expression", idExpressionCondition));
            out.push_back(dialogEntry("Nested subconditions", idSubconditions));
        }
        break;
    case qsGroupingFields:
        // Manual grouping items would be replaced by the automatic ones at the next apply.
        if (s_.AutoGrouping)
            break;
        // Aggregate fields are skipped here (the last argument is true), so an aggregate is never
        // offered as a grouping field.
        if (editable)
            baseFieldEntries(out, *static_cast<TatSQLGroupFields*>(collection), model, nkGroupField,
                             qmAppendGroupField, true);
        // The dialog gets an entry of its own: an "Include ..." entry with field entries under it
        // is a submenu and could not open it.
        if (custom)
            out.push_back(dialogEntry("Grouping field ...", idGroupField));
        break;
    case qsOrderingFields:
        // Ordering offers aggregate fields as well (the last argument is false).
        if (editable)
            baseFieldEntries(out, *static_cast<TatSQLOrderFields*>(collection), model, nkOrderField,
                             qmAppendOrderField, false);
        if (custom)
            out.push_back(dialogEntry("Ordering field ...", idOrderField));
        break;
    case qsParameterEditors: {
        auto& params = *static_cast<TatParamDefs*>(collection);
        // Inactive parameter editors are listed by their caption.
        if (editable)
            for (int i = 0; i < params.Count(); ++i)
                if (!params[i]->Active())
                    out.push_back(commandEntry(params[i]->Caption(), qmActivate, nkParamDef, params[i]));
        if (custom) {
            out.push_back(dialogEntry("Free typing editor", idFreeEditParam));
            out.push_back(dialogEntry("Automatic-list editor", idDistinctListParam));
            out.push_back(dialogEntry("Query-list editor", idQueryListParam));
            out.push_back(dialogEntry("Choose-list editor", idChooseListParam));
            out.push_back(dialogEntry("Check-list editor", idCheckListParam));
        }
        break;
    }
    case qsNone:
        break;
    }
    return out;
}
