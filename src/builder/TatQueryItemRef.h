#pragma once

#include "builder/TatQueryTree.h"

class TCollectionItem;

// A tree line's or menu entry's item, reached again only through the definitions it belongs to: the
// stored address is a key that is never dereferenced unless the definitions still hold that item, so
// a line left over from before an item was freed reads as null instead of touching freed memory.
class TQueryItemRef {
public:
    TQueryItemRef() = default;
    TQueryItemRef(TQueryNodeKind kind, const void* key) : kind_(kind), key_(key) {}

    TQueryNodeKind Kind() const { return kind_; }
    const void* Key() const { return key_; }

    // The item when `defs` still hold it (its kind's type), else null.
    TCollectionItem* Resolve(TatMetaSqlDefs& defs) const;
    template <class T> T* As(TatMetaSqlDefs& defs) const { return dynamic_cast<T*>(Resolve(defs)); }

private:
    TQueryNodeKind kind_ = nkNested;
    const void* key_ = nullptr;
};

// The line's item, looked up in the definitions; null for lines without one or once it is gone.
TQueryItemRef LineRef(const TQueryTreeNode& line);

// Whether the collection (a section's list, a join's or a group's conditions, a choice's assignments)
// still belongs to the definition.
bool HoldsCollection(TatMetaSqlDef& def, const void* collection);
