/*
 * Judges one phrase's recordings in two steps that write to the same ExampleReport. checkSpeech
 * measures each recording's sound against its noise and needs no template, so it can run before
 * enrolment. checkConsistency takes the enrolled template, scores each recording against the
 * others, and refuses an odd one out or a mismatched pair.
 */
#include "tools/support/ExampleChecks.h"

#include <algorithm>
#include <cmath>

#include "modules/reference/detect/ExampleQuality.h"

namespace earshot {
namespace tool {

namespace {

std::string decibels(float db) { return std::to_string(std::lround(db)) + " dB"; }

// Takes a copy, so the caller's order survives the sort. An even count yields the upper middle
// value, 75 for 72 and 75; the list must not be empty.
uint32_t median(std::vector<uint32_t> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "68 to 78", or "68" when they are all one.
std::string range(const std::vector<uint32_t>& values) {
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    if (*low == *high) return std::to_string(*low);
    return std::to_string(*low) + " to " + std::to_string(*high);
}

// The index of the recording unlike the others, or -1 when there is none. With two, neither can
// be told from the other; checkConsistency names both.
int unlikeExample(const std::vector<uint32_t>& confidences) {
    for (size_t i = 0; i < confidences.size() && confidences.size() > 2; ++i) {
        std::vector<uint32_t> others = confidences;
        others.erase(others.begin() + static_cast<long>(i));
        const uint32_t usual = median(others);
        // For 40, 72 and 75, the first is tested against a median of 75: 40 + 20 is below 75, so
        // it is unlike the others if 40 is also under the default. Adding the gap on the left
        // avoids the unsigned wrap that subtracting it from a median under 20 would cause.
        if (confidences[i] + kUnlikeGap < usual && confidences[i] < reference::kDefaultConfidence) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

bool checkSpeech(const std::vector<std::string>& names,
                 const std::vector<std::vector<float>>& recordings, ExampleReport* report,
                 std::string* error) {
    for (size_t i = 0; i < recordings.size(); ++i) {
        const reference::SoundAboveNoise levels = reference::measureSoundAboveNoise(recordings[i]);
        const float margin = levels.marginDb();
        if (margin < kSpeechMarginDb) {
            *error = names[i] + ": no speech found";
            return false;
        }
        // A margin of exactly 10 dB already counts as speech, and one from there up to but not
        // including 25 dB is accepted with a warning.
        if (margin < kQuietMarginDb) {
            report->warnings.push_back(names[i] + ": its speech stands " + decibels(margin) +
                                       " above its noise, less than " + decibels(kQuietMarginDb) +
                                       ": the model may detect it poorly; record in a quieter "
                                       "place or closer to the microphone");
        }
    }
    return true;
}

bool checkConsistency(const std::vector<std::string>& names,
                      const reference::PhraseTemplate& phrase, ExampleReport* report,
                      std::string* error) {
    const std::vector<uint32_t> confidences = reference::leaveOneOutConfidences(phrase);
    if (confidences.size() != names.size()) return true;  // One recording: nothing to compare.
    if (int odd = unlikeExample(confidences); odd >= 0) {
        std::vector<uint32_t> others = confidences;
        // The odd recording's own score is dropped so that the range in the message covers only
        // the others.
        others.erase(others.begin() + odd);
        *error = names[static_cast<size_t>(odd)] +
                 ": unlike the other recordings: they detect it at confidence " +
                 std::to_string(confidences[static_cast<size_t>(odd)]) +
                 ", while they detect each other at " + range(others);
        return false;
    }
    // Both must fall short: 25 and 28 are refused, while 25 and 35 pass because the better one
    // reaches 30.
    if (confidences.size() == 2 && std::max(confidences[0], confidences[1]) < kPairFloor) {
        *error = names[0] + " and " + names[1] + " do not match each other: confidence " +
                 range(confidences) + " against each other";
        return false;
    }
    std::string line = "consistency (each recording's confidence against the others):";
    for (size_t i = 0; i < names.size(); ++i) {
        line += (i == 0 ? " " : ", ") + names[i] + " " + std::to_string(confidences[i]);
    }
    report->consistency = line;
    return true;
}

}  // namespace tool
}  // namespace earshot
