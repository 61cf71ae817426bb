#include "platform/TOwnedCollection.h"
#include "platform/TStrings.h"

#include <gtest/gtest.h>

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
    c->SetIndex(0);
    EXPECT_EQ(items[0], c);
    EXPECT_EQ(a->Index(), 1);
    b->Free();
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.IndexOf(b), -1);
    const int before = updates;
    items.BeginUpdate();
    items.Add();
    items.Add();
    items.EndUpdate();
    EXPECT_EQ(updates, before + 1);
    EXPECT_THROW(items.Items(9), EListError);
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
    EXPECT_EQ(list.IndexOf(QStringLiteral("condiments")), 1);
    EXPECT_EQ(list.Objects(1).toInt(), 2);
    EXPECT_THROW(list.Strings(2), EListError);
}
