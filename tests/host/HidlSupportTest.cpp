/*
 * Exercises the support types that interface code passes around: strings, vectors, fixed arrays
 * and return wrappers. The plain tests compare values after construction, copy, move and
 * assignment. The ownership tests fill vectors with an instrumented element whose instance count
 * shows when storage is created and freed, and whose value shows when it was moved from. Their
 * fixture resets that count before each test and expects it to be back at zero afterwards.
 */
#include <hidl/HidlSupport.h>
#include <hidl/Status.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using android::hardware::hidl_array;
using android::hardware::hidl_string;
using android::hardware::hidl_vec;
using android::hardware::Return;
using android::hardware::Void;

// An element that counts live instances and marks the source of a move, so a test can see
// what a vector constructed, destroyed and moved.
struct Counted {
    // Shared by all instances and signed, so a double destruction shows as a negative number
    // rather than wrapping.
    static int live;
    int value = 0;

    Counted() { ++live; }
    explicit Counted(int v) : value(v) { ++live; }
    // Declaring this suppresses an implicit move constructor, so constructing from an rvalue
    // copies and leaves the source value intact. Only move assignment leaves a mark.
    Counted(const Counted& o) : value(o.value) { ++live; }
    Counted& operator=(const Counted& o) = default;
    Counted& operator=(Counted&& o) noexcept {
        value = o.value;
        // The tests use no negative values of their own, so -1 can only mean that the element was
        // moved from.
        o.value = -1;
        return *this;
    }
    ~Counted() { --live; }
    bool operator==(const Counted& o) const { return value == o.value; }
};
int Counted::live = 0;

// TearDown runs after the test body has returned, when its local vectors and arrays are already
// destroyed. Any remainder is therefore an imbalance: above zero for a leak, below zero for an
// extra destruction.
class HidlVecOwnership : public testing::Test {
  protected:
    void SetUp() override { Counted::live = 0; }
    void TearDown() override { EXPECT_EQ(Counted::live, 0) << "elements leaked or freed twice"; }
};

TEST(HidlString, HoldsExactlyTheBytesItIsGiven) {
    const char bytes[] = {'a', '\0', 'b', 'c'};
    // The explicit length is what keeps the NUL at index 1. Measured as a C string, the content
    // would end after 'a'.
    const hidl_string withNul(bytes, sizeof(bytes));
    EXPECT_EQ(withNul.size(), 4u);
    EXPECT_EQ(std::string(withNul), std::string(bytes, sizeof(bytes)));
    EXPECT_EQ(withNul.c_str()[1], '\0');
    // Index 4 is one past the size of 4, so the terminator is stored but not counted.
    EXPECT_EQ(withNul.c_str()[4], '\0') << "always NUL-terminated";

    const hidl_string prefix("hello world", 5);
    EXPECT_EQ(prefix, "hello");
    EXPECT_EQ(hidl_string(std::string("std")), "std");

    // Four routes to the empty string. A null pointer gives an empty string even with a length of
    // 3, and c_str() still returns a readable terminator.
    for (const hidl_string& empty :
         {hidl_string(), hidl_string(nullptr), hidl_string("x", 0), hidl_string(nullptr, 3)}) {
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty.size(), 0u);
        EXPECT_STREQ(empty.c_str(), "");
    }

    hidl_string s("text");
    hidl_string copy = s;
    // Clearing the source after the copy shows whether the two share a buffer.
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(copy, "text") << "a copy has storage of its own";
    s = "again";
    EXPECT_EQ(s, "again");
    s = std::string("std again");
    EXPECT_EQ(s, "std again");
}

TEST(HidlString, ComparesWithEveryStringKind) {
    const hidl_string abc("abc");
    const hidl_string withNul("abc\0", 4);
    // A typed pointer variable, so the comparisons below go through the C string form with a null
    // argument.
    const char* null = nullptr;

    EXPECT_TRUE(abc == hidl_string("abc"));
    EXPECT_TRUE(abc != hidl_string("abd"));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE("abc" == abc);
    EXPECT_TRUE(abc != "ab");
    EXPECT_TRUE("ab" != abc);
    EXPECT_TRUE(abc == std::string("abc"));
    EXPECT_TRUE(std::string("abc") == abc);
    EXPECT_TRUE(abc != std::string("abcd"));
    EXPECT_FALSE(abc == null);
    EXPECT_TRUE(abc != null);
    EXPECT_FALSE(hidl_string() == null) << "even an empty string differs from null";
    // Sizes 4 and 3 differ although both read as "abc" up to the first NUL.
    EXPECT_TRUE(withNul != abc) << "the NUL is part of the string";
    EXPECT_TRUE(withNul == std::string("abc\0", 4));
    EXPECT_TRUE(abc < hidl_string("abd"));
}

TEST(HidlVec, ConstructsCopiesAndMoves) {
    const hidl_vec<int32_t> zeros(3);
    // The single argument in parentheses is a count, giving three zeroed elements. In braces, as
    // for the list below, it would be an element.
    EXPECT_EQ(std::vector<int32_t>(zeros), (std::vector<int32_t>{0, 0, 0}));

    const hidl_vec<int32_t> listed = {1, 2, 3};
    const hidl_vec<int32_t> fromStd(std::vector<int32_t>{1, 2, 3});
    EXPECT_EQ(listed, fromStd);
    EXPECT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[2], 3);
    int sum = 0;
    for (int32_t v : listed) sum += v;
    EXPECT_EQ(sum, 6);

    hidl_vec<int32_t> copy = listed;
    EXPECT_NE(copy.data(), listed.data()) << "a copy is deep";
    // Changing the copy and then reading the source proves the copy is deep by content as well as
    // by address.
    copy[0] = 9;
    EXPECT_EQ(listed[0], 1);
    EXPECT_NE(copy, listed);

    // Remembered before the move, to show that the buffer itself changes hands and no elements are
    // copied.
    const int32_t* storage = copy.data();
    hidl_vec<int32_t> moved(std::move(copy));
    EXPECT_EQ(moved.data(), storage);
    // The source is read after the move on purpose: it must be left empty with a null pointer, no
    // longer referring to the buffer.
    EXPECT_EQ(copy.size(), 0u);
    EXPECT_EQ(copy.data(), nullptr);

    hidl_vec<int32_t> assigned;
    assigned = moved;
    EXPECT_EQ(assigned, moved);
    assigned = {7, 8, 9};
    EXPECT_EQ(std::vector<int32_t>(assigned), (std::vector<int32_t>{7, 8, 9}));
    assigned = std::vector<int32_t>{4, 5};
    EXPECT_EQ(std::vector<int32_t>(assigned), (std::vector<int32_t>{4, 5}));
    // Both assignments through the alias have the same object on each side. The contents must
    // survive, so storage cannot be released before the source has been read.
    hidl_vec<int32_t>& alias = assigned;
    assigned = alias;
    assigned = std::move(alias);
    EXPECT_EQ(std::vector<int32_t>(assigned), (std::vector<int32_t>{4, 5}));
}

TEST(HidlVec, EqualityComparesSizeAndEveryElement) {
    const hidl_vec<uint8_t> base = {1, 2, 3};
    EXPECT_TRUE(base == hidl_vec<uint8_t>({1, 2, 3}));
    // The unequal cases are a shorter prefix, a longer extension, a difference in the last element
    // and one in the first. Together they catch a comparison that ignores size or skips either
    // end.
    EXPECT_TRUE(base != hidl_vec<uint8_t>({1, 2}));
    EXPECT_TRUE(base != hidl_vec<uint8_t>({1, 2, 3, 4}));
    EXPECT_TRUE(base != hidl_vec<uint8_t>({1, 2, 4}));
    EXPECT_TRUE(base != hidl_vec<uint8_t>({0, 2, 3}));
    EXPECT_TRUE(hidl_vec<uint8_t>() == hidl_vec<uint8_t>(std::vector<uint8_t>{}));
}

TEST_F(HidlVecOwnership, ExternalStorageIsNeverFreedByTheVector) {
    std::vector<Counted> external(4);
    for (int i = 0; i < 4; ++i) external[i].value = 10 + i;
    {
        hidl_vec<Counted> v;
        v.setToExternal(external.data(), external.size());
        EXPECT_FALSE(v.ownsBuffer());
        EXPECT_EQ(v.data(), external.data());
        EXPECT_EQ(v.size(), 4u);
        EXPECT_EQ(v[3].value, 13);

        hidl_vec<Counted> copy = v;
        EXPECT_TRUE(copy.ownsBuffer()) << "a copy owns its own storage";
        EXPECT_NE(copy.data(), external.data());
        // A move passes on the borrowed pointer along with its non-owning state, unlike the copy
        // above, which allocates.
        hidl_vec<Counted> moved = std::move(v);
        EXPECT_FALSE(moved.ownsBuffer());
        EXPECT_EQ(moved.data(), external.data());
    }
    // The copy's four elements went with the scope. A count of 0 would mean that the borrowed ones
    // were destroyed too.
    EXPECT_EQ(Counted::live, 4) << "the external elements are still there";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(external[i].value, 10 + i);
}

TEST_F(HidlVecOwnership, SetToExternalReleasesOwnedStorageFirst) {
    Counted external[2];
    hidl_vec<Counted> v(5);
    EXPECT_EQ(Counted::live, 2 + 5);
    // The five owned elements have to go before the pointer is replaced, which takes the count
    // from 7 to 2.
    v.setToExternal(external, 2);
    EXPECT_EQ(Counted::live, 2) << "the owned elements were freed";

    // Ownership of the new array passes to the vector, so the test never deletes it. The count
    // becomes 2 + 3 = 5, and the next call brings it back to 2.
    v.setToExternal(new Counted[3], 3, /*shouldOwn=*/true);
    EXPECT_TRUE(v.ownsBuffer());
    EXPECT_EQ(Counted::live, 2 + 3);
    v.setToExternal(external, 2);
    EXPECT_EQ(Counted::live, 2) << "storage handed over with shouldOwn is freed";
}

TEST_F(HidlVecOwnership, ResizeMovesIntoFreshOwnedStorage) {
    struct Case {
        size_t newSize;
        std::vector<int> expected;
    };
    // Growing pads with default elements, an equal size still reallocates, shrinking cuts the tail
    // and zero empties the vector.
    const Case cases[] = {
        {5, {1, 2, 3, 0, 0}},
        {3, {1, 2, 3}},
        {2, {1, 2}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newSize);
        // The three temporaries in the list are gone by the end of this statement, so only the
        // vector's own elements stay in the count.
        hidl_vec<Counted> v = {Counted(1), Counted(2), Counted(3)};
        const Counted* old = v.data();
        v.resize(c.newSize);
        EXPECT_TRUE(v.ownsBuffer());
        ASSERT_EQ(v.size(), c.newSize);
        // With size 0 there is no element storage to compare, so the address is left unchecked.
        if (c.newSize > 0) {
            EXPECT_NE(v.data(), old);
        }
        std::vector<int> values;
        for (const Counted& e : v) values.push_back(e.value);
        EXPECT_EQ(values, c.expected);
        // Growing to 5 would leave 8 live elements if the old three were still held.
        EXPECT_EQ(Counted::live, static_cast<int>(c.newSize)) << "the old storage was freed";
    }
}

TEST_F(HidlVecOwnership, ResizeOfAnExternalVectorLeavesTheExternalStorage) {
    Counted external[3] = {Counted(7), Counted(8), Counted(9)};
    {
        hidl_vec<Counted> v;
        v.setToExternal(external, 3);
        // The vector borrows three elements and has to allocate four of its own, so 3 + 4 are live
        // until the scope ends.
        v.resize(4);
        EXPECT_TRUE(v.ownsBuffer());
        EXPECT_NE(v.data(), external);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].value, 7);
        EXPECT_EQ(v[2].value, 9);
        EXPECT_EQ(v[3].value, 0);
        EXPECT_EQ(Counted::live, 3 + 4);
    }
    EXPECT_EQ(Counted::live, 3);
    // The elements were moved out, not copied; the storage itself is untouched and ours.
    for (const Counted& e : external) EXPECT_EQ(e.value, -1);
}

TEST(HidlArray, IsValueInitialisedIndexedAndComparable) {
    // Declared without braces, so the zeros must come from the array type itself.
    hidl_array<uint8_t, 6> a;
    static_assert(hidl_array<uint8_t, 6>::size() == 6, "size is the extent");
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], 0) << i;
    EXPECT_EQ(a.data(), &a[0]);

    hidl_array<uint8_t, 6> b;
    EXPECT_TRUE(a == b);
    // Each position is changed in turn, so a comparison that skips any element fails at the traced
    // index.
    for (size_t i = 0; i < b.size(); ++i) {
        SCOPED_TRACE(i);
        hidl_array<uint8_t, 6> changed = a;
        changed.data()[i] = 1;
        EXPECT_TRUE(changed != a);
        EXPECT_FALSE(changed == a);
    }
}

TEST(Return, CarriesTheValueAndIsAlwaysOk) {
    Return<int32_t> r = -38;
    EXPECT_TRUE(r.isOk());
    EXPECT_EQ(static_cast<int32_t>(r), -38);
    // The default of 0 is ignored because the call succeeded and a value is present.
    EXPECT_EQ(r.withDefault(0), -38);

    Return<int32_t> copy = r;
    EXPECT_EQ(static_cast<int32_t>(copy), -38);
    Return<hidl_string> text = hidl_string("moved");
    Return<hidl_string> moved = std::move(text);
    EXPECT_EQ(static_cast<hidl_string>(moved), "moved");
    copy = Return<int32_t>(5);
    EXPECT_EQ(static_cast<int32_t>(copy), 5);

    // With no value to carry, Void() supplies the successful result and isOk() is all there is to
    // ask.
    Return<void> v = Void();
    EXPECT_TRUE(v.isOk());
}

}  // namespace
