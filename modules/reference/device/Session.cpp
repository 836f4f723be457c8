/*
 * Turns one recognition's audio into events for its callback. Raw samples reach the word
 * recogniser through pushAudio, and feature frames reach each phrase's template detector through
 * push. Both routes collect hits against the phrases' current thresholds and end in report, which
 * merges them into a single event. flush drains both at the end of the input. A session takes its
 * phrases, levels and any carried recogniser from the model and configuration when it is
 * constructed; after that, setThresholdFactor moves the thresholds.
 */
#include "modules/reference/device/Session.h"

#define LOG_TAG "earshot-reference"

#include <log/log.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {

namespace {

// The product is taken in 64 bits and then cut to the 32 bits an event carries.
uint32_t toMs(uint64_t frame) { return static_cast<uint32_t>(frame * kFrameMs); }

// The configuration's request for a phrase, or null when it names none.
const struct sound_trigger_phrase_recognition_extra* findExtra(
    const struct sound_trigger_recognition_config& config, uint32_t id) {
    // The count comes from the caller, so it is capped at the array's size before it is used as a
    // bound. If an id appears twice, the first entry wins.
    uint32_t n = std::min<uint32_t>(config.num_phrases, SOUND_TRIGGER_MAX_PHRASES);
    for (uint32_t i = 0; i < n; ++i) {
        if (config.phrases[i].id == id) return &config.phrases[i];
    }
    return nullptr;
}

// True when the hit begins before the detection ends: one utterance may be reported before it
// ends (by part of it), and the next cannot begin before the last has ended.
bool overlaps(const Detection& detection, const SpeechHit& hit) {
    // Touching ends do not overlap: after a detection over frames 100 to 150, a hit from 140 is
    // the same speech, but one from 150 is new.
    return hit.startFrame < detection.endFrame && hit.endFrame > detection.startFrame;
}

// True when most of the hit lies within the match: both place the same utterance.
bool sameUtterance(const Detection& detection, const SpeechHit& hit) {
    const uint64_t from = std::max(detection.startFrame, hit.startFrame);
    const uint64_t to = std::min(detection.endFrame, hit.endFrame);
    // A hit without length has no part to measure, so it counts when its one point lies within the
    // match, both ends included.
    if (hit.endFrame <= hit.startFrame) {
        return hit.startFrame >= detection.startFrame && hit.startFrame <= detection.endFrame;
    }
    // Testing to > from first keeps the unsigned subtraction from wrapping when the spans are
    // apart. Exactly half is not enough: against a match over 100 to 160, a hit over 140 to 170
    // shares 20 of its 30 frames and passes, while one over 140 to 180 shares 20 of 40 and fails.
    return to > from && 2 * (to - from) > hit.endFrame - hit.startFrame;
}

}  // namespace

Session::Session(const LoadedModel& model, const struct sound_trigger_recognition_config& config,
                 recognition_callback_t callback, void* cookie, bool suppressNoise,
                 SpeechStart speech)
    : mIsPhrase(model.isPhrase),
      mHandle(model.handle),
      mCaptureSession(config.capture_handle),
      mSpotter(std::move(speech.spotter)),
      mSpotterCarried(speech.carried),
      mLastDetection(speech.lastDetection),
      mCallback(callback),
      mCookie(cookie),
      mSuppressNoise(suppressNoise) {
    // Templates, prepared forms and, for a phrase model, phrases run in parallel, so one index
    // serves them all. mPhrases keeps that order, which spokenHits relies on when it looks a
    // phrase up by the recogniser's index.
    for (size_t i = 0; i < model.model.templates.size(); ++i) {
        const PhraseTemplate& t = model.model.templates[i];
        Phrase phrase;
        phrase.id = t.phraseId;
        phrase.modes = t.recognitionModes;
        if (mIsPhrase) {
            phrase.modes = model.phrases[i].recognitionModes;
            phrase.users = model.phrases[i].users;
        }
        uint32_t threshold = t.defaultConfidence;
        if (const auto* extra = findExtra(config, phrase.id)) {
            threshold = std::min(extra->confidence_level, kMaxConfidence);
            // Zero modes in the request mean no choice was made, so the model's own modes stay.
            if (extra->recognition_modes != 0) phrase.modes = extra->recognition_modes;
        }
        phrase.level = threshold;
        phrase.threshold = threshold;
        // A template without a prepared form gets no detector; the code below must expect a null
        // one.
        if (model.prepared[i]) {
            phrase.detector = std::make_unique<Detector>(model.prepared[i], threshold);
        }
        mPhrases.push_back(std::move(phrase));
    }
    // Must follow the loop, as it walks mPhrases and their detectors.
    setThresholdFactor(model.thresholdFactor);
}

void Session::setThresholdFactor(int32_t factor) {
    // The detectors start at the levels as asked, which factor 0 leaves as they are.
    if (factor == mThresholdFactor) return;
    mThresholdFactor = factor;
    for (Phrase& phrase : mPhrases) {
        // Worked from the level as asked, not from the current threshold, so successive changes do
        // not add up: level 40 with factor 10 gives 30, and factor -5 after that gives 45. Signed
        // 64-bit arithmetic lets the result go below zero before it is clamped.
        const int64_t moved = int64_t{phrase.level} - factor;
        phrase.threshold = static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, kMaxConfidence));
        if (phrase.detector) phrase.detector->setThreshold(phrase.threshold);
    }
}

void Session::fillCommon(PendingEvent* out, int32_t status) const {
    out->isPhrase = mIsPhrase;
    out->callback = mCallback;
    out->cookie = mCookie;
    struct sound_trigger_recognition_event* e = out->event();
    e->status = status;
    e->type = mIsPhrase ? SOUND_MODEL_TYPE_KEYPHRASE : SOUND_MODEL_TYPE_GENERIC;
    e->model = mHandle;
    e->capture_available = false;
    e->capture_session = mCaptureSession;
    e->audio_config.sample_rate = kSampleRate;
    e->audio_config.channel_mask = AUDIO_CHANNEL_IN_MONO;
    e->audio_config.format = AUDIO_FORMAT_PCM_16_BIT;
    // No data until fillMatch says otherwise, so fillCommon has to run before it.
    e->data_size = 0;
    e->data_offset = static_cast<uint32_t>(mIsPhrase ? offsetof(PhraseEventBlock, data)
                                                     : offsetof(GenericEventBlock, data));
}

// Runs detect on every phrase's detector without stopping at the first hit, so that each one sees
// every frame and one event can name several phrases. The hits point into mPhrases, which must not
// change while they are in use.
template <typename Detect>
Session::Hits Session::collectHits(Detect detect) {
    Hits hits;
    for (const Phrase& phrase : mPhrases) {
        Detection hit;
        if (phrase.detector && detect(phrase.detector.get(), &hit)) {
            hits.emplace_back(&phrase, hit);
        }
    }
    return hits;
}

Session::Hits Session::spokenHits(const std::vector<SpeechHit>& heard) const {
    Hits hits;
    for (const SpeechHit& h : heard) {
        const Phrase& phrase = mPhrases[h.index];
        // The level is applied here to what the recogniser returns, so a changed threshold factor
        // takes effect without the recogniser being told. A confidence equal to the threshold
        // passes.
        if (h.confidence < phrase.threshold) continue;
        // Drops what the model's previous recognition already reported, since a carried recogniser
        // may still hold that utterance.
        if (mLastDetection && overlaps(*mLastDetection, h)) continue;
        Detection hit{h.confidence, h.startFrame, h.endFrame};
        // The search places a phrase less closely than its recordings do: where they are
        // matching the same utterance, the match tells where it lies.
        const Detection* matching = phrase.detector ? phrase.detector->candidate() : nullptr;
        if (matching != nullptr && sameUtterance(*matching, h)) {
            hit.startFrame = matching->startFrame;
            hit.endFrame = matching->endFrame;
        }
        hits.emplace_back(&phrase, hit);
    }
    return hits;
}

bool Session::pushAudio(const float* samples, size_t count, uint64_t firstSample,
                        PendingEvent* out) {
    if (!mSpotter) return false;
    // Has to come before the push, while the recogniser still stands at the sample where the last
    // recognition left it.
    checkCarriedSpotter(firstSample);
    std::vector<SpeechHit> heard;
    mSpotter->push(samples, count, firstSample, &heard);
    return !heard.empty() && report(spokenHits(heard), out);
}

void Session::checkCarriedSpotter(uint64_t firstSample) {
    if (!mSpotterCarried) return;
    // Cleared before the comparison, so only the first block is checked. With the recogniser
    // expecting sample 32000, a block starting there goes on unbroken, and one starting at 32160
    // makes it start afresh.
    mSpotterCarried = false;
    if (firstSample == mSpotter->nextSample()) return;
    // Audio was lost since the last recognition stopped: what the recogniser heard before it
    // would be heard as if it ran on into this.
    std::string error;
    if (!mSpotter->restart(&error)) {
        ALOGE("model %d: cannot listen for its words: %s", mHandle, error.c_str());
    }
}

bool Session::push(const float* frame, uint64_t frameIndex, PendingEvent* out) {
    // Kept as a count, not an index, so that zero can mean no frame was heard yet; makeState
    // depends on this.
    mFramesHeard = frameIndex + 1;
    return report(collectHits([&](Detector* detector, Detection* hit) {
                      return detector->push(frame, frameIndex, hit);
                  }),
                  out);
}

// Gathers what the detectors and the recogniser still held back before reporting, so that both
// share one event.
bool Session::flush(PendingEvent* out) {
    Hits hits =
        collectHits([](Detector* detector, Detection* hit) { return detector->flush(hit); });
    if (mSpotter) {
        std::vector<SpeechHit> heard;
        mSpotter->flush(&heard);
        for (const auto& hit : spokenHits(heard)) hits.push_back(hit);
    }
    return report(hits, out);
}

bool Session::report(const Hits& hits, PendingEvent* out) {
    if (hits.empty()) return false;
    Detection best = hits[0].second;
    for (const auto& hit : hits) {
        // On equal confidence the earlier hit stays. The winner alone gives the event its times
        // and overall confidence, while each phrase keeps its own confidence in the list.
        if (hit.second.confidence > best.confidence) best = hit.second;
    }

    mLastReport = best;
    fillCommon(out, RECOGNITION_STATUS_SUCCESS);
    EventData data;
    data.startMs = toMs(best.startFrame);
    // A frame's number gives where its window begins, so the window's length is added to reach the
    // end of the last one.
    data.endMs = toMs(best.endFrame) + kWindowMs;
    data.confidence = best.confidence;
    std::vector<std::pair<const Phrase*, uint32_t>> phrases;
    for (const auto& hit : hits) phrases.emplace_back(hit.first, hit.second.confidence);
    fillMatch(data, phrases, out);
    return true;
}

void Session::fillMatch(const EventData& data,
                        const std::vector<std::pair<const Phrase*, uint32_t>>& phrases,
                        PendingEvent* out) const {
    auto bytes = encodeEventData(data);
    uint8_t* target = mIsPhrase ? out->phrase.data : out->generic.data;
    std::copy(bytes.begin(), bytes.end(), target);
    out->event()->data_size = kEventDataBytes;
    if (!mIsPhrase) return;

    struct sound_trigger_phrase_recognition_event& e = out->phrase.event;
    e.num_phrases = static_cast<uint32_t>(phrases.size());
    for (size_t i = 0; i < phrases.size(); ++i) {
        const Phrase& phrase = *phrases[i].first;
        struct sound_trigger_phrase_recognition_extra& extra = e.phrase_extras[i];
        extra.id = phrase.id;
        extra.recognition_modes = phrase.modes;
        extra.confidence_level = phrases[i].second;
        // The device does not tell users apart: each enrolled user gets the phrase's level.
        extra.num_levels = static_cast<uint32_t>(phrase.users.size());
        for (size_t u = 0; u < phrase.users.size(); ++u) {
            extra.levels[u].user_id = phrase.users[u];
            extra.levels[u].level = phrases[i].second;
        }
    }
}

// Carries the common fields only, with a data size of zero.
void Session::makeAbort(PendingEvent* out) const { fillCommon(out, RECOGNITION_STATUS_ABORT); }

void Session::makeState(PendingEvent* out) const {
    fillCommon(out, RECOGNITION_STATUS_GET_STATE_RESPONSE);
    EventData data;
    // The position is the end of the last frame heard: after frame 0 alone it is kWindowMs, and
    // before any frame it is 0. Start and end are equal because a state is a moment, not an
    // utterance.
    data.startMs = mFramesHeard == 0 ? 0 : toMs(mFramesHeard - 1) + kWindowMs;
    data.endMs = data.startMs;
    std::vector<std::pair<const Phrase*, uint32_t>> phrases;
    for (const Phrase& phrase : mPhrases) {
        // A phrase heard by its words alone has no detector and is listed with confidence 0, so
        // the answer still names every phrase.
        const uint32_t confidence = phrase.detector ? phrase.detector->confidence() : 0;
        data.confidence = std::max(data.confidence, confidence);
        phrases.emplace_back(&phrase, confidence);
    }
    fillMatch(data, phrases, out);
}

std::vector<PhraseState> Session::phraseStates() const {
    std::vector<PhraseState> states;
    for (const Phrase& phrase : mPhrases) {
        const uint32_t confidence = phrase.detector ? phrase.detector->confidence() : 0;
        // Gives the threshold in force, moved by the factor, rather than the level the
        // configuration asked for.
        states.push_back({phrase.id, confidence, phrase.threshold});
    }
    return states;
}

std::vector<uint32_t> Session::reportedPhrases(const PendingEvent& event) const {
    std::vector<uint32_t> ids;
    if (!mIsPhrase) {
        // A generic event names no phrase: it is the model's sound, its first template.
        if (!mPhrases.empty()) ids.push_back(mPhrases.front().id);
        return ids;
    }
    const uint32_t count =
        std::min<uint32_t>(event.phrase.event.num_phrases, SOUND_TRIGGER_MAX_PHRASES);
    for (uint32_t i = 0; i < count; ++i) ids.push_back(event.phrase.event.phrase_extras[i].id);
    return ids;
}

}  // namespace reference
}  // namespace earshot
