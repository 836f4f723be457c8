/*
 * Streams a sound file as converted samples: libsndfile decodes interleaved float blocks,
 * PcmConverter turns them into output samples collected in pending, and read() hands these out
 * from the front. open() must succeed before read() yields anything. State owns the file handle,
 * so dropping a State closes its file.
 */
#include "modules/reference/audio/AudioFile.h"

#include <sndfile.h>

#include <algorithm>

#include "modules/reference/audio/PcmConverter.h"

namespace earshot {
namespace reference {

namespace {

// Input frames read from the file per step; small enough to keep real-time pacing smooth.
constexpr size_t kReadFrames = 1024;

}  // namespace

struct AudioFileReader::State {
    SNDFILE* file = nullptr;
    int channels = 0;
    bool finished = false;
    PcmConverter converter;
    std::vector<float> interleaved;
    std::vector<float> pending;  // Converted output not yet handed out.

    ~State() {
        if (file != nullptr) sf_close(file);
    }

    // Reads and converts the next input block; at the end of the file, flushes the converter.
    void readBlock() {
        // The buffer is sized in samples but the read counts frames: 1024 stereo frames need 2048
        // floats.
        interleaved.resize(kReadFrames * static_cast<size_t>(channels));
        sf_count_t got = sf_readf_float(file, interleaved.data(), kReadFrames);
        if (got <= 0) {
            converter.finish(&pending);
            // Once this is set, read() asks for no more blocks, so the converter is finished only
            // once.
            finished = true;
            return;
        }
        converter.pushFrames(interleaved.data(), static_cast<size_t>(got), &pending);
    }
};

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::open(const std::string& path, std::string* error) {
    auto state = std::make_unique<State>();
    SF_INFO info{};
    state->file = sf_open(path.c_str(), SFM_READ, &info);
    if (state->file == nullptr) {
        *error = std::string("not audio that can be read (") + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        *error = "it has no channels or no sample rate";
        return false;
    }
    state->channels = info.channels;
    // The encoding describes the floats that libsndfile delivers, not how the file stores its
    // samples.
    PcmFormat format{SampleEncoding::kF32le, info.samplerate, info.channels};
    if (!state->converter.open(format, error)) return false;
    // Stored only after every check has passed, so a failed open leaves the reader as it was.
    mState = std::move(state);
    return true;
}

size_t AudioFileReader::read(size_t maxSamples, std::vector<float>* out) {
    if (!mState) return 0;
    // One block may yield less than was asked for: 1024 frames at 48 kHz become about 341 samples,
    // so a request for 16000 takes about 47 blocks.
    State& s = *mState;
    while (s.pending.size() < maxSamples && !s.finished) s.readBlock();
    size_t n = std::min(maxSamples, s.pending.size());
    out->insert(out->end(), s.pending.begin(), s.pending.begin() + static_cast<long>(n));
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<long>(n));
    return n;
}

bool readAudioFile(const std::string& path, std::vector<float>* samples, std::string* error) {
    AudioFileReader reader;
    std::string reason;
    if (!reader.open(path, &reason)) {
        *error = "cannot read audio file " + path + ": " + reason;
        return false;
    }
    samples->clear();
    while (reader.read(kSampleRate, samples) > 0) {
    }
    return true;
}

}  // namespace reference
}  // namespace earshot
