/*
 * Configures one WebRTC audio processing instance from the settings at construction, then passes
 * each block through it in place. Stages not asked for are left as the library creates them,
 * except the high-pass filter, which is set either way.
 */
#include "modules/reference/speech/WebRtcProcessor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

namespace {

// Indexed by WebRtcSettings::noiseLevel, so the order matters.
constexpr webrtc::NoiseSuppression::Level kLevels[] = {
    webrtc::NoiseSuppression::kLow, webrtc::NoiseSuppression::kModerate,
    webrtc::NoiseSuppression::kHigh, webrtc::NoiseSuppression::kVeryHigh};

}  // namespace

WebRtcProcessor::WebRtcProcessor(const WebRtcSettings& settings)
    : mProcessing(webrtc::AudioProcessing::Create()) {
    mProcessing->high_pass_filter()->Enable(settings.highPass);
    if (settings.noiseLevel >= 0) {
        // Levels above 3 are held to the last entry: 7 becomes 3, kVeryHigh.
        const int level = std::min(settings.noiseLevel, 3);
        mProcessing->noise_suppression()->set_level(kLevels[level]);
        mProcessing->noise_suppression()->Enable(true);
    }
    if (settings.gainControl) {
        mProcessing->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
        mProcessing->gain_control()->Enable(true);
    }
}

// Defined here because the header only forward-declares AudioProcessing, and unique_ptr needs the
// complete type to delete it.
WebRtcProcessor::~WebRtcProcessor() = default;

void WebRtcProcessor::process(float* block) {
    const webrtc::StreamConfig config(kSampleRate, 1);
    float* channels[] = {block};
    mProcessing->ProcessStream(channels, config, config, channels);
}

}  // namespace reference
}  // namespace earshot
