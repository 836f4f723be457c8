// BundledData: the layout of the bundled recordings' folder (defaultDataDir(), or the folder a
// command is given): the examples of the bundled phrase to enroll from, enroll/*.wav, and the
// stream in which it is spoken among other speech and noise, stream.wav, with where it lies in
// stream.json. Only paths are made here; nothing says the files exist.
#ifndef EARSHOT_TOOLS_SUPPORT_BUNDLED_DATA_H
#define EARSHOT_TOOLS_SUPPORT_BUNDLED_DATA_H

#include <string>
#include <vector>

namespace earshot {
namespace tool {

// The enrolment recordings in dataDir, sorted by name; empty when there are none.
std::vector<std::string> bundledEnrollSamples(const std::string& dataDir);

// The stream recording in dataDir.
std::string bundledStream(const std::string& dataDir);

// The description of the stream in dataDir: its phrase and where each occurrence lies.
std::string bundledStreamTruth(const std::string& dataDir);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_BUNDLED_DATA_H
