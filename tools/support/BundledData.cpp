/*
 * Builds the paths of the bundled recordings under a given folder, listing the disk only for the
 * enrolment samples.
 */
#include "tools/support/BundledData.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace earshot {
namespace tool {

namespace {

constexpr char kEnrollFolder[] = "enroll";
constexpr char kRecordingExtension[] = ".wav";
constexpr char kStreamFile[] = "stream.wav";
constexpr char kStreamTruthFile[] = "stream.json";

}  // namespace

std::vector<std::string> bundledEnrollSamples(const std::string& dataDir) {
    std::vector<std::string> samples;
    std::error_code error;
    // With the error argument, a folder that is missing or cannot be opened yields no entries
    // instead of throwing, so the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(dataDir) / kEnrollFolder, error)) {
        // The comparison is case-sensitive: "a.WAV" is left out.
        if (entry.path().extension() == kRecordingExtension) {
            samples.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting makes it repeatable. It compares characters, so
    // "10.wav" comes before "2.wav".
    std::sort(samples.begin(), samples.end());
    return samples;
}

std::string bundledStream(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / kStreamFile).string();
}

std::string bundledStreamTruth(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / kStreamTruthFile).string();
}

}  // namespace tool
}  // namespace earshot
