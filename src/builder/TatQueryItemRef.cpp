/*
 * Maps a stored (kind, address) key back to a live item by walking the definitions and comparing
 * addresses only, so the key itself is never dereferenced. Resolve picks the search by kind.
 * Titles compare the definition itself. Parameter kinds go through findInParams. Query-model kinds
 * go through findInModel over each definition's existing model, and condition searches follow
 * sub-conditions and every join's conditions. HoldsCollection answers the same question for a
 * list's address, so a caller can check that a collection still belongs to a definition before
 * touching it.
 */
#include "builder/TatQueryItemRef.h"

#include "builder/TatParamDefs.h"
#include "querymodel/TatMetaSQL.h"

namespace {

// Depth-first: a condition is compared before its sub-conditions are searched, so the first match
// in list order wins and nesting depth is unbounded.
TCollectionItem* findCondition(const TatSQLConditions& list, const void* key) {
    for (int i = 0; i < list.Count(); ++i) {
        TatSQLCondition* c = list[i];
        if (static_cast<const void*>(c) == key)
            return c;
        if (c->HasSubConditions())
            if (TCollectionItem* found = findCondition(c->SubConditions(), key))
                return found;
    }
    return nullptr;
}

// Works for any list with Count() and indexing that yields item pointers; only addresses are
// compared.
template <class List> TCollectionItem* findIn(const List& list, const void* key) {
    for (int i = 0; i < list.Count(); ++i)
        if (static_cast<const void*>(list[i]) == key)
            return list[i];
    return nullptr;
}

// Only the five model kinds are searched here; any other kind yields null.
TCollectionItem* findInModel(TatMetaSQL& m, TQueryNodeKind kind, const void* key) {
    switch (kind) {
    case nkTable:
        return findIn(m.SQLTables(), key);
    case nkField:
        return findIn(m.SQLFields(), key);
    case nkGroupField:
        return findIn(m.GroupFields(), key);
    case nkOrderField:
        return findIn(m.OrderFields(), key);
    case nkCondition: {
        // Filter conditions are searched before the conditions of each join, in join order.
        if (TCollectionItem* c = findCondition(m.Conditions(), key))
            return c;
        for (int j = 0; j < m.TableJoins().Count(); ++j)
            if (TCollectionItem* c = findCondition(m.TableJoins()[j]->JoinConditions(), key))
                return c;
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// One walk over the parameter definitions serves three kinds; the kind decides which level is
// compared, and for assignments every list item's values are searched.
TCollectionItem* findInParams(TatParamDefs& params, TQueryNodeKind kind, const void* key) {
    for (int i = 0; i < params.Count(); ++i) {
        TatParamDef* p = params[i];
        if (kind == nkParamDef && static_cast<const void*>(p) == key)
            return p;
        for (int c = 0; c < p->ListItems().Count(); ++c) {
            TatParamListItem* item = p->ListItems()[c];
            if (kind == nkChoice && static_cast<const void*>(item) == key)
                return item;
            if (kind == nkAssignment)
                if (TCollectionItem* v = findIn(item->ParamValues(), key))
                    return v;
        }
    }
    return nullptr;
}

} // namespace

TCollectionItem* TQueryItemRef::Resolve(TatMetaSqlDefs& defs) const {
    // A null key and the new-item marker stand for no item, so they resolve to null without any
    // search.
    if (!key_ || key_ == TQueryTreeNode::NewItemMarker())
        return nullptr;
    for (int d = 0; d < defs.Count(); ++d) {
        TatMetaSqlDef* def = defs[d];
        switch (kind_) {
        case nkTitle:
            if (static_cast<const void*>(def) == key_)
                return def;
            break;
        case nkParamDef:
        case nkChoice:
        case nkAssignment:
            if (TCollectionItem* found = findInParams(def->ParamDefs(), kind_, key_))
                return found;
            break;
        default:
            // A definition whose ExistingMetaSql is null has no model items to find, so it is
            // skipped rather than given a model.
            if (TatMetaSQL* m = def->ExistingMetaSql())
                if (TCollectionItem* found = findInModel(*m, kind_, key_))
                    return found;
            break;
        }
    }
    return nullptr;
}

TQueryItemRef LineRef(const TQueryTreeNode& line) {
    // Non-item lines get the default reference (nkNested, null key), which Resolve always maps to
    // null.
    return line.IsItem() ? TQueryItemRef(line.Kind, line.Data) : TQueryItemRef();
}

namespace {

// The list's own address matches first; then every condition that has sub-conditions is searched
// recursively.
bool holdsConditionList(const TatSQLConditions& list, const void* collection) {
    if (static_cast<const void*>(&list) == collection)
        return true;
    for (int i = 0; i < list.Count(); ++i)
        if (list[i]->HasSubConditions() && holdsConditionList(list[i]->SubConditions(), collection))
            return true;
    return false;
}

} // namespace

bool HoldsCollection(TatMetaSqlDef& def, const void* collection) {
    // A null collection never belongs to anything.
    if (!collection)
        return false;
    // Parameter lists are checked before the model: the definition's list, each parameter's list
    // items, then each item's assignments.
    if (static_cast<const void*>(&def.ParamDefs()) == collection)
        return true;
    for (int i = 0; i < def.ParamDefs().Count(); ++i) {
        TatParamDef* p = def.ParamDefs()[i];
        if (static_cast<const void*>(&p->ListItems()) == collection)
            return true;
        for (int c = 0; c < p->ListItems().Count(); ++c)
            if (static_cast<const void*>(&p->ListItems()[c]->ParamValues()) == collection)
                return true;
    }
    // Without a model, only the parameter collections above could have matched.
    TatMetaSQL* m = def.ExistingMetaSql();
    if (!m)
        return false;
    if (collection == static_cast<const void*>(&m->SQLTables()) ||
        collection == static_cast<const void*>(&m->SQLFields()) ||
        collection == static_cast<const void*>(&m->GroupFields()) ||
        collection == static_cast<const void*>(&m->OrderFields()) ||
        holdsConditionList(m->Conditions(), collection))
        return true;
    for (int j = 0; j < m->TableJoins().Count(); ++j)
        if (holdsConditionList(m->TableJoins()[j]->JoinConditions(), collection))
            return true;
    return false;
}
