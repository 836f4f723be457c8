/*
 * Fills a 16-byte buffer with a marker, runs boundedCopy on it and checks that the full source
 * length is returned, that at most dstSize - 1 characters and a terminator are written, and that
 * the bytes after them keep the marker.
 */
#include "BoundedCopy.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

using ::android::hardware::soundtrigger::V2_0::implementation::boundedCopy;

constexpr char kUntouched = '\x7e';

struct BoundedCopyCase {
    const char* src;
    size_t dstSize;
    const char* expected;  // null: nothing may be written
};

class BoundedCopyTest : public ::testing::TestWithParam<BoundedCopyCase> {};

TEST_P(BoundedCopyTest, CopiesUpToTheBoundAndTerminatesWithoutTouchingTheRest) {
    const BoundedCopyCase& c = GetParam();
    char dst[16];
    memset(dst, kUntouched, sizeof(dst));

    const size_t result = boundedCopy(dst, c.src, c.dstSize);

    EXPECT_EQ(result, strlen(c.src));
    // With dstSize 0 this stays 0, so all 16 bytes must still hold the marker; "abcdef" with
    // dstSize 6 expects "abcde", so written is 6 and bytes 6 to 15 are checked.
    size_t written = 0;
    if (c.expected != nullptr) {
        EXPECT_STREQ(dst, c.expected);
        written = strlen(c.expected) + 1;
    }
    for (size_t i = written; i < sizeof(dst); ++i) {
        EXPECT_EQ(dst[i], kUntouched) << "byte " << i << " after the terminator was written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, BoundedCopyTest,
    ::testing::Values(BoundedCopyCase{"abc", 0, nullptr}, BoundedCopyCase{"abc", 1, ""},
                      BoundedCopyCase{"", 6, ""}, BoundedCopyCase{"abcd", 6, "abcd"},
                      BoundedCopyCase{"abcde", 6, "abcde"}, BoundedCopyCase{"abcdef", 6, "abcde"},
                      BoundedCopyCase{"abcdefghijkl", 6, "abcde"},
                      BoundedCopyCase{"ab\0cd", 6, "ab"}));

}  // namespace
