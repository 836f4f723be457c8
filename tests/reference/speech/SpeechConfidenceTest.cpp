#include "modules/reference/speech/SpeechConfidence.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/reference/format/ModelFormat.h"

namespace earshot {
namespace reference {
namespace {

// The scale per phone: 0 at -300 and below, the default level at -65 (where the tuning voices'
// ordinary speech gave each phrase at most 0.34 false accepts an hour), 100 at +60 and above,
// the same for a phrase of any length.
TEST(SpeechConfidenceTest, ScoresPerPhoneOnOneScale) {
    struct Case {
        int32_t perPhone;
        uint32_t confidence;
    };
    const Case cases[] = {
        {-1000, 0}, {-300, 0},  {-65, kDefaultConfidence}, {-70, 54}, {-80, 51},
        {60, 100},  {500, 100},
    };
    for (size_t phones : {1u, 7u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.perPhone) + " a phone, " + std::to_string(phones));
            EXPECT_EQ(speechConfidence(c.perPhone * static_cast<int32_t>(phones), phones),
                      c.confidence);
        }
    }
    EXPECT_EQ(speechConfidence(-65, 0), kDefaultConfidence);  // No phones counts as one.
}

// The verifier's score is already a phone's: 0 at -300 and below, the default at -120, 100 at +60.
TEST(SpeechConfidenceTest, ScoresTheVerifiersScoreOnItsOwnScale) {
    const std::pair<float, uint32_t> cases[] = {
        {-1000.0f, 0}, {-300.0f, 0}, {-210.0f, 28}, {-120.0f, kDefaultConfidence},
        {-30.0f, 78},  {60.0f, 100}, {500.0f, 100},
    };
    for (const auto& [perPhone, confidence] : cases) {
        EXPECT_EQ(verifiedSpeechConfidence(perPhone), confidence) << perPhone;
    }
}

TEST(SpeechConfidenceTest, TheSearchReportsFromConfidenceZero) {
    for (size_t phones : {1u, 7u, 12u}) {
        EXPECT_EQ(lowestSpeechScore(phones), -300 * static_cast<int32_t>(phones));
        EXPECT_EQ(speechConfidence(lowestSpeechScore(phones), phones), 0u);
    }
}

}  // namespace
}  // namespace reference
}  // namespace earshot
