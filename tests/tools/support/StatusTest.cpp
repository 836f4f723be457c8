// The tool's text for the statuses the service object and the device return.
#include "tools/support/Status.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

using earshot::tool::describeDeviceStatus;
using earshot::tool::describeStatus;

// Zero and negated error numbers get a name, some in the tool's own words and -5 in the system's.
// A positive value is not a negated error number, so 5 is unknown although -5 is named, and so is
// -4000, which matches no error.
TEST(DescribeStatus, NamesErrorNumbersAndShowsAnyOtherValueAsItIs) {
    struct Case {
        int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 (success)"},
        {-19, "-19 (no device bound)"},
        {-22, "-22 (invalid request)"},
        {-38, "-38 (not supported)"},
        {-5, "-5 (Input/output error)"},
        // No negation exists for INT32_MIN.
        {INT32_MIN, "unknown error -2147483648"},
        {INT32_MIN + 1, "unknown error -2147483647"},
        {5, "unknown error 5"},
        {INT32_MAX, "unknown error 2147483647"},
        {-4000, "unknown error -4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(describeStatus(c.status), c.text);
    }
}

// Unlike describeStatus(), zero and positive values print as bare numbers here, and -22 reads
// "Invalid argument" rather than "invalid request".
TEST(DescribeDeviceStatus, NamesErrorNumbersByStrerrorAndShowsAnyOtherValueAsItIs) {
    struct Case {
        int32_t status;
        const char* text;
    };
    // INT32_MIN is here because negating it to get an error number would overflow.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-22, "-22 (Invalid argument)"},
        {-19, "-19 (No such device)"},
        {INT32_MIN, "unknown error -2147483648"},
        {-4000, "unknown error -4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(describeDeviceStatus(c.status), c.text);
    }
}

}  // namespace
