/*
 * Wraps one speexdsp preprocessor state, which the constructor creates and sets up and the
 * destructor frees. process() converts a block of floats to 16-bit samples, runs the preprocessor
 * over them in place and converts the result back. The state carries over from block to block, so
 * blocks must come in stream order.
 */
#include "modules/reference/features/NoiseSuppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

namespace {

constexpr float kFullScale = 32767.0f;

}  // namespace

NoiseSuppressor::NoiseSuppressor(const SuppressorSettings& settings)
    : mState(speex_preprocess_state_init(static_cast<int>(kSuppressorBlock), kSampleRate)) {
    int on = 1, attenuation = settings.maxAttenuationDb;
    int agc = settings.gainControl ? 1 : 0, dereverb = settings.dereverb ? 1 : 0;
    speex_preprocess_ctl(mState, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(mState, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &attenuation);
    speex_preprocess_ctl(mState, SPEEX_PREPROCESS_SET_AGC, &agc);
    speex_preprocess_ctl(mState, SPEEX_PREPROCESS_SET_DEREVERB, &dereverb);
}

NoiseSuppressor::~NoiseSuppressor() { speex_preprocess_state_destroy(mState); }

void NoiseSuppressor::process(float* block) {
    spx_int16_t pcm[kSuppressorBlock];
    for (size_t i = 0; i < kSuppressorBlock; ++i) {
        // Clamping comes before the conversion because a value such as 1.2 would scale to 39320,
        // more than 16 bits hold.
        float v = std::clamp(block[i], -1.0f, 1.0f) * kFullScale;
        pcm[i] = static_cast<spx_int16_t>(std::lround(v));
    }
    speex_preprocess_run(mState, pcm);
    for (size_t i = 0; i < kSuppressorBlock; ++i)
        block[i] = static_cast<float>(pcm[i]) / kFullScale;
}

}  // namespace reference
}  // namespace earshot
