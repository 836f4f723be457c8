// The versioned events a model client hands to its service client, filled from the device's
// legacy event. Each fill writes every field, so the event may be one created without
// initialisation or one used before: the conversion's fields, the model id, and zero in the
// fields that have no legacy source (offloadInfo and frameCount of audioConfig). Only those are
// zeroed, not the whole event before the conversion overwrites most of it, because a fill runs
// on every delivery. The event must be constructed (its vectors may own storage, which the
// conversion releases). It refers to the legacy event's data in place, so it is valid only while
// the legacy event is. Any thread; the events are the caller's own.
#ifndef EARSHOT_EVENTS_DELIVERED_EVENTS_H
#define EARSHOT_EVENTS_DELIVERED_EVENTS_H

#include <SoundTriggerHalImpl.h>

#include "../convert/LegacyModelType.h"
#include "../convert/RecognitionEventConversion.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

inline void fillRecognitionEvent(ISoundTriggerHwCallback::RecognitionEvent* event,
                                 const struct sound_trigger_recognition_event* halEvent,
                                 SoundModelHandle model) {
    event->audioConfig.offloadInfo = {};
    event->audioConfig.frameCount = 0;
    convertRecognitionEventFromHalInline(event, halEvent);
    event->model = model;
}

inline void fillPhraseRecognitionEvent(
    ISoundTriggerHwCallback::PhraseRecognitionEvent* event,
    const struct sound_trigger_phrase_recognition_event* halEvent, SoundModelHandle model) {
    event->common.audioConfig.offloadInfo = {};
    event->common.audioConfig.frameCount = 0;
    SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(event, halEvent);
    event->common.model = model;
}

// The model event conversion writes every field but the model id.
inline void fillModelEvent(ISoundTriggerHwCallback::ModelEvent* event,
                           const struct sound_trigger_model_event* halEvent,
                           SoundModelHandle model) {
    SoundTriggerHalImpl::convertSoundModelEventFromHal(event, halEvent);
    event->model = model;
}

// A 2.0 delivery, shared by every client that delivers to a 2.0 callback interface. The
// converted events refer to the device's data in place and live only for this call. They are
// default-initialised, not value-initialised: the fills write every field, so zeroing the whole
// event first would only write most of it twice. The service client's results are not
// examined: a failed delivery changes nothing for the next.
inline void deliverRecognitionEvent_2_0(ISoundTriggerHwCallback* callback,
                                        ISoundTriggerHwCallback::CallbackCookie cookie,
                                        SoundModelHandle model,
                                        const struct sound_trigger_recognition_event* halEvent) {
    if (readLegacyModelType(&halEvent->type) == SOUND_MODEL_TYPE_KEYPHRASE) {
        // A key-phrase event is the common part at the start of a phrase recognition event.
        ISoundTriggerHwCallback::PhraseRecognitionEvent event;
        fillPhraseRecognitionEvent(
            &event,
            reinterpret_cast<const struct sound_trigger_phrase_recognition_event*>(halEvent),
            model);
        callback->phraseRecognitionCallback(event, cookie);
        return;
    }
    ISoundTriggerHwCallback::RecognitionEvent event;
    fillRecognitionEvent(&event, halEvent, model);
    callback->recognitionCallback(event, cookie);
}

inline void deliverModelEvent_2_0(ISoundTriggerHwCallback* callback,
                                  ISoundTriggerHwCallback::CallbackCookie cookie,
                                  SoundModelHandle model,
                                  const struct sound_trigger_model_event* halEvent) {
    ISoundTriggerHwCallback::ModelEvent event;
    fillModelEvent(&event, halEvent, model);
    callback->soundModelCallback(event, cookie);
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android

#endif  // EARSHOT_EVENTS_DELIVERED_EVENTS_H
