/*
 * Checks the two decisions about a match from recordings in one table: whether it stands with the
 * speech support it has, and whether it awaits speech.
 */
#include "modules/reference/speech/RouteFusion.h"

#include <gtest/gtest.h>

#include <string>

namespace earshot {
namespace reference {
namespace {

TEST(RouteFusionTest, ARecordingsMatchStandsAloneOnlyWellAboveItsThreshold) {
    constexpr uint32_t kLevel = 55;
    struct Case {
        uint32_t confidence;
        uint32_t support;
        bool stands;
        bool awaits;
    };
    // Each pair of rows straddles a limit. At threshold 55, a confidence of 54 fails even with
    // support 100. The fourth row both stands and awaits, because the second decision takes no
    // support into account.
    const Case cases[] = {
        {kLevel - 1, 100, false, false},  // Below the threshold nothing helps.
        {kLevel, 0, false, true},
        {kLevel, kSpeechSupport - 1, false, true},
        {kLevel, kSpeechSupport, true, true},
        {kLevel + kRecordingsAloneMargin - 1, 0, false, true},
        {kLevel + kRecordingsAloneMargin, 0, true, false},
        {100, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("confidence " + std::to_string(c.confidence) + ", speech " +
                     std::to_string(c.support));
        EXPECT_EQ(recordingsMatchStands(c.confidence, kLevel, c.support), c.stands);
        EXPECT_EQ(recordingsMatchAwaitsSpeech(c.confidence, kLevel), c.awaits);
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
