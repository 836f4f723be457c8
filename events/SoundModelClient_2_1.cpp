// Delivery of a tracked model's events to a 2.1 service client, their data in shared memory.
#define LOG_TAG "SoundTriggerHw"

#include <log/log.h>

#include "DeliveredEvents.h"
#include "TrackedClients.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

namespace {

using Callback_2_1 = V2_1::ISoundTriggerHwCallback;

// Where each 2.1 event keeps its header's data vector and its memory.
hidl_vec<uint8_t>* headerDataOf(Callback_2_1::RecognitionEvent* event) {
    return &event->header.data;
}
hidl_memory* memoryOf(Callback_2_1::RecognitionEvent* event) { return &event->data; }
hidl_vec<uint8_t>* headerDataOf(Callback_2_1::PhraseRecognitionEvent* event) {
    return &event->common.header.data;
}
hidl_memory* memoryOf(Callback_2_1::PhraseRecognitionEvent* event) { return &event->common.data; }
hidl_vec<uint8_t>* headerDataOf(Callback_2_1::ModelEvent* event) { return &event->header.data; }
hidl_memory* memoryOf(Callback_2_1::ModelEvent* event) { return &event->data; }

// The header's fill points its data at the device's bytes, which go into memory instead: a 2.1
// header carries no data. Returns them.
template <typename Event>
hidl_vec<uint8_t> takeHeaderData(Event* event) {
    hidl_vec<uint8_t>* data = headerDataOf(event);
    hidl_vec<uint8_t> taken;
    taken.setToExternal(data->data(), data->size());
    data->setToExternal(nullptr, 0);
    return taken;
}

}  // namespace

// When no shared memory can be had the event still reaches the service client, its data in the
// header's vector, rather than being lost.
template <typename Event, typename Fill, typename Call>
void SoundModelClient_2_1::deliver(Event* kept, const Fill& fill, const Call& call) {
    if (mMemory.tryLock()) {
        fill(kept);
        const hidl_vec<uint8_t> data = takeHeaderData(kept);
        const bool held = mMemory.hold(data.data(), data.size(), memoryOf(kept));
        if (held) {
            call(*kept);
            mMemory.countLent();
            mMemory.unlock();
            return;
        }
        mMemory.unlock();
    }
    Event event;
    fill(&event);
    const hidl_vec<uint8_t> data = takeHeaderData(&event);
    *memoryOf(&event) = EventMemory::ownMemory(data.data(), data.size());
    if (data.size() != 0 && memoryOf(&event)->fd() < 0) {
        ALOGE("no shared memory for an event's %zu bytes of data; they come in the header",
              data.size());
        headerDataOf(&event)->setToExternal(const_cast<uint8_t*>(data.data()), data.size());
    }
    countDelivery();
    call(event);
}

void SoundModelClient_2_1::recognitionCallback(struct sound_trigger_recognition_event* halEvent) {
    const SoundModelHandle model = static_cast<SoundModelHandle>(mId);
    noteRecognitionEvent(halEvent->status);
    if (readLegacyModelType(&halEvent->type) == SOUND_MODEL_TYPE_KEYPHRASE) {
        const auto* phraseEvent =
            reinterpret_cast<const struct sound_trigger_phrase_recognition_event*>(halEvent);
        deliver(
            &mPhraseEvent,
            [&](Callback_2_1::PhraseRecognitionEvent* event) {
                fillRecognitionEvent(&event->common.header, halEvent, model);
                convertPhraseExtrasFromHal(&event->phraseExtras, phraseEvent);
            },
            [&](const Callback_2_1::PhraseRecognitionEvent& event) {
                mCallback->phraseRecognitionCallback_2_1(event, mCookie);
            });
        return;
    }
    deliver(
        &mRecognitionEvent,
        [&](Callback_2_1::RecognitionEvent* event) {
            fillRecognitionEvent(&event->header, halEvent, model);
        },
        [&](const Callback_2_1::RecognitionEvent& event) {
            mCallback->recognitionCallback_2_1(event, mCookie);
        });
}

void SoundModelClient_2_1::soundModelCallback(struct sound_trigger_model_event* halEvent) {
    const SoundModelHandle model = static_cast<SoundModelHandle>(mId);
    deliver(
        &mModelEvent,
        [&](Callback_2_1::ModelEvent* event) { fillModelEvent(&event->header, halEvent, model); },
        [&](const Callback_2_1::ModelEvent& event) {
            mCallback->soundModelCallback_2_1(event, mCookie);
        });
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
