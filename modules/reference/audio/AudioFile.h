// AudioFile: reads a sound file of any sample rate and channel count as 16 kHz mono float
// samples in [-1, 1], block by block, so a long recording is never held whole.
//
// Channels are averaged; the rate is converted with a band-limited sinc converter. One reader
// is used by one thread at a time; it owns the open file and closes it when destroyed.
#ifndef EARSHOT_MODULES_REFERENCE_AUDIO_AUDIO_FILE_H
#define EARSHOT_MODULES_REFERENCE_AUDIO_AUDIO_FILE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

class AudioFileReader {
  public:
    AudioFileReader();
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Opens path; false with the reason in *error (not naming the path) when it cannot be read
    // as audio.
    bool open(const std::string& path, std::string* error);

    // Appends up to maxSamples converted samples to *out; returns how many were appended. 0
    // means the end of the file (or a read error, which ends the stream the same way).
    size_t read(size_t maxSamples, std::vector<float>* out);

  private:
    struct State;
    std::unique_ptr<State> mState;
};

// Reads the whole of path into *samples (16 kHz mono). False with *error when unreadable.
bool readAudioFile(const std::string& path, std::vector<float>* samples, std::string* error);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_AUDIO_AUDIO_FILE_H
