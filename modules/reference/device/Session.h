// Session: a running recognition, of one loaded model, from start_recognition until it
// triggers, is stopped, or the input ends.
//
// It holds one Detector per template heard by its examples, and one PhraseSpotter (one
// recogniser, made by start_recognition before it takes the device lock, or carried on from the
// model's last recognition: SpeechStart) for all the templates heard by their words, each phrase
// with the threshold the recognition configuration asked for it (the template's default when it
// named none), moved by the model's threshold factor, and builds the legacy events the device hands
// to the recognition callback: detections, the ABORT at the end of the input, and answers to
// get_model_state. Made under the device lock by start_recognition; afterwards only the capture
// thread uses it.
#ifndef EARSHOT_MODULES_REFERENCE_DEVICE_SESSION_H
#define EARSHOT_MODULES_REFERENCE_DEVICE_SESSION_H

#include <hardware/sound_trigger.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "modules/reference/detect/Detector.h"
#include "modules/reference/device/LoadedModel.h"
#include "modules/reference/format/EventData.h"

namespace earshot {
namespace reference {

// A legacy event followed by its data, laid out as the recognition callback expects: the data
// lies data_offset bytes after the event's start.
struct PhraseEventBlock {
    struct sound_trigger_phrase_recognition_event event;
    uint8_t data[kEventDataBytes];
};
struct GenericEventBlock {
    struct sound_trigger_generic_recognition_event event;
    uint8_t data[kEventDataBytes];
};

// What the capture thread delivers: the block and the callback it goes to.
struct PendingEvent {
    PhraseEventBlock phrase{};
    GenericEventBlock generic{};
    bool isPhrase = false;
    recognition_callback_t callback = nullptr;
    void* cookie = nullptr;

    struct sound_trigger_recognition_event* event() {
        return isPhrase ? &phrase.event.common : &generic.event.common;
    }
};

// How one phrase of a session stands at the last frame it was given.
struct PhraseState {
    uint32_t id = 0;
    uint32_t confidence = 0;
    uint32_t threshold = 0;
};

// What a recognition hears the model's phrases with words by. The spotter is null when the
// model has none, or none could be made. A carried spotter has heard the input up to where the
// model's last recognition on it stopped; the new one goes on with it when its audio follows on
// from there, and starts it afresh otherwise. lastDetection is that recognition's detection, when
// it ended with one on this input: a spoken phrase overlapping it is the same utterance.
struct SpeechStart {
    std::shared_ptr<PhraseSpotter> spotter;
    bool carried = false;
    std::optional<Detection> lastDetection;
};

class Session {
  public:
    // model must outlive the session; config is read during the call only. suppressNoise says
    // whether the recognition hears its input through the noise suppressor.
    Session(const LoadedModel& model, const struct sound_trigger_recognition_config& config,
            recognition_callback_t callback, void* cookie, bool suppressNoise = true,
            SpeechStart speech = {});

    bool suppressesNoise() const { return mSuppressNoise; }

    // Lowers every phrase's level by factor points (raises it when negative), within 0 to 100,
    // from the next frame on.
    void setThresholdFactor(int32_t factor);

    // Takes the live frame with stream index frameIndex. True, with *out filled, when a phrase
    // (or the generic sound) was recognised.
    bool push(const float* frame, uint64_t frameIndex, PendingEvent* out);

    // Takes count live samples, the first at stream sample firstSample, for the phrases heard
    // by their words. True, with *out filled, when one was recognised.
    bool pushAudio(const float* samples, size_t count, uint64_t firstSample, PendingEvent* out);

    // At the end of the input: true, with *out, when a detection was still being held.
    bool flush(PendingEvent* out);

    // The ABORT event sent when the input ends while the session runs.
    void makeAbort(PendingEvent* out) const;

    // The answer to get_model_state: an event of status RECOGNITION_STATUS_GET_STATE_RESPONSE
    // with every phrase's confidence at the last frame heard (0 for a phrase heard by its words);
    // its data holds the position of that frame's end as both start and end, and the best of the
    // confidences.
    void makeState(PendingEvent* out) const;
    // Each phrase's confidence at the last frame pushed, in the model's order.
    std::vector<PhraseState> phraseStates() const;
    // The ids of the phrases event (one this session made) reports.
    std::vector<uint32_t> reportedPhrases(const PendingEvent& event) const;
    // Where the last detection this session reported lies, in stream frames.
    const Detection& lastReport() const { return mLastReport; }

  private:
    struct Phrase {
        uint32_t id;
        uint32_t modes;
        std::vector<uint32_t> users;
        uint32_t level;      // As asked, before the threshold factor.
        uint32_t threshold;  // The level moved by the threshold factor, within 0 to 100.
        std::unique_ptr<Detector> detector;  // Null for a phrase heard by its words.
    };

    using Hits = std::vector<std::pair<const Phrase*, Detection>>;

    // The phrases whose detector detect(detector, &hit) answers true for, with their hits.
    template <typename Detect>
    Hits collectHits(Detect detect);
    void fillCommon(PendingEvent* out, int32_t status) const;
    // Fills the event's data and, for a key-phrase model, its phrase extras: each phrase of
    // phrases with its confidence.
    void fillMatch(const EventData& data,
                   const std::vector<std::pair<const Phrase*, uint32_t>>& phrases,
                   PendingEvent* out) const;
    bool report(const Hits& hits, PendingEvent* out);
    // The spotter's hits at or above their phrases' thresholds, but for those of the utterance
    // the last recognition detected.
    Hits spokenHits(const std::vector<SpeechHit>& heard) const;
    // Before the first samples a carried spotter hears: starts it afresh unless they follow on
    // from what it heard.
    void checkCarriedSpotter(uint64_t firstSample);

    bool mIsPhrase;
    sound_model_handle_t mHandle;
    int32_t mCaptureSession;
    std::vector<Phrase> mPhrases;
    std::shared_ptr<PhraseSpotter> mSpotter;  // Null when no phrase is heard by its words.
    bool mSpotterCarried;                     // Until the first samples are given to it.
    std::optional<Detection> mLastDetection;
    Detection mLastReport;
    recognition_callback_t mCallback;
    void* mCookie;
    bool mSuppressNoise;
    int32_t mThresholdFactor = 0;
    uint64_t mFramesHeard = 0;  // Stream index of the last frame pushed, plus one.
};

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_MODULES_REFERENCE_DEVICE_SESSION_H
