// NoiseSuppressor: takes steady background noise out of 16 kHz mono samples before features are
// taken, with the speexdsp preprocessor: its spectral noise suppression, and its gain control
// and dereverberation when the settings ask for them (by default they are off).
//
// Samples go in and come out in blocks of kSuppressorBlock; the output lags nothing (the
// suppressor works on each block as it comes). One suppressor is used by one thread at a time.
#ifndef EARSHOT_MODULES_REFERENCE_FEATURES_NOISE_SUPPRESSOR_H
#define EARSHOT_MODULES_REFERENCE_FEATURES_NOISE_SUPPRESSOR_H

#include <cstddef>

struct SpeexPreprocessState_;

namespace earshot {
namespace reference {

constexpr size_t kSuppressorBlock = 160;  // 10 ms.

struct SuppressorSettings {
    // How far noise may be lowered, in dB (speexdsp's own default is -15).
    int maxAttenuationDb = -30;
    bool gainControl = false;
    bool dereverb = false;
};

class NoiseSuppressor {
  public:
    explicit NoiseSuppressor(const SuppressorSettings& settings = SuppressorSettings());
    ~NoiseSuppressor();
    NoiseSuppressor(const NoiseSuppressor&) = delete;
    NoiseSuppressor& operator=(const NoiseSuppressor&) = delete;

    // Suppresses noise in kSuppressorBlock samples in [-1, 1], in place.
    void process(float* block);

  private:
    SpeexPreprocessState_* mState;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_FEATURES_NOISE_SUPPRESSOR_H
