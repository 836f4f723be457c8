/*
 * Checks a sorted vector and a key-to-value map through their contents, returned indexes and
 * reference counts. Items go in out of order and are read back by position, so the expected lists
 * show the sorting. Pairs compare by key alone, and add relies on that to overwrite the value
 * stored under an equal key. The last test fills a map with reference-counted pointers and counts
 * destroyed objects through trackers that outlive the map.
 */
#include <utils/KeyedVector.h>
#include <utils/RefBase.h>
#include <utils/SortedVector.h>
#include <utils/TypeHelpers.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TrackedObject.h"

namespace {

using android::DefaultKeyedVector;
using android::key_value_pair_t;
using android::KeyedVector;
using android::SortedVector;
using android::sp;
using earshot_test::TrackedObject;
using earshot_test::Tracker;

template <typename T>
std::vector<T> itemsOf(const SortedVector<T>& v) {
    return std::vector<T>(v.array(), v.array() + v.size());
}

TEST(SortedVector, KeepsUniqueItemsInAscendingOrder) {
    SortedVector<int> v;
    EXPECT_TRUE(v.isEmpty());
    for (int item : {5, -3, 0, 12, -100, 7}) v.add(item);
    EXPECT_EQ(itemsOf(v), (std::vector<int>{-100, -3, 0, 5, 7, 12}));

    // 5 already sits at index 3 of {-100, -3, 0, 5, 7, 12}, so the size stays 6. The new item 6
    // goes in ahead of 7, at index 4.
    EXPECT_EQ(v.add(5), 3) << "adding an equal item answers its index";
    EXPECT_EQ(v.size(), 6u);
    EXPECT_EQ(v.add(6), 4);
    EXPECT_EQ(itemsOf(v), (std::vector<int>{-100, -3, 0, 5, 6, 7, 12}));
}

TEST(SortedVector, FindsAndRemovesItems) {
    SortedVector<int> v;
    for (int item : {10, -20, 30, -40}) v.add(item);

    struct Case {
        int item;
        ssize_t index;
        size_t order;
    };
    // The sorted items are {-40, -20, 10, 30}. For an absent item indexOf gives -1, while orderOf
    // gives the place where it would go: 0 follows two items, so 2, and 31 follows all four, so 4.
    const Case cases[] = {
        {-40, 0, 0}, {-20, 1, 1}, {10, 2, 2}, {30, 3, 3}, {-50, -1, 0}, {0, -1, 2}, {31, -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(v.indexOf(c.item), c.index);
        EXPECT_EQ(v.orderOf(c.item), c.order);
    }

    EXPECT_EQ(v.remove(10), 2);
    EXPECT_EQ(v.remove(10), -1);
    EXPECT_EQ(itemsOf(v), (std::vector<int>{-40, -20, 30}));
    EXPECT_EQ(v.removeItemsAt(0, 2), 0);
    EXPECT_EQ(itemsOf(v), (std::vector<int>{30}));
    v.clear();
    EXPECT_TRUE(v.isEmpty());
}

TEST(KeyValuePair, OrdersAndComparesByKeyAlone) {
    using Pair = key_value_pair_t<int, std::string>;
    EXPECT_TRUE(Pair(1, "z") < Pair(2, "a"));
    EXPECT_FALSE(Pair(2, "a") < Pair(1, "z"));
    EXPECT_FALSE(Pair(1, "a") < Pair(1, "b"));
    EXPECT_TRUE(Pair(1, "a") == Pair(1, "b"));
    EXPECT_TRUE(Pair(1, "a") != Pair(2, "a"));

    const Pair empty;
    EXPECT_EQ(empty.key, 0);
    EXPECT_EQ(empty.value, "");
    const Pair keyOnly(3);
    EXPECT_EQ(keyOnly.key, 3);
    EXPECT_EQ(keyOnly.value, "");

    EXPECT_EQ(android::compare_type(1, 2), -1);
    EXPECT_EQ(android::compare_type(2, 2), 0);
    EXPECT_EQ(android::compare_type(3, 2), 1);
}

TEST(SortedVector, AddReplacesTheEqualItem) {
    SortedVector<key_value_pair_t<int, std::string>> v;
    v.add({1, "old"});
    EXPECT_EQ(v.add({1, "new"}), 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].value, "new");
}

TEST(KeyedVector, MapsSignedKeysInOrder) {
    DefaultKeyedVector<int32_t, std::string> map("none");
    // The extreme keys catch a comparison made by subtraction: kMin - 3 does not fit in int32_t.
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    map.add(3, "three");
    map.add(kMax, "max");
    map.add(-7, "minus seven");
    map.add(kMin, "min");
    map.add(0, "zero");

    const std::vector<int32_t> keys = {kMin, -7, 0, 3, kMax};
    const std::vector<std::string> values = {"min", "minus seven", "zero", "three", "max"};
    ASSERT_EQ(map.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(map.keyAt(i), keys[i]);
        EXPECT_EQ(map.valueAt(i), values[i]);
        EXPECT_EQ(map.indexOfKey(keys[i]), static_cast<ssize_t>(i));
        EXPECT_EQ(map.valueFor(keys[i]), values[i]);
    }
    // These keys fall into gaps between stored ones, such as -8 between kMin and -7. The index is
    // checked just for being negative, and the lookup falls back to the default given to the
    // constructor.
    for (int32_t absent : {-8, 1, kMax - 1}) {
        SCOPED_TRACE(absent);
        EXPECT_LT(map.indexOfKey(absent), 0);
        EXPECT_EQ(map.valueFor(absent), "none");
    }
}

TEST(KeyedVector, AddReplacesAndRemoveItemRemoves) {
    DefaultKeyedVector<int32_t, std::string> map;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.valueFor(1), "") << "the default default is a value-initialised value";
    EXPECT_EQ(map.add(1, "a"), 0);
    EXPECT_EQ(map.add(2, "b"), 1);
    EXPECT_EQ(map.add(1, "A"), 0);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.valueFor(1), "A");
    EXPECT_EQ(map.replaceValueFor(2, "B"), 1);
    // Edits the stored value in place; index 1 holds key 2, so "B" becomes "B!".
    map.editValueAt(1) += "!";
    EXPECT_EQ(map.valueFor(2), "B!");

    EXPECT_EQ(map.removeItem(1), 0);
    EXPECT_LT(map.removeItem(1), 0);
    EXPECT_LT(map.indexOfKey(1), 0);
    EXPECT_EQ(map.keyAt(0), 2);
    EXPECT_EQ(map.removeItemsAt(0), 0);
    EXPECT_TRUE(map.isEmpty());
}

TEST(KeyedVector, UnsignedKeysSortAsUnsigned) {
    KeyedVector<uint32_t, int> map;
    // Read as signed, 0xFFFFFFFF would be -1 and 0x80000000 the minimum, so both would sort ahead
    // of 1.
    map.add(0xFFFFFFFFu, 3);
    map.add(1u, 1);
    map.add(0x80000000u, 2);
    EXPECT_EQ(map.keyAt(0), 1u);
    EXPECT_EQ(map.keyAt(1), 0x80000000u);
    EXPECT_EQ(map.keyAt(2), 0xFFFFFFFFu);
}

TEST(KeyedVector, StrongPointerValuesHoldExactlyOneReferenceEach) {
    constexpr int kObjects = 64;
    // Declared outside the map's scope so the counts can be read after the map is gone. Each
    // tracker has its own allocation because the objects are given its address, which must not
    // change when this vector grows.
    std::vector<std::unique_ptr<Tracker>> trackers;
    std::vector<TrackedObject*> objects;
    {
        DefaultKeyedVector<int, sp<TrackedObject>> map(nullptr);
        // Keys in an order that inserts at the front, the back and the middle, and grows the
        // storage several times, so entries are moved around inside the vector.
        for (int i = 0; i < kObjects; ++i) {
            // 37 and 64 share no factor, so i * 37 % 64 takes each value from 0 to 63 once and the
            // keys cover -32 to 31 without repeats. The first ones are -32, 5, -22 and 15.
            const int key = (i * 37) % kObjects - kObjects / 2;
            trackers.push_back(std::make_unique<Tracker>());
            // This local reference ends with the iteration, leaving the map's own as the single
            // one counted below.
            sp<TrackedObject> object(new TrackedObject(trackers.back().get(), key));
            objects.push_back(object.get());
            map.add(key, object);
        }
        ASSERT_EQ(map.size(), static_cast<size_t>(kObjects));
        for (size_t i = 0; i < map.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(map.valueAt(i)->getStrongCount(), 1);
            EXPECT_EQ(map.valueAt(i)->value(), map.keyAt(i));
            if (i > 0) {
                EXPECT_LT(map.keyAt(i - 1), map.keyAt(i));
            }
        }
        EXPECT_EQ(map.valueFor(kObjects), nullptr);

        {
            DefaultKeyedVector<int, sp<TrackedObject>> copy = map;
            EXPECT_EQ(map.valueAt(0)->getStrongCount(), 2);
        }
        EXPECT_EQ(map.valueAt(0)->getStrongCount(), 1);

        // objects[0] has key 0 - kObjects / 2; replacing and removing drop their references.
        const int firstKey = -kObjects / 2;
        // Declared after the map, so it is destroyed first. The replacement object has to leave
        // the map within this scope, or it would report its destruction to a tracker that no
        // longer exists.
        Tracker replacementTracker;
        map.add(firstKey, sp<TrackedObject>(new TrackedObject(&replacementTracker)));
        EXPECT_EQ(trackers[0]->destroyed, 1);
        EXPECT_EQ(map.valueFor(firstKey)->getStrongCount(), 1);
        map.removeItem(firstKey);
        EXPECT_EQ(replacementTracker.destroyed, 1);

        for (int i = 1; i < kObjects; ++i) EXPECT_EQ(trackers[i]->destroyed, 0) << i;
    }
    // Leaving the scope destroyed the map and with it the other 63 objects. The count for index 0
    // must still be 1, from its replacement.
    for (int i = 0; i < kObjects; ++i) EXPECT_EQ(trackers[i]->destroyed, 1) << i;
}

}  // namespace
