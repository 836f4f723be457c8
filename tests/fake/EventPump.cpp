#include "EventPump.h"

#include <random>

#include "LegacyEvent.h"

namespace earshot {
namespace fake {

namespace {

const std::vector<uint8_t> kEventData = {0x5a, 0xa5, 0x01, 0x02, 0x03};

sound_trigger_model_event modelEventFields() {
    sound_trigger_model_event fields{};
    fields.status = SOUND_MODEL_STATUS_UPDATED;
    return fields;
}

sound_trigger_recognition_event genericEventFields() {
    sound_trigger_recognition_event fields{};
    fields.status = RECOGNITION_STATUS_SUCCESS;
    fields.type = SOUND_MODEL_TYPE_GENERIC;
    fields.capture_session = 11;
    fields.audio_config.sample_rate = 16000;
    return fields;
}

sound_trigger_phrase_recognition_event phraseEventFields() {
    sound_trigger_phrase_recognition_event fields{};
    fields.common.status = RECOGNITION_STATUS_SUCCESS;
    fields.common.type = SOUND_MODEL_TYPE_KEYPHRASE;
    fields.num_phrases = 1;
    fields.phrase_extras[0].id = 1;
    fields.phrase_extras[0].recognition_modes = RECOGNITION_MODE_VOICE_TRIGGER;
    fields.phrase_extras[0].confidence_level = 90;
    fields.phrase_extras[0].num_levels = 1;
    fields.phrase_extras[0].levels[0].user_id = 3;
    fields.phrase_extras[0].levels[0].level = 80;
    return fields;
}

}  // namespace

EventPump::EventPump(FakeSoundTriggerDevice& device, int threadCount) : mDevice(device) {
    for (int i = 0; i < threadCount; ++i) {
        mThreads.emplace_back([this, i] { run(static_cast<unsigned>(i) + 1); });
    }
}

EventPump::~EventPump() { stop(); }

uint64_t EventPump::stop() {
    mStopping.store(true, std::memory_order_relaxed);
    for (std::thread& thread : mThreads) {
        if (thread.joinable()) thread.join();
    }
    return mDelivered.load(std::memory_order_relaxed);
}

void EventPump::run(unsigned seed) {
    // Each thread fires its own event buffers; only the model handle changes between events.
    LegacyModelEvent modelEvent(modelEventFields(), kEventData);
    LegacyRecognitionEvent genericEvent(genericEventFields(), kEventData);
    LegacyPhraseRecognitionEvent phraseEvent(phraseEventFields(), kEventData);
    std::minstd_rand random(seed);

    while (!mStopping.load(std::memory_order_relaxed)) {
        const size_t pick = random();
        std::optional<sound_model_handle_t> delivered;
        if (pick % 2 == 0) {
            delivered = mDevice.deliverModelEventToAny(pick / 2, [&](const HeldModel& model) {
                modelEvent->model = model.handle;
                return modelEvent.get();
            });
        } else {
            delivered = mDevice.deliverRecognitionEventToAny(
                pick / 2, [&](const HeldModel& model) -> sound_trigger_recognition_event* {
                    if (model.type == SOUND_MODEL_TYPE_KEYPHRASE) {
                        phraseEvent->common.model = model.handle;
                        return &phraseEvent->common;
                    }
                    genericEvent->model = model.handle;
                    return genericEvent.get();
                });
        }
        if (delivered) mDelivered.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
    }
}

}  // namespace fake
}  // namespace earshot
