/*
 * Decodes an audio file into mono float samples at kSampleRate, handed out in whatever amounts the
 * caller asks for. Opening sets up the decoder and, only when the file's rate differs, a rate
 * converter. Each read then pulls blocks through two buffers, mixed-down input and converted
 * output, whose leftovers stay for the next read. The whole-file function drives the same path
 * until a read returns nothing.
 */
#include "AudioFile.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>

namespace earshot {
namespace reference {

namespace {

// Input frames read from the file per step; small enough to keep real-time pacing smooth.
constexpr size_t kReadFrames = 1024;

}  // namespace

struct AudioFileReader::State {
    SNDFILE* file = nullptr;
    SRC_STATE* converter = nullptr;
    int channels = 0;
    // Output rate over input rate: with kSampleRate at 16000, a 48000 Hz file gives 1/3.
    double ratio = 1.0;
    // Set when the file has no more blocks; finished follows once nothing more will reach pending,
    // which may itself still hold samples.
    bool inputDone = false;
    bool finished = false;
    std::vector<float> interleaved;
    std::vector<float> mono;     // Mixed-down input not yet taken by the converter.
    std::vector<float> pending;  // Converted output not yet handed out.

    ~State() {
        if (converter != nullptr) src_delete(converter);
        if (file != nullptr) sf_close(file);
    }

    // Reads and mixes down the next input block; false at the end of the file.
    bool readBlock() {
        interleaved.resize(kReadFrames * static_cast<size_t>(channels));
        sf_count_t got = sf_readf_float(file, interleaved.data(), kReadFrames);
        if (got <= 0) return false;
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c) {
                sum += interleaved[static_cast<size_t>(i * channels + c)];
            }
            // Averaging keeps the level in range: stereo 0.8 and 0.6 give 0.7, not 1.4.
            mono.push_back(sum / static_cast<float>(channels));
        }
        return true;
    }

    // Converts what is buffered into pending; flushes the converter once input has ended.
    void convert() {
        if (converter == nullptr) {
            pending.insert(pending.end(), mono.begin(), mono.end());
            mono.clear();
            if (inputDone) finished = true;
            return;
        }
        // 1024 samples at ratio 1/3 get 341 + 256 = 597 places; the extra 256 leave room for
        // delayed output when mono is empty.
        std::vector<float> out(static_cast<size_t>(static_cast<double>(mono.size()) * ratio) + 256);
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = static_cast<long>(mono.size());
        data.data_out = out.data();
        data.output_frames = static_cast<long>(out.size());
        data.src_ratio = ratio;
        data.end_of_input = inputDone ? 1 : 0;
        if (src_process(converter, &data) != 0) {
            finished = true;
            return;
        }
        // The converter may take less than it was offered; the rest stays in front for the next
        // call.
        mono.erase(mono.begin(), mono.begin() + data.input_frames_used);
        pending.insert(pending.end(), out.begin(), out.begin() + data.output_frames_gen);
        // The converter holds samples back, so flushing repeats until a call yields nothing;
        // stopping sooner would cut off the tail.
        if (inputDone && data.output_frames_gen == 0 && mono.empty()) finished = true;
    }
};

AudioFileReader::AudioFileReader() = default;
AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::open(const std::string& path, std::string* error) {
    auto state = std::make_unique<State>();
    SF_INFO info{};
    state->file = sf_open(path.c_str(), SFM_READ, &info);
    if (state->file == nullptr) {
        *error = "cannot read audio file " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        *error = "audio file " + path + " has no channels or no sample rate";
        return false;
    }
    state->channels = info.channels;
    if (info.samplerate != kSampleRate) {
        int err = 0;
        // One channel, because readBlock mixes down before conversion.
        state->converter = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &err);
        if (state->converter == nullptr) {
            *error = std::string("cannot convert the sample rate: ") + src_strerror(err);
            return false;
        }
        state->ratio = static_cast<double>(kSampleRate) / info.samplerate;
    }
    // Installed only on success: a failed open keeps any earlier state, and ~State releases the
    // partial one.
    mState = std::move(state);
    return true;
}

size_t AudioFileReader::read(size_t maxSamples, std::vector<float>* out) {
    if (!mState) return 0;
    State& s = *mState;
    // After the last block, convert still runs without new input, to flush.
    while (s.pending.size() < maxSamples && !s.finished) {
        if (!s.inputDone && !s.readBlock()) s.inputDone = true;
        s.convert();
    }
    size_t n = std::min(maxSamples, s.pending.size());
    out->insert(out->end(), s.pending.begin(), s.pending.begin() + static_cast<long>(n));
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<long>(n));
    return n;
}

bool readAudioFile(const std::string& path, std::vector<float>* samples, std::string* error) {
    AudioFileReader reader;
    if (!reader.open(path, error)) return false;
    samples->clear();
    while (reader.read(kSampleRate, samples) > 0) {
    }
    return true;
}

}  // namespace reference
}  // namespace earshot
