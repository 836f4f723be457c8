// WebRtcProcessor: webrtc-audio-processing's capture-side processing of 16 kHz mono samples, for
// what the speech recogniser hears: its noise suppression at one of its levels, its high-pass
// filter and its digital gain control, each when the settings ask for it.
//
// Samples go in and come out in blocks of kSuppressorBlock (10 ms, the library's frame). One
// processor is used by one thread at a time.
#ifndef EARSHOT_MODULES_REFERENCE_SPEECH_WEB_RTC_PROCESSOR_H
#define EARSHOT_MODULES_REFERENCE_SPEECH_WEB_RTC_PROCESSOR_H

#include <memory>

#include "modules/reference/features/NoiseSuppressor.h"

namespace webrtc {
class AudioProcessing;
}

namespace earshot {
namespace reference {

struct WebRtcSettings {
    // The noise suppression's level, 0 (low) to 3 (very high); negative for none.
    int noiseLevel = -1;
    bool highPass = false;
    bool gainControl = false;
};

class WebRtcProcessor {
  public:
    explicit WebRtcProcessor(const WebRtcSettings& settings);
    ~WebRtcProcessor();
    WebRtcProcessor(const WebRtcProcessor&) = delete;
    WebRtcProcessor& operator=(const WebRtcProcessor&) = delete;

    // Processes kSuppressorBlock samples in [-1, 1], in place.
    void process(float* block);

  private:
    std::unique_ptr<webrtc::AudioProcessing> mProcessing;
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_SPEECH_WEB_RTC_PROCESSOR_H
