// PcmConverter: turns audio of any PcmFormat into the reference device's samples, 16 kHz mono
// float in [-1, 1], as it arrives.
//
// Channels are averaged; the rate is converted with a band-limited sinc converter
// (libsamplerate). Bytes may be pushed in pieces of any size: a frame cut between two pushes is
// kept until its rest comes. Output follows input with the converter's small delay; finish()
// hands out what is still held at the end of the input. One converter is used by one thread at
// a time.
#ifndef EARSHOT_MODULES_REFERENCE_AUDIO_PCM_CONVERTER_H
#define EARSHOT_MODULES_REFERENCE_AUDIO_PCM_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/reference/audio/PcmFormat.h"

namespace earshot {
namespace reference {

class PcmConverter {
  public:
    PcmConverter();
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // Prepares for audio in format; false with *error when the format cannot be converted.
    // Must succeed before anything is pushed.
    bool open(const PcmFormat& format, std::string* error);

    // Appends the samples that size bytes of raw PCM complete to *out.
    void pushBytes(const uint8_t* bytes, size_t size, std::vector<float>* out);
    // The same for frames already decoded to interleaved floats (channels a frame).
    void pushFrames(const float* interleaved, size_t frames, std::vector<float>* out);
    // Appends what the rate converter still holds; after it, nothing more may be pushed. An
    // incomplete frame left over is dropped.
    void finish(std::vector<float>* out);

    const PcmFormat& format() const { return mFormat; }

  private:
    void resample(bool end, std::vector<float>* out);

    struct Resampler;
    PcmFormat mFormat;
    std::unique_ptr<Resampler> mResampler;  // Null at the native rate.
    std::vector<uint8_t> mPartial;          // The start of a frame whose rest has not come.
    std::vector<float> mDecoded;
    std::vector<float> mMono;  // Input not yet taken by the rate converter.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_AUDIO_PCM_CONVERTER_H
