// Builds legacy events of the three kinds (model, recognition, phrase recognition) from
// arbitrary bytes, with any counts and any data_offset / data_size inside the event's buffer,
// in a heap buffer of exactly the event's size so that a read past it is caught. Checks that
// the conversion copies the fields, keeps at most 10 extras and 10 levels per extra, points
// `data` into the buffer without owning it, and gives the same result into a target that held
// something before. Then delivers the same event through the static entry points to a client
// and checks what reaches the service client: the right operation, the client's model id and
// cookie, the converted event; a model event with another handle or a null cookie only warns.
#include <SoundTriggerHalImpl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "FuzzSupport.h"

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hardware::soundtrigger::V2_0::ConfidenceLevel;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using earshot_fuzz::storedValue;

using ModelEvent = ISoundTriggerHwCallback::ModelEvent;
using RecognitionEvent = ISoundTriggerHwCallback::RecognitionEvent;
using PhraseRecognitionEvent = ISoundTriggerHwCallback::PhraseRecognitionEvent;

namespace {

// The enumerators count from 0 without gaps because consumeInput casts a number from 0 to 2 to
// this type. A fourth kind needs that range widened and a case in LLVMFuzzerTestOneInput.
enum class Kind { kModel, kRecognition, kPhraseRecognition };
// How far a run goes: kNone stops after the conversion checks, kToClient passes the client as the
// callback's cookie, and kNullCookie passes null while a client still exists, so its recorder can
// show that nothing arrived.
enum class Delivery { kNone, kToClient, kNullCookie };

// Keeps counting across inputs and is not reset, so a check saves the value just before a callback
// and compares the difference.
int gWarnings = 0;

// Drops the message text and counts warnings alone, so messages of other priorities do not disturb
// the checks for exactly one more warning.
void countingLogger(const struct __android_log_message* message) {
    if (message->priority == ANDROID_LOG_WARN) ++gWarnings;
}

// Records what a service client receives.
class Recorder : public ISoundTriggerHwCallback {
  public:
    Return<void> recognitionCallback(const RecognitionEvent& event,
                                     CallbackCookie cookie) override {
        ++recognitions;
        // Assigning a hidl_vec copies its elements, so the recorded event stays valid after the
        // call even though the delivered one may point into the event buffer.
        recognition = event;
        lastCookie = cookie;
        return Void();
    }
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override {
        ++phraseRecognitions;
        phraseRecognition = event;
        lastCookie = cookie;
        return Void();
    }
    Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) override {
        ++modelEvents;
        model = event;
        lastCookie = cookie;
        return Void();
    }

    // Compared with 1 next to a single counter, this sum shows that the expected operation ran
    // once and that neither of the others ran.
    int calls() const { return recognitions + phraseRecognitions + modelEvents; }

    int recognitions = 0;
    int phraseRecognitions = 0;
    int modelEvents = 0;
    RecognitionEvent recognition{};
    PhraseRecognitionEvent phraseRecognition{};
    ModelEvent model{};
    CallbackCookie lastCookie = 0;
};

// A device's event buffer: the record followed by whatever the input holds, at least the
// record's size, allocated to its exact size.
class EventBuffer {
  public:
    // Input shorter than the record is padded with zeros by calloc: 3 bytes for a 50-byte record
    // give a 50-byte buffer whose last 47 bytes are 0. Longer input sets the size itself, and the
    // extra bytes follow the record.
    EventBuffer(const std::vector<uint8_t>& bytes, size_t recordSize)
        : mSize(std::max(bytes.size(), recordSize)),
          mBytes(static_cast<uint8_t*>(std::calloc(mSize, 1))) {
        // The data() of an empty vector may be null, which memcpy must not be given even for a
        // length of 0.
        if (!bytes.empty()) std::memcpy(mBytes, bytes.data(), bytes.size());
    }
    ~EventBuffer() { std::free(mBytes); }
    // The destructor frees mBytes, so a copy sharing the pointer would free it twice.
    EventBuffer(const EventBuffer&) = delete;
    EventBuffer& operator=(const EventBuffer&) = delete;

    // The record starts at the first byte of the buffer, which calloc aligns for ordinary types.
    // Record must be no larger than the recordSize given to the constructor, or its last fields
    // lie outside the block.
    template <typename Record>
    Record* as() {
        return reinterpret_cast<Record*>(mBytes);
    }
    const uint8_t* bytes() const { return mBytes; }
    size_t size() const { return mSize; }

    // Places the opaque data anywhere inside the buffer.
    void placeData(uint32_t* offsetField, uint32_t* sizeField, uint32_t rawOffset,
                   uint32_t rawSize) {
        // The + 1 lets the offset equal mSize, the empty range at the very end. With mSize 100,
        // rawOffset 250 gives 250 % 101 = 48, and rawSize 60 then gives 60 % 53 = 7. At offset 100
        // the size is taken modulo 1 and becomes 0. The offset may also fall inside the record, so
        // the data can overlap its fields.
        const size_t offset = rawOffset % (mSize + 1);
        *offsetField = static_cast<uint32_t>(offset);
        *sizeField = static_cast<uint32_t>(rawSize % (mSize - offset + 1));
    }

  private:
    // Must stay declared before mBytes: members are initialised in declaration order, and the
    // calloc call reads mSize.
    const size_t mSize;
    uint8_t* const mBytes;
};

void checkData(const hidl_vec<uint8_t>& data, const uint8_t* event, uint32_t offset,
               uint32_t size) {
    FUZZ_CHECK(data.size() == size);
    FUZZ_CHECK(!data.ownsBuffer());
    // Equal addresses show that the bytes were referenced and not copied. With no bytes the
    // pointer has no meaning, so it is not compared.
    FUZZ_CHECK(size == 0 || data.data() == event + offset);
}

// A target that held something before the conversion: owned data, extras and levels, and
// values in the fields the conversion leaves alone.
void prefill(RecognitionEvent* event) {
    // The conversion must leave the model id alone, and a value other than the default 0 makes a
    // stray write of 0 visible.
    event->model = 4242;
    event->captureSession = 77;
    event->audioConfig.frameCount = 99;
    event->audioConfig.offloadInfo.sampleRateHz = 48000;
    event->audioConfig.offloadInfo.hasVideo = true;
    event->data = hidl_vec<uint8_t>{1, 2, 3};
}

void prefill(PhraseRecognitionEvent* event) {
    prefill(&event->common);
    // Twelve is above the limit of 10 for extras and for levels, so the old sizes can never pass
    // as a result: an event with 3 phrases must shrink the list from 12 to 3.
    event->phraseExtras = hidl_vec<PhraseRecognitionExtra>(12);
    for (auto& extra : event->phraseExtras) {
        extra.id = 5;
        extra.levels = hidl_vec<ConfidenceLevel>(12);
    }
}

// `before` is a copy of the target taken just before the conversion. Fields the conversion sets
// are compared with hal, and those it must not touch are compared with `before`.
void checkRecognition(const RecognitionEvent& event, const RecognitionEvent& before,
                      const sound_trigger_recognition_event& hal) {
    FUZZ_CHECK(static_cast<int32_t>(event.status) == hal.status);
    // The type can hold any 32-bit number from the input, so both sides are compared as integers.
    FUZZ_CHECK(static_cast<int32_t>(event.type) == storedValue(hal.type));
    FUZZ_CHECK(event.model == before.model);
    FUZZ_CHECK(event.captureAvailable == hal.capture_available);
    FUZZ_CHECK(event.captureSession == hal.capture_session);
    FUZZ_CHECK(event.captureDelayMs == hal.capture_delay_ms);
    FUZZ_CHECK(event.capturePreambleMs == hal.capture_preamble_ms);
    FUZZ_CHECK(event.triggerInData == hal.trigger_in_data);
    FUZZ_CHECK(event.audioConfig.sampleRateHz == hal.audio_config.sample_rate);
    FUZZ_CHECK(static_cast<uint32_t>(event.audioConfig.channelMask) ==
               hal.audio_config.channel_mask);
    FUZZ_CHECK(static_cast<uint32_t>(event.audioConfig.format) == hal.audio_config.format);
    FUZZ_CHECK(event.audioConfig.offloadInfo == before.audioConfig.offloadInfo);
    FUZZ_CHECK(event.audioConfig.frameCount == before.audioConfig.frameCount);
    // The address of hal serves as the base of data_offset, so callers must pass the record inside
    // its buffer. With a copy of the record the pointer check would fail.
    checkData(event.data, reinterpret_cast<const uint8_t*>(&hal), hal.data_offset, hal.data_size);
}

void checkExtras(const hidl_vec<PhraseRecognitionExtra>& extras,
                 const sound_trigger_phrase_recognition_event& hal) {
    // num_phrases is an unchecked number from the input: 3 must give 3 extras and 4000000000 must
    // give 10. The limit also keeps the loop below inside the phrase_extras array.
    FUZZ_CHECK(extras.size() == std::min<uint32_t>(hal.num_phrases, SOUND_TRIGGER_MAX_PHRASES));
    for (size_t i = 0; i < extras.size(); ++i) {
        const auto& halExtra = hal.phrase_extras[i];
        FUZZ_CHECK(extras[i].id == halExtra.id);
        FUZZ_CHECK(extras[i].recognitionModes == halExtra.recognition_modes);
        FUZZ_CHECK(extras[i].confidenceLevel == halExtra.confidence_level);
        const auto& levels = extras[i].levels;
        // The level count has its own limit in each extra, so one extra may be cut while its
        // neighbours keep their full lists.
        FUZZ_CHECK(levels.size() ==
                   std::min<uint32_t>(halExtra.num_levels, SOUND_TRIGGER_MAX_USERS));
        for (size_t j = 0; j < levels.size(); ++j) {
            FUZZ_CHECK(levels[j].userId == halExtra.levels[j].user_id);
            FUZZ_CHECK(levels[j].levelPercent == halExtra.levels[j].level);
        }
    }
}

// The booleans a device writes are 0 or 1; the input's bytes are made so.
void fixBooleans(sound_trigger_recognition_event* hal, uint8_t bits) {
    // Reading a bool whose stored byte is neither 0 nor 1 is undefined, so this must run before a
    // conversion or check reads the fields. Bits of 2, for example, give capture_available false
    // and trigger_in_data true.
    hal->capture_available = (bits & 1) != 0;
    hal->trigger_in_data = (bits & 2) != 0;
}

void setType(sound_trigger_recognition_event* hal, int32_t type) {
    // Writes the stored bytes directly, the counterpart of storedValue, which reads them.
    std::memcpy(&hal->type, &type, sizeof(type));
}

struct Input {
    Kind kind;
    Delivery delivery;
    bool prefilled;
    bool matchingHandle;
    uint8_t booleans;
    uint32_t rawOffset;
    uint32_t rawSize;
    uint32_t modelId;
    int32_t cookie;
    std::vector<uint8_t> bytes;
};

Input consumeInput(const uint8_t* data, size_t size) {
    // FuzzedDataProvider takes integers from the end of the input, and the remaining bytes, which
    // become the event, from its front. Changing the order or width of these reads changes what
    // saved inputs mean. An empty input gives kModel and kNone with no event bytes.
    FuzzedDataProvider in(data, size);
    Input input;
    input.kind = static_cast<Kind>(in.ConsumeIntegralInRange<int>(0, 2));
    input.delivery = static_cast<Delivery>(in.ConsumeIntegralInRange<int>(0, 2));
    input.prefilled = in.ConsumeBool();
    input.matchingHandle = in.ConsumeBool();
    input.booleans = in.ConsumeIntegral<uint8_t>();
    input.rawOffset = in.ConsumeIntegral<uint32_t>();
    input.rawSize = in.ConsumeIntegral<uint32_t>();
    // Setting the lowest bit turns 0 into 1 and 6 into 7, so the ids tried are odd.
    input.modelId = in.ConsumeIntegral<uint32_t>() | 1u;  // a model id is never 0
    input.cookie = in.ConsumeIntegral<int32_t>();
    // Has to be the last read, since it leaves nothing for later ones.
    input.bytes = in.ConsumeRemainingBytes<uint8_t>();
    return input;
}

sp<SoundTriggerHalImpl::SoundModelClient_2_0> makeClient(const Input& input,
                                                         const sp<Recorder>& recorder,
                                                         sound_model_handle_t halHandle) {
    // The returned pointer holds the one strong reference to the client, which the callers' checks
    // for a count of 1 rely on.
    sp<SoundTriggerHalImpl::SoundModelClient_2_0> client =
        new SoundTriggerHalImpl::SoundModelClient_2_0(input.modelId, input.cookie, recorder);
    // Set by hand because no model is loaded here. The model callback compares the event's handle
    // with this one.
    client->mHalHandle = halHandle;
    return client;
}

void fuzzModelEvent(const Input& input) {
    EventBuffer buffer(input.bytes, sizeof(sound_trigger_model_event));
    auto* hal = buffer.as<sound_trigger_model_event>();
    // Must come before the conversion: until then the offset and size are raw input and could
    // point far outside the buffer.
    buffer.placeData(&hal->data_offset, &hal->data_size, input.rawOffset, input.rawSize);

    ModelEvent event{};
    if (input.prefilled) {
        event.model = 4242;
        event.data = hidl_vec<uint8_t>{1, 2, 3};
    }
    const sound_model_handle_t modelBefore = event.model;
    SoundTriggerHalImpl::convertSoundModelEventFromHal(&event, hal);
    FUZZ_CHECK(static_cast<int32_t>(event.status) == hal->status);
    FUZZ_CHECK(event.model == modelBefore);
    checkData(event.data, buffer.bytes(), hal->data_offset, hal->data_size);

    if (input.delivery == Delivery::kNone) return;
    sp<Recorder> recorder = new Recorder();
    // Flipping the lowest bit always gives a different handle, 6 becoming 7 and 7 becoming 6, and
    // cannot overflow as adding 1 could.
    const sound_model_handle_t handle = input.matchingHandle ? hal->model : hal->model ^ 1;
    auto client = makeClient(input, recorder, handle);
    const int warningsBefore = gWarnings;
    // The cookie is a raw pointer, so `client` has to stay in scope until the callback has
    // returned.
    void* cookie = input.delivery == Delivery::kToClient ? client.get() : nullptr;
    SoundTriggerHalImpl::soundModelCallback(hal, cookie);
    // A count above 1 would mean that the callback kept a reference to the client, and a lower one
    // that it released a reference it did not own.
    FUZZ_CHECK(client->getStrongCount() == 1);
    // Either reason is enough to drop the event, and when both hold there must still be one
    // warning, not two.
    if (cookie == nullptr || !input.matchingHandle) {
        FUZZ_CHECK(recorder->calls() == 0);
        FUZZ_CHECK(gWarnings == warningsBefore + 1);
        return;
    }
    FUZZ_CHECK(recorder->modelEvents == 1 && recorder->calls() == 1);
    FUZZ_CHECK(recorder->lastCookie == input.cookie);
    // The id is unsigned here and signed in the event, so 4294967295 is expected as -1.
    FUZZ_CHECK(recorder->model.model == static_cast<int32_t>(input.modelId));
    FUZZ_CHECK(static_cast<int32_t>(recorder->model.status) == hal->status);
    FUZZ_CHECK(recorder->model.data.size() == hal->data_size);
    // Contents are compared, not addresses, because the recorder holds its own copy of the data.
    FUZZ_CHECK(hal->data_size == 0 ||
               std::memcmp(recorder->model.data.data(), buffer.bytes() + hal->data_offset,
                           hal->data_size) == 0);
}

// Delivers a recognition event and checks that the service client got `expected`, stamped with
// the client's model id, through the operation the event's type selects.
template <typename Event>
void deliverRecognition(const Input& input, sound_trigger_recognition_event* hal, Event expected,
                        bool phrase) {
    sp<Recorder> recorder = new Recorder();
    // The client gets the event's own handle, so the null cookie is the one reason for a warning
    // tested here.
    auto client = makeClient(input, recorder, hal->model);
    const int warningsBefore = gWarnings;
    void* cookie = input.delivery == Delivery::kToClient ? client.get() : nullptr;
    SoundTriggerHalImpl::recognitionCallback(hal, cookie);
    FUZZ_CHECK(client->getStrongCount() == 1);
    if (cookie == nullptr) {
        FUZZ_CHECK(recorder->calls() == 0);
        FUZZ_CHECK(gWarnings == warningsBefore + 1);
        return;
    }
    FUZZ_CHECK(recorder->calls() == 1);
    FUZZ_CHECK(recorder->lastCookie == input.cookie);
    // The two event types keep the model id in different places, `common.model` and `model`. A
    // plain if would have to compile both branches for each type and would fail.
    if constexpr (std::is_same_v<Event, PhraseRecognitionEvent>) {
        expected.common.model = static_cast<int32_t>(input.modelId);
        FUZZ_CHECK(phrase && recorder->phraseRecognitions == 1);
        // Equality of hidl_vec compares elements, so the recorder's copy matches `expected`
        // although that one still points into the event buffer.
        FUZZ_CHECK(recorder->phraseRecognition == expected);
    } else {
        expected.model = static_cast<int32_t>(input.modelId);
        FUZZ_CHECK(!phrase && recorder->recognitions == 1);
        FUZZ_CHECK(recorder->recognition == expected);
    }
}

void fuzzRecognitionEvent(const Input& input) {
    EventBuffer buffer(input.bytes, sizeof(sound_trigger_recognition_event));
    auto* hal = buffer.as<sound_trigger_recognition_event>();
    buffer.placeData(&hal->data_offset, &hal->data_size, input.rawOffset, input.rawSize);
    fixBooleans(hal, input.booleans);
    // A generic model's event: type 0 would announce a phrase event, which this buffer is not.
    if (storedValue(hal->type) == SOUND_MODEL_TYPE_KEYPHRASE)
        setType(hal, SOUND_MODEL_TYPE_GENERIC);

    RecognitionEvent event{};
    if (input.prefilled) prefill(&event);
    // Taken after the prefill and before the conversion, so it holds the values that must survive.
    const RecognitionEvent before = event;
    SoundTriggerHalImpl::convertRecognitionEventFromHal(&event, hal);
    checkRecognition(event, before, *hal);

    if (input.delivery == Delivery::kNone) return;
    // A prefilled target keeps old values such as frame count 99, which a delivered event would
    // not carry. The expected event therefore comes from a conversion into an empty target.
    RecognitionEvent fresh{};
    SoundTriggerHalImpl::convertRecognitionEventFromHal(&fresh, hal);
    deliverRecognition(input, hal, std::move(fresh), false);
}

void fuzzPhraseRecognitionEvent(const Input& input) {
    EventBuffer buffer(input.bytes, sizeof(sound_trigger_phrase_recognition_event));
    auto* hal = buffer.as<sound_trigger_phrase_recognition_event>();
    buffer.placeData(&hal->common.data_offset, &hal->common.data_size, input.rawOffset,
                     input.rawSize);
    fixBooleans(&hal->common, input.booleans);
    // The callback picks the operation by type, so a delivered event must say key phrase. Runs
    // without delivery keep whatever type the input holds, which also tests the conversion with
    // unnamed values.
    if (input.delivery != Delivery::kNone) setType(&hal->common, SOUND_MODEL_TYPE_KEYPHRASE);

    PhraseRecognitionEvent event{};
    if (input.prefilled) prefill(&event);
    const RecognitionEvent before = event.common;
    SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(&event, hal);
    checkRecognition(event.common, before, hal->common);
    checkExtras(event.phraseExtras, *hal);

    // The result does not depend on what the target held, and `common` is what the recognition
    // event conversion gives.
    PhraseRecognitionEvent fresh{};
    SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(&fresh, hal);
    // Compares a result that may have replaced 12 old extras with one built from nothing, so
    // leftover extras or levels would show.
    FUZZ_CHECK(fresh.phraseExtras == event.phraseExtras);
    RecognitionEvent common{};
    SoundTriggerHalImpl::convertRecognitionEventFromHal(&common, &hal->common);
    // Compared with `fresh.common` and not `event.common`, because a prefilled target keeps values
    // that an empty one lacks.
    FUZZ_CHECK(common == fresh.common);

    if (input.delivery == Delivery::kNone) return;
    deliverRecognition(input, &hal->common, std::move(fresh), true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // libFuzzer calls this once before the first input, so the warning count works from the first
    // callback on.
    __android_log_set_logger(countingLogger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input builds its own buffer, recorder and client from this value. The warning count is
    // the one thing in this file carried over to the next input.
    const Input input = consumeInput(data, size);
    switch (input.kind) {
        case Kind::kModel:
            fuzzModelEvent(input);
            break;
        case Kind::kRecognition:
            fuzzRecognitionEvent(input);
            break;
        case Kind::kPhraseRecognition:
            fuzzPhraseRecognitionEvent(input);
            break;
    }
    return 0;
}
