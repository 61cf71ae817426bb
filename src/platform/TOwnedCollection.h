#pragma once

#include "platform/Exception.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TCollection;

// An item owned by a collection; it knows its collection and its index, so Index() costs nothing.
class TCollectionItem {
public:
    TCollectionItem() = default;
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;
    virtual ~TCollectionItem() = default;

    TCollection* Collection() const { return collection_; }
    int Index() const;
    void SetIndex(int index);
    // Removes the item from its collection and destroys it.
    void Free();

protected:
    // Tells the collection that this item's state changed.
    void Changed();

private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int index_ = -1; // kept valid by the collection on every change
};

// Owns its items in order. Add, move and delete notify through Notify and Update; BeginUpdate/EndUpdate
// mute Update and fire once at the end.
class TCollection {
public:
    enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

    TCollection() = default;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;
    virtual ~TCollection() { clearItems(); }

    int Count() const { return static_cast<int>(items_.size()); }
    TCollectionItem* ItemAt(int index) const {
        checkIndex(index);
        return items_[static_cast<size_t>(index)].get();
    }
    int IndexOf(const TCollectionItem* item) const {
        return item && item->collection_ == this ? item->index_ : -1;
    }
    void Move(int from, int to) {
        checkIndex(from);
        checkIndex(to);
        if (from == to)
            return;
        auto item = std::move(items_[static_cast<size_t>(from)]);
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + to, std::move(item));
        renumber(std::min(from, to), std::max(from, to) + 1);
        ++revision_;
        ++orderRevision_;
        Changed();
    }
    void Delete(int index) {
        checkIndex(index);
        TCollectionItem* item = items_[static_cast<size_t>(index)].get();
        Notify(item, TCollectionNotification::cnDeleting);
        std::unique_ptr<TCollectionItem> owned = take(item); // the notification may have reordered the list
        if (!owned)
            return;
        owned.reset();
        Changed();
    }
    // Takes the item out without destroying it; the caller owns it afterwards.
    std::unique_ptr<TCollectionItem> Extract(int index) {
        checkIndex(index);
        TCollectionItem* item = items_[static_cast<size_t>(index)].get();
        Notify(item, TCollectionNotification::cnExtracting);
        std::unique_ptr<TCollectionItem> owned = take(item);
        if (owned)
            Changed();
        return owned;
    }
    void Clear() {
        if (items_.empty())
            return;
        BeginUpdate();
        while (!items_.empty())
            Delete(Count() - 1);
        EndUpdate();
    }
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() {
        if (updateCount_ > 0 && --updateCount_ == 0)
            Changed();
    }
    int UpdateCount() const { return updateCount_; }
    // Counts every insertion, deletion and move, muted or not; caches of look-ups compare it.
    unsigned Revision() const { return revision_; }
    // As Revision, but not counting items appended at the end: while it stays the same, the items
    // counted before keep their places, so a cache can index just the new ones.
    unsigned OrderRevision() const { return orderRevision_; }

    // Called after every change, with the changed item or null for the whole collection.
    std::function<void(TCollectionItem*)> OnUpdate;

protected:
    TCollectionItem* InsertOwned(std::unique_ptr<TCollectionItem> item, int index) {
        if (index < 0 || index > Count())
            index = Count();
        if (index != Count())
            ++orderRevision_;
        item->collection_ = this;
        TCollectionItem* raw = item.get();
        items_.insert(items_.begin() + index, std::move(item));
        renumber(index, Count());
        ++revision_;
        Notify(raw, TCollectionNotification::cnAdded);
        Changed();
        return raw;
    }
    virtual void Notify(TCollectionItem*, TCollectionNotification) {}
    virtual void Update(TCollectionItem* item) {
        if (OnUpdate)
            OnUpdate(item);
    }
    void Changed(TCollectionItem* item = nullptr) {
        if (updateCount_ == 0)
            Update(item);
    }
    void checkIndex(int index) const {
        if (index < 0 || index >= Count())
            throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    }

private:
    friend class TCollectionItem;
    // Takes ITEM out of the list; only the items after it are renumbered, so removing from the end
    // costs nothing more than the removal.
    std::unique_ptr<TCollectionItem> take(TCollectionItem* item) {
        const int at = IndexOf(item);
        if (at < 0)
            return nullptr;
        std::unique_ptr<TCollectionItem> owned = std::move(items_[static_cast<size_t>(at)]);
        items_.erase(items_.begin() + at);
        renumber(at, Count());
        owned->collection_ = nullptr;
        owned->index_ = -1;
        ++revision_;
        ++orderRevision_;
        return owned;
    }
    void renumber(int from, int to) {
        for (int i = from; i < to; ++i)
            items_[static_cast<size_t>(i)]->index_ = i;
    }
    void clearItems() {
        for (auto& item : items_) {
            item->collection_ = nullptr;
            item->index_ = -1;
        }
        items_.clear();
    }

    std::vector<std::unique_ptr<TCollectionItem>> items_;
    int updateCount_ = 0;
    unsigned revision_ = 0;
    unsigned orderRevision_ = 0;
};

inline int TCollectionItem::Index() const {
    return collection_ ? collection_->IndexOf(this) : -1;
}
inline void TCollectionItem::SetIndex(int index) {
    if (collection_)
        collection_->Move(Index(), index);
}
inline void TCollectionItem::Free() {
    if (collection_)
        collection_->Delete(Index());
    else
        delete this;
}
inline void TCollectionItem::Changed() {
    if (collection_)
        collection_->Changed(this);
}

// A collection of items of type T belonging to an owner (the component that holds it).
template <class T, class OwnerT = void> class TOwnedCollection : public TCollection {
public:
    explicit TOwnedCollection(OwnerT* owner = nullptr) : owner_(owner) {}

    OwnerT* Owner() const { return owner_; }
    T* Add() { return Insert(Count()); }
    T* Insert(int index) { return static_cast<T*>(InsertOwned(std::make_unique<T>(), index)); }
    // Adds an item of a derived type.
    template <class U, class... Args> U* AddAs(Args&&... args) {
        return static_cast<U*>(InsertOwned(std::make_unique<U>(std::forward<Args>(args)...), Count()));
    }
    // Appends an item taken out of a collection of the same kind; it is announced as a new item.
    T* AddExtracted(std::unique_ptr<T> item) {
        return static_cast<T*>(InsertOwned(std::move(item), Count()));
    }
    std::unique_ptr<T> ExtractItem(int index) {
        return std::unique_ptr<T>(static_cast<T*>(Extract(index).release()));
    }
    T* Items(int index) const { return static_cast<T*>(ItemAt(index)); }
    T* operator[](int index) const { return Items(index); }

private:
    OwnerT* owner_;
};
