// Turns arbitrary bytes into a sound model request, generic or key-phrase, with any number of
// phrases and users, strings with and without NULs and any amount of data, converts it into a
// legacy record block and checks the block against the request: its size, the layout chosen by
// the type, the copied fields, the counts cut to the legacy capacities, the strings cut and
// NUL-terminated, and the data bytes right after the record.
#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using earshot_fuzz::blockSizeFits;
using earshot_fuzz::consumeUuid;
using earshot_fuzz::sameText;
using earshot_fuzz::sameUuid;
using earshot_fuzz::storedValue;

namespace {

// More than the legacy capacity, so that cutting is exercised.
constexpr size_t kMaxPhrases = 14;
constexpr size_t kMaxUsers = 14;
constexpr size_t kMaxStringLength = 80;

// The conversions use none of the service object's state; it is never bound to a device.
SoundTriggerHalImpl* converter() {
    static SoundTriggerHalImpl* const impl = new SoundTriggerHalImpl();
    return impl;
}

ISoundTriggerHw::Phrase consumePhrase(FuzzedDataProvider& in) {
    ISoundTriggerHw::Phrase phrase;
    phrase.id = in.ConsumeIntegral<uint32_t>();
    phrase.recognitionModes = in.ConsumeIntegral<uint32_t>();
    phrase.users = hidl_vec<uint32_t>(in.ConsumeIntegralInRange<size_t>(0, kMaxUsers));
    for (auto& user : phrase.users) user = in.ConsumeIntegral<uint32_t>();
    phrase.locale = hidl_string(in.ConsumeRandomLengthString(kMaxStringLength));
    phrase.text = hidl_string(in.ConsumeRandomLengthString(kMaxStringLength));
    return phrase;
}

void checkPhrase(const sound_trigger_phrase& hal, const ISoundTriggerHw::Phrase& phrase) {
    FUZZ_CHECK(hal.id == phrase.id);
    FUZZ_CHECK(hal.recognition_mode == phrase.recognitionModes);
    const size_t users = std::min<size_t>(phrase.users.size(), SOUND_TRIGGER_MAX_USERS);
    FUZZ_CHECK(hal.num_users == users);
    for (size_t j = 0; j < users; ++j) FUZZ_CHECK(hal.users[j] == phrase.users[j]);
    FUZZ_CHECK(sameText(hal.locale, sizeof(hal.locale), phrase.locale));
    FUZZ_CHECK(sameText(hal.text, sizeof(hal.text), phrase.text));
}

// The fields every layout shares, and the data right after the record of recordSize bytes.
void checkCommon(sound_trigger_sound_model* block, const ISoundTriggerHw::SoundModel& model,
                 size_t recordSize) {
    FUZZ_CHECK(blockSizeFits(block, recordSize + model.data.size()));
    FUZZ_CHECK(storedValue(block->type) == static_cast<int32_t>(model.type));
    FUZZ_CHECK(sameUuid(block->uuid, model.uuid));
    FUZZ_CHECK(sameUuid(block->vendor_uuid, model.vendorUuid));
    FUZZ_CHECK(block->data_offset == recordSize);
    FUZZ_CHECK(block->data_size == model.data.size());
    const auto* data = reinterpret_cast<const uint8_t*>(block) + block->data_offset;
    FUZZ_CHECK(model.data.size() == 0 ||
               std::memcmp(data, model.data.data(), model.data.size()) == 0);
}

void fuzzKeyPhraseModel(FuzzedDataProvider& in) {
    ISoundTriggerHw::PhraseSoundModel request;
    request.common.type = SoundModelType::KEYPHRASE;
    request.common.uuid = consumeUuid(in);
    request.common.vendorUuid = consumeUuid(in);
    request.phrases =
        hidl_vec<ISoundTriggerHw::Phrase>(in.ConsumeIntegralInRange<size_t>(0, kMaxPhrases));
    for (auto& phrase : request.phrases) phrase = consumePhrase(in);
    request.common.data = hidl_vec<uint8_t>(in.ConsumeRemainingBytes<uint8_t>());

    sound_trigger_sound_model* block = converter()->convertSoundModelToHal(&request.common);
    FUZZ_CHECK(block != nullptr);
    checkCommon(block, request.common, sizeof(sound_trigger_phrase_sound_model));
    const auto* keyPhrase = reinterpret_cast<const sound_trigger_phrase_sound_model*>(block);
    const size_t phrases = std::min<size_t>(request.phrases.size(), SOUND_TRIGGER_MAX_PHRASES);
    FUZZ_CHECK(keyPhrase->num_phrases == phrases);
    for (size_t i = 0; i < phrases; ++i) checkPhrase(keyPhrase->phrases[i], request.phrases[i]);
    std::free(block);

    // The single-phrase conversion follows the same rule as the model conversion.
    if (!request.phrases.size()) return;
    sound_trigger_phrase single;
    std::memset(&single, 0xa5, sizeof(single));
    converter()->convertTriggerPhraseToHal(&single, &request.phrases[0]);
    checkPhrase(single, request.phrases[0]);
}

// A generic model is handed over as a request of its own, allocated to its exact size, so that
// a conversion reading past it (a phrase list) is caught.
void fuzzGenericModel(FuzzedDataProvider& in) {
    auto request = std::make_unique<ISoundTriggerHw::SoundModel>();
    int32_t type = in.ConsumeIntegral<int32_t>();
    if (type == static_cast<int32_t>(SoundModelType::KEYPHRASE)) type = in.ConsumeBool() ? 1 : -1;
    request->type = static_cast<SoundModelType>(type);
    request->uuid = consumeUuid(in);
    request->vendorUuid = consumeUuid(in);
    request->data = hidl_vec<uint8_t>(in.ConsumeRemainingBytes<uint8_t>());

    sound_trigger_sound_model* block = converter()->convertSoundModelToHal(request.get());
    FUZZ_CHECK(block != nullptr);
    checkCommon(block, *request, sizeof(sound_trigger_sound_model));
    std::free(block);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __android_log_set_logger(earshot_fuzz::quietLogger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        fuzzKeyPhraseModel(in);
    } else {
        fuzzGenericModel(in);
    }
    return 0;
}
