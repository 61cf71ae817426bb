/*
 * Keeps an ordered vector of text and variant pairs and reports edits through OnChange. Every
 * mutator calls Changed, which fires OnChange at once, or marks the change pending while
 * BeginUpdate calls are outstanding so that the outermost EndUpdate fires it once. An update in
 * which nothing changed fires nothing. Indexed access goes through at, which throws EListError
 * outside 0..Count()-1.
 */
#pragma once

#include "platform/Exception.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

// A list of strings, each with an object riding along (a QVariant), with update counting.
// Shared by every caller that fills or reads such lists (table and field names, value lists, items).
class TStrings {
public:
    struct Item {
        QString text;
        QVariant object;
    };

    int Count() const { return static_cast<int>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }

    const QString& Strings(int index) const { return at(index).text; }
    void SetString(int index, const QString& text) {
        at(index).text = text;
        Changed();
    }
    const QVariant& Objects(int index) const { return at(index).object; }
    void SetObject(int index, const QVariant& object) {
        at(index).object = object;
        Changed();
    }
    const QString& operator[](int index) const { return Strings(index); }

    int Add(const QString& text) { return AddObject(text, QVariant()); }
    int AddObject(const QString& text, const QVariant& object) {
        items_.push_back({text, object});
        Changed();
        return Count() - 1;
    }
    // Unlike the other index checks, Count() itself is accepted here and appends the item.
    void Insert(int index, const QString& text, const QVariant& object = {}) {
        if (index < 0 || index > Count())
            throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
        items_.insert(items_.begin() + index, Item{text, object});
        Changed();
    }
    void Delete(int index) {
        // Called only for its bounds check, so a bad index throws before erase is reached.
        at(index);
        items_.erase(items_.begin() + index);
        Changed();
    }
    // An already empty list returns early and reports no change.
    void Clear() {
        if (items_.empty())
            return;
        items_.clear();
        Changed();
    }
    // Copies only the items; this list's OnChange and update state stay as they were.
    void Assign(const TStrings& other) {
        items_ = other.items_;
        Changed();
    }

    // Case-insensitive, as string lists look items up.
    int IndexOf(const QString& text) const {
        // The first match wins, so with "Name" and "NAME" both present only the earlier index is
        // returned.
        for (int i = 0; i < Count(); ++i)
            if (items_[i].text.compare(text, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // Items added by Add carry a null QVariant, so searching for a null object finds the first of
    // them.
    int IndexOfObject(const QVariant& object) const {
        for (int i = 0; i < Count(); ++i)
            if (items_[i].object == object)
                return i;
        return -1;
    }

    QStringList ToStringList() const {
        QStringList out;
        out.reserve(Count());
        for (const auto& item : items_)
            out << item.text;
        return out;
    }
    // Any objects the list held are dropped. Inside the update, Changed only marks the change
    // pending, so OnChange fires from EndUpdate, or later still when an enclosing update ends.
    void SetStringList(const QStringList& list) {
        BeginUpdate();
        items_.clear();
        for (const auto& s : list)
            items_.push_back({s, QVariant()});
        Changed();
        EndUpdate();
    }
    // All lines, each ended by CR LF.
    QString Text() const {
        QString out;
        for (const auto& item : items_)
            out += item.text + QStringLiteral("\r\n");
        return out;
    }

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() {
        // EndUpdate at zero is ignored. For example, Begin, Begin, Add, End fires nothing, and the
        // final End fires OnChange once.
        if (updateCount_ > 0 && --updateCount_ == 0 && pendingChange_) {
            pendingChange_ = false;
            if (OnChange)
                OnChange();
        }
    }
    int UpdateCount() const { return updateCount_; }

    // Begins an update that ends however the scope is left.
    class UpdateGuard {
    public:
        explicit UpdateGuard(TStrings& list) : list_(list) { list_.BeginUpdate(); }
        ~UpdateGuard() { list_.EndUpdate(); }
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;

    private:
        TStrings& list_;
    };

    std::vector<Item>::const_iterator begin() const { return items_.begin(); }
    std::vector<Item>::const_iterator end() const { return items_.end(); }

    std::function<void()> OnChange;

private:
    Item& at(int index) {
        if (index < 0 || index >= Count())
            throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
        return items_[static_cast<size_t>(index)];
    }
    // Shares the bounds check of the non-const overload.
    const Item& at(int index) const { return const_cast<TStrings*>(this)->at(index); }
    void Changed() {
        if (updateCount_ > 0)
            pendingChange_ = true;
        else if (OnChange)
            OnChange();
    }

    std::vector<Item> items_;
    int updateCount_ = 0;
    // Set by an edit made during an update; cleared when the outermost EndUpdate reports it.
    bool pendingChange_ = false;
};
