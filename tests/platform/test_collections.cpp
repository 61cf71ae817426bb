/*
 * Tests TOwnedCollection and TStrings. The first test checks index bookkeeping, Free, batched
 * OnUpdate and out-of-range errors. A long seeded test drives Insert, Move, Delete, Extract,
 * InsertOwned and SetIndex against a std::vector mirror, while a Notify override may move an item
 * to the front in the middle of a change. The last test checks TStrings objects, case-insensitive
 * lookup and batched OnChange.
 */
#include "platform/TOwnedCollection.h"
#include "platform/TStrings.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
struct Item : TCollectionItem {
    int value = 0;
};
} // namespace

TEST(TOwnedCollection, ItemsKnowIndexAndMoveAndFree) {
    TOwnedCollection<Item> items;
    int updates = 0;
    items.OnUpdate = [&](TCollectionItem*) { ++updates; };
    Item* a = items.Add();
    Item* b = items.Add();
    Item* c = items.Add();
    EXPECT_EQ(a->Index(), 0);
    EXPECT_EQ(c->Index(), 2);
    // Moving the last item to the front shifts a and b up by one place.
    c->SetIndex(0);
    EXPECT_EQ(items[0], c);
    EXPECT_EQ(a->Index(), 1);
    // Free takes b out of its collection, so it is no longer found.
    b->Free();
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.IndexOf(b), -1);
    const int before = updates;
    items.BeginUpdate();
    items.Add();
    items.Add();
    items.EndUpdate();
    // Two Adds inside BeginUpdate and EndUpdate produce a single OnUpdate.
    EXPECT_EQ(updates, before + 1);
    EXPECT_THROW(items.Items(9), EListError);
}

namespace {
// Moves an item to the front when it is about to leave, as an owner reacting to the notice might.
class ReorderingItems : public TOwnedCollection<Item> {
public:
    bool reorder = false;
    using TOwnedCollection::InsertOwned;

protected:
    // Reacts to every notice except cnAdded, so a Delete or Extract can see its item jump to index
    // 0 during the notice.
    void Notify(TCollectionItem* item, TCollectionNotification what) override {
        if (reorder && what != TCollectionNotification::cnAdded && item->Index() > 0)
            item->SetIndex(0);
    }
};
} // namespace

// Indexes stay right through every kind of change, checked against a plain list after each step.
TEST(TOwnedCollection, IndexesFollowEveryChange) {
    ReorderingItems items;
    std::vector<Item*> expected;
    std::vector<std::unique_ptr<TCollectionItem>> extracted;
    unsigned seed = 12345;
    // A linear congruential step with a fixed seed keeps the 3000 steps repeatable. Shifting right
    // by 8 discards the low bits before the modulo.
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<unsigned>(bound));
    };
    for (int step = 0; step < 3000; ++step) {
        const int count = items.Count();
        items.reorder = next(4) == 0;
        // An empty collection always takes case 0, an insert. Otherwise one of five actions is
        // chosen, with cases 4 and above going to default.
        switch (count == 0 ? 0 : next(5)) {
        case 0: {
            // Values from 0 to count are drawn, so appending at the end is included.
            const int at = next(count + 1);
            Item* item = items.Insert(at);
            item->value = step;
            expected.insert(expected.begin() + at, item);
            break;
        }
        case 1: {
            const int from = next(count), to = next(count);
            items.Move(from, to);
            Item* moved = expected[static_cast<size_t>(from)];
            expected.erase(expected.begin() + from);
            expected.insert(expected.begin() + to, moved);
            break;
        }
        case 2: {
            const int at = next(count);
            Item* gone = expected[static_cast<size_t>(at)];
            items.Delete(at);
            // Whether or not the notice moved it first, the rest keep their order.
            expected.erase(std::find(expected.begin(), expected.end(), gone));
            break;
        }
        case 3: {
            const int at = next(count);
            Item* taken = expected[static_cast<size_t>(at)];
            // Extract hands ownership to the caller and detaches the item: it has no collection,
            // and its index is -1.
            std::unique_ptr<TCollectionItem> owned = items.Extract(at);
            ASSERT_EQ(owned.get(), taken);
            EXPECT_EQ(owned->Collection(), nullptr);
            EXPECT_EQ(owned->Index(), -1);
            EXPECT_EQ(items.IndexOf(owned.get()), -1);
            expected.erase(std::find(expected.begin(), expected.end(), taken));
            extracted.push_back(std::move(owned));
            break;
        }
        default:
            if (!extracted.empty() && next(2) == 0) { // an extracted item joins again
                // An extracted item is returned at the front, and the collection takes ownership
                // back.
                auto* back = static_cast<Item*>(items.InsertOwned(std::move(extracted.back()), 0));
                extracted.pop_back();
                expected.insert(expected.begin(), back);
            } else {
                const int from = next(count), to = next(count);
                items.Items(from)->SetIndex(to);
                Item* moved = expected[static_cast<size_t>(from)];
                expected.erase(expected.begin() + from);
                expected.insert(expected.begin() + to, moved);
            }
            break;
        }
        // After each step the order, each item's Index and IndexOf must all agree with the mirror.
        ASSERT_EQ(items.Count(), static_cast<int>(expected.size())) << step;
        for (int i = 0; i < items.Count(); ++i) {
            ASSERT_EQ(items[i], expected[static_cast<size_t>(i)]) << step;
            ASSERT_EQ(items[i]->Index(), i) << step;
            ASSERT_EQ(items.IndexOf(items[i]), i) << step;
        }
    }
}

TEST(TStrings, ObjectsRideAlongAndUpdatesFireOnce) {
    TStrings list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    list.BeginUpdate();
    list.AddObject(QStringLiteral("Beverages"), 1);
    list.AddObject(QStringLiteral("Condiments"), 2);
    list.EndUpdate();
    EXPECT_EQ(changes, 1);
    // IndexOf ignores case: "condiments" finds "Condiments" at index 1.
    EXPECT_EQ(list.IndexOf(QStringLiteral("condiments")), 1);
    EXPECT_EQ(list.Objects(1).toInt(), 2);
    // Index 2 is one past the end of the two strings and throws EListError.
    EXPECT_THROW(list.Strings(2), EListError);
}
