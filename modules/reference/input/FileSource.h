// FileSource: a recording in any format libsndfile reads, at any rate and channel count. It
// waits to be read: it is never live and never drops anything.
#ifndef EARSHOT_MODULES_REFERENCE_INPUT_FILE_SOURCE_H
#define EARSHOT_MODULES_REFERENCE_INPUT_FILE_SOURCE_H

#include <memory>
#include <string>

#include "modules/reference/audio/AudioFile.h"
#include "modules/reference/input/Source.h"

namespace earshot {
namespace reference {

class FileSource : public Source {
  public:
    // Null with *error (the reason, not naming the file) when path cannot be read as audio.
    static std::unique_ptr<FileSource> open(const std::string& path, std::string* error);

    ReadStatus read(size_t maxSamples, std::chrono::milliseconds wait,
                    std::vector<float>* out) override;
    bool live() const override { return false; }

  private:
    explicit FileSource(const std::string& path) : Source(path) {}
    AudioFileReader mReader;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_INPUT_FILE_SOURCE_H
