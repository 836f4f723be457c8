// Sound model requests into legacy record blocks: the generic layout, or the key-phrase layout
// with its phrases.
#define LOG_TAG "SoundTriggerHalImpl"

#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <log/log.h>

#include "BoundedCopy.h"
#include "LegacyBlock.h"
#include "LegacyModelType.h"

namespace android {
namespace hardware {
namespace soundtrigger {
namespace V2_0 {
namespace implementation {

namespace {

// A key-phrase request reaches the conversion as the common part of its PhraseSoundModel: the
// load operation passes &request.common. common is the first member of a standard-layout
// record, so its address is the address of the whole request, and the phrases are reached
// from there. This is the one place that relies on it.
static_assert(std::is_standard_layout<ISoundTriggerHw::PhraseSoundModel>::value,
              "the key-phrase request must be standard-layout to be reached from its common part");
static_assert(offsetof(ISoundTriggerHw::PhraseSoundModel, common) == 0,
              "the common part must stand first in the key-phrase request");

const ISoundTriggerHw::PhraseSoundModel* phraseModelContaining(
    const ISoundTriggerHw::SoundModel* common) {
    return reinterpret_cast<const ISoundTriggerHw::PhraseSoundModel*>(common);
}

// Fills the part both layouts share and places the data after the record of recordSize bytes.
// halModel is the start of a block from allocateLegacyBlock(recordSize, data length).
void fillCommonPart(SoundTriggerHalImpl* impl, struct sound_trigger_sound_model* halModel,
                    const ISoundTriggerHw::SoundModel& soundModel, size_t recordSize) {
    writeLegacyModelType(&halModel->type, static_cast<int32_t>(soundModel.type));
    impl->convertUuidToHal(&halModel->uuid, &soundModel.uuid);
    impl->convertUuidToHal(&halModel->vendor_uuid, &soundModel.vendorUuid);
    halModel->data_size = static_cast<uint32_t>(soundModel.data.size());
    halModel->data_offset = static_cast<uint32_t>(recordSize);
    copyLegacyBlockData(halModel, recordSize, soundModel.data);
}

}  // namespace

struct sound_trigger_sound_model* SoundTriggerHalImpl::convertSoundModelToHal(
    const ISoundTriggerHw::SoundModel* soundModel) {
    const size_t dataSize = soundModel->data.size();
    size_t size = 0;

    if (soundModel->type != SoundModelType::KEYPHRASE) {
        auto* halModel = static_cast<struct sound_trigger_sound_model*>(
            allocateLegacyBlock(sizeof(struct sound_trigger_sound_model), dataSize, &size));
        LOG_ALWAYS_FATAL_IF(halModel == NULL,
                            "malloc failed for size %zu in convertSoundModelToHal GENERIC", size);
        fillCommonPart(this, halModel, *soundModel, sizeof(struct sound_trigger_sound_model));
        return halModel;
    }

    // The whole record, all phrase slots counted, precedes the data whatever the phrase count.
    auto* halKeyPhraseModel = static_cast<struct sound_trigger_phrase_sound_model*>(
        allocateLegacyBlock(sizeof(struct sound_trigger_phrase_sound_model), dataSize, &size));
    LOG_ALWAYS_FATAL_IF(halKeyPhraseModel == NULL,
                        "malloc failed for size %zu in convertSoundModelToHal PHRASE", size);
    const hidl_vec<ISoundTriggerHw::Phrase>& phrases = phraseModelContaining(soundModel)->phrases;
    const size_t numPhrases = std::min<size_t>(phrases.size(), SOUND_TRIGGER_MAX_PHRASES);
    for (size_t i = 0; i < numPhrases; ++i) {
        convertTriggerPhraseToHal(&halKeyPhraseModel->phrases[i], &phrases[i]);
    }
    halKeyPhraseModel->num_phrases = static_cast<uint32_t>(numPhrases);
    fillCommonPart(this, &halKeyPhraseModel->common, *soundModel,
                   sizeof(struct sound_trigger_phrase_sound_model));
    return &halKeyPhraseModel->common;
}

void SoundTriggerHalImpl::convertTriggerPhraseToHal(struct sound_trigger_phrase* halTriggerPhrase,
                                                    const ISoundTriggerHw::Phrase* triggerPhrase) {
    halTriggerPhrase->id = triggerPhrase->id;
    halTriggerPhrase->recognition_mode = triggerPhrase->recognitionModes;

    const size_t numUsers = std::min<size_t>(triggerPhrase->users.size(), SOUND_TRIGGER_MAX_USERS);
    for (size_t i = 0; i < numUsers; ++i) halTriggerPhrase->users[i] = triggerPhrase->users[i];
    halTriggerPhrase->num_users = static_cast<uint32_t>(numUsers);

    // c_str() ends at the string's first NUL, so a string with NULs inside is cut there.
    boundedCopy(halTriggerPhrase->locale, triggerPhrase->locale.c_str(),
                sizeof(halTriggerPhrase->locale));
    boundedCopy(halTriggerPhrase->text, triggerPhrase->text.c_str(),
                sizeof(halTriggerPhrase->text));
}

}  // namespace implementation
}  // namespace V2_0
}  // namespace soundtrigger
}  // namespace hardware
}  // namespace android
