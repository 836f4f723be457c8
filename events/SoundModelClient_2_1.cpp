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

// The header's fill points its data at the device's bytes; those go into shared memory
// instead, and the header carries none, as a 2.1 event's header does. When no shared memory can
// be had the event still reaches the service client, its data in the header's vector, rather
// than being lost. call makes the callback with the event filled.
template <typename Call>
void deliverWithMemory(EventMemory* eventMemory, hidl_vec<uint8_t>* headerData,
                       hidl_memory* memorySlot, const Call& call) {
    uint8_t* const bytes = headerData->data();
    const size_t size = headerData->size();
    headerData->setToExternal(nullptr, 0);
    const bool lent = eventMemory->lend(bytes, size, [&](hidl_memory memory) {
        *memorySlot = std::move(memory);
        call();
    });
    if (lent) return;
    ALOGE("no shared memory for an event's %zu bytes of data; they come in the header", size);
    headerData->setToExternal(bytes, size);
    call();
}

}  // namespace

void SoundModelClient_2_1::recognitionCallback(struct sound_trigger_recognition_event* halEvent) {
    const SoundModelHandle model = static_cast<SoundModelHandle>(mId);
    noteRecognitionDelivered(halEvent->status);
    if (readLegacyModelType(&halEvent->type) == SOUND_MODEL_TYPE_KEYPHRASE) {
        Callback_2_1::PhraseRecognitionEvent event;
        fillRecognitionEvent(&event.common.header, halEvent, model);
        convertPhraseExtrasFromHal(
            &event.phraseExtras,
            reinterpret_cast<const struct sound_trigger_phrase_recognition_event*>(halEvent));
        deliverWithMemory(&mMemory, &event.common.header.data, &event.common.data,
                          [&] { mCallback->phraseRecognitionCallback_2_1(event, mCookie); });
        return;
    }
    Callback_2_1::RecognitionEvent event;
    fillRecognitionEvent(&event.header, halEvent, model);
    deliverWithMemory(&mMemory, &event.header.data, &event.data,
                      [&] { mCallback->recognitionCallback_2_1(event, mCookie); });
}

void SoundModelClient_2_1::soundModelCallback(struct sound_trigger_model_event* halEvent) {
    noteModelEventDelivered();
    Callback_2_1::ModelEvent event;
    fillModelEvent(&event.header, halEvent, static_cast<SoundModelHandle>(mId));
    deliverWithMemory(&mMemory, &event.header.data, &event.data,
                      [&] { mCallback->soundModelCallback_2_1(event, mCookie); });
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
