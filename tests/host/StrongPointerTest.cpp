/*
 * Exercises the strong and weak pointers of libutils on objects that report their destruction to a
 * Tracker. The tests follow two things step by step: the count kept in the object, which tells how
 * many pointers share it, and the tracker's destroyed counter, which tells when the last strong
 * one let go. Each Tracker is declared before the pointers that use it, because locals are
 * destroyed in reverse order and the object's destructor still writes to its tracker.
 */
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "TrackedObject.h"

namespace {

using android::sp;
using android::wp;
using earshot_test::TrackedObject;
using earshot_test::Tracker;

class DerivedObject : public TrackedObject {
  public:
    using TrackedObject::TrackedObject;
    int derivedOnly() const { return 7; }
};

// is_constructible also accepts explicit conversions, so the second assertion rules out even a
// spelled-out sp<DerivedObject>(base).
static_assert(std::is_constructible<sp<TrackedObject>, sp<DerivedObject>>::value, "upcast");
static_assert(!std::is_constructible<sp<DerivedObject>, sp<TrackedObject>>::value,
              "no implicit downcast");

TEST(StrongPointer, NullAndObjectConstruction) {
    sp<TrackedObject> none;
    sp<TrackedObject> fromNull(nullptr);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_FALSE(none);
    EXPECT_FALSE(fromNull);

    Tracker tracker;
    auto* raw = new TrackedObject(&tracker, 5);
    sp<TrackedObject> owner(raw);
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.get(), raw);
    EXPECT_EQ(owner->value(), 5);
    // Dereferencing must yield the object itself, so its address equals the raw pointer.
    EXPECT_EQ(&*owner, raw);
    EXPECT_EQ(raw->getStrongCount(), 1);
}

TEST(StrongPointer, ConvertsFromAPointerToADerivedType) {
    Tracker tracker;
    sp<DerivedObject> derived(new DerivedObject(&tracker));
    EXPECT_EQ(derived->derivedOnly(), 7);

    sp<TrackedObject> copied(derived);
    EXPECT_EQ(copied.get(), derived.get());
    EXPECT_EQ(derived->getStrongCount(), 2);

    // This copy raises the count to 3; the move below hands that reference over, so the count
    // stays 3 instead of reaching 4.
    sp<DerivedObject> source = derived;
    sp<TrackedObject> moved(std::move(source));
    EXPECT_EQ(source.get(), nullptr);
    EXPECT_EQ(moved.get(), derived.get());
    EXPECT_EQ(derived->getStrongCount(), 3);

    // With derived and copied gone, moved alone keeps the object, and its release destroys a
    // DerivedObject through a base pointer.
    derived.clear();
    copied.clear();
    EXPECT_EQ(tracker.destroyed, 0);
    moved.clear();
    EXPECT_EQ(tracker.destroyed, 1);
}

TEST(StrongPointer, CopyMoveAndAssignmentKeepCountsRight) {
    Tracker first;
    Tracker second;
    sp<TrackedObject> a(new TrackedObject(&first));
    sp<TrackedObject> b(a);
    EXPECT_EQ(a->getStrongCount(), 2);

    sp<TrackedObject> c(std::move(b));
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(a->getStrongCount(), 2);

    sp<TrackedObject> other(new TrackedObject(&second));
    other = a;  // drops the only reference to the second object
    EXPECT_EQ(second.destroyed, 1);
    EXPECT_EQ(a->getStrongCount(), 3);

    // Both sides already refer to the same object: other gives up its old reference and takes over
    // c's, so 3 becomes 2.
    other = std::move(c);
    EXPECT_EQ(c.get(), nullptr);
    EXPECT_EQ(a->getStrongCount(), 2);

    // Self-assignment, copying and moving, must keep the object.
    sp<TrackedObject>& alias = other;
    other = alias;
    EXPECT_EQ(a->getStrongCount(), 2);
    // A move that emptied its source after taking the pointer would leave other null here.
    other = std::move(alias);
    EXPECT_EQ(other.get(), a.get());
    EXPECT_EQ(a->getStrongCount(), 2);

    // The count lives in the object, so a raw pointer to it joins the existing owners rather than
    // starting a second count.
    other = a.get();
    EXPECT_EQ(a->getStrongCount(), 2);
    other = nullptr;
    EXPECT_EQ(a->getStrongCount(), 1);
    a.clear();
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(first.destroyed, 1);
}

TEST(StrongPointer, ComparesWithPointersOfEveryKind) {
    Tracker tracker;
    sp<TrackedObject> a(new TrackedObject(&tracker));
    sp<TrackedObject> sameAsA(a);
    sp<TrackedObject> b(new TrackedObject(&tracker));
    sp<TrackedObject> none;
    TrackedObject* rawA = a.get();
    const TrackedObject* constRawB = b.get();

    EXPECT_TRUE(a == sameAsA);
    EXPECT_FALSE(a != sameAsA);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == rawA);
    EXPECT_TRUE(rawA == a);
    EXPECT_TRUE(b != rawA);
    EXPECT_TRUE(rawA != b);
    EXPECT_TRUE(b == constRawB);
    EXPECT_TRUE(none == nullptr);
    EXPECT_TRUE(nullptr == none);
    EXPECT_TRUE(a != nullptr);
    EXPECT_TRUE(nullptr != a);
    EXPECT_FALSE(a == nullptr);
    // Which object lies lower in memory is not fixed, so the test asks only that the order agree
    // with that of the raw pointers.
    EXPECT_EQ(a < b, a.get() < b.get());

    sp<DerivedObject> derived(new DerivedObject(&tracker));
    sp<TrackedObject> base(derived);
    EXPECT_TRUE(base == derived);
    EXPECT_TRUE(derived != a);
}

TEST(WeakPointer, CopyMoveAndClearCountWeakReferences) {
    Tracker tracker;
    sp<TrackedObject> strong(new TrackedObject(&tracker));
    android::RefBase::weakref_type* refs = strong->getWeakRefs();
    // A strong reference also holds a weak one, so the count is 1 before any wp exists; a and b
    // then make it 3.
    EXPECT_EQ(refs->getWeakCount(), 1);

    wp<TrackedObject> a(strong);
    wp<TrackedObject> b(a);
    EXPECT_EQ(refs->getWeakCount(), 3);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(b.unsafe_get(), strong.get());

    wp<TrackedObject> c(std::move(b));
    EXPECT_EQ(b.unsafe_get(), nullptr);
    // Promoting an empty wp gives a null sp.
    EXPECT_EQ(b.promote(), nullptr);
    EXPECT_EQ(refs->getWeakCount(), 3);

    wp<TrackedObject> d;
    EXPECT_EQ(d.promote(), nullptr);
    d = a;
    EXPECT_EQ(refs->getWeakCount(), 4);
    // Assigning an empty wp releases the reference d held, taking the count from 4 back to 3.
    d = wp<TrackedObject>();
    EXPECT_EQ(refs->getWeakCount(), 3);
    EXPECT_TRUE(d != a);

    c.clear();
    EXPECT_EQ(c.unsafe_get(), nullptr);
    // What remains is a's reference and the one that comes with strong.
    EXPECT_EQ(refs->getWeakCount(), 2);
    EXPECT_EQ(a.promote(), strong);
}

TEST(WeakPointer, FromARawPointerPromotesWhileStronglyHeld) {
    Tracker tracker;
    sp<TrackedObject> strong(new TrackedObject(&tracker));
    wp<TrackedObject> weak(strong.get());
    {
        // The inner scope ends this extra strong reference; if it lived on, strong.clear() would
        // not destroy the object.
        sp<TrackedObject> promoted = weak.promote();
        EXPECT_EQ(promoted, strong);
    }
    strong.clear();
    EXPECT_EQ(tracker.destroyed, 1);
    // The weak pointer outlasts the object, and promotion fails because no strong reference is
    // left to join.
    EXPECT_EQ(weak.promote(), nullptr);
}

}  // namespace
