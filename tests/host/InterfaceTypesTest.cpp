/*
 * Verifies the generated-style audio and sound trigger types: type aliases and enum numbering at
 * compile time, records and the callback interface at run time. Each record type takes part
 * through two hooks, an overload that expects every field to be zero and a list of single-field
 * changes. The typed tests run over the list of record types, using the first hook after value
 * initialisation and the second to show that equality notices each change. The last test
 * implements the callback interface and follows its reference counting from first call to
 * destruction.
 */
#include <android/hardware/audio/common/2.0/types.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHw.h>
#include <android/hardware/soundtrigger/2.0/ISoundTriggerHwCallback.h>
#include <android/hardware/soundtrigger/2.0/types.h>

#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using android::RefBase;
using android::sp;
using android::wp;
using android::hardware::Return;
using android::hardware::Void;
using android::hardware::audio::common::V2_0::AudioChannelMask;
using android::hardware::audio::common::V2_0::AudioConfig;
using android::hardware::audio::common::V2_0::AudioDevice;
using android::hardware::audio::common::V2_0::AudioFormat;
using android::hardware::audio::common::V2_0::AudioOffloadInfo;
using android::hardware::audio::common::V2_0::AudioStreamType;
using android::hardware::audio::common::V2_0::AudioUsage;
using android::hardware::audio::common::V2_0::Uuid;
using android::hardware::soundtrigger::V2_0::ConfidenceLevel;
using android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;
using android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using android::hardware::soundtrigger::V2_0::SoundModelHandle;
using android::hardware::soundtrigger::V2_0::SoundModelType;

using Properties = ISoundTriggerHw::Properties;
using SoundModel = ISoundTriggerHw::SoundModel;
using Phrase = ISoundTriggerHw::Phrase;
using PhraseSoundModel = ISoundTriggerHw::PhraseSoundModel;
using RecognitionConfig = ISoundTriggerHw::RecognitionConfig;
using RecognitionEvent = ISoundTriggerHwCallback::RecognitionEvent;
using PhraseRecognitionEvent = ISoundTriggerHwCallback::PhraseRecognitionEvent;
using ModelEvent = ISoundTriggerHwCallback::ModelEvent;
using RecognitionStatus = ISoundTriggerHwCallback::RecognitionStatus;
using SoundModelStatus = ISoundTriggerHwCallback::SoundModelStatus;

// These assertions fail the build rather than a test, so a changed alias or enum value is caught
// before anything runs.
static_assert(std::is_same<SoundModelHandle, int32_t>::value, "handles are 32-bit signed");
static_assert(std::is_same<ISoundTriggerHwCallback::CallbackCookie, int32_t>::value, "cookie");
// Zero is KEYPHRASE, not UNKNOWN, which matters below: a value-initialised record reads as a
// keyphrase model.
static_assert(static_cast<int32_t>(SoundModelType::UNKNOWN) == -1 &&
                  static_cast<int32_t>(SoundModelType::KEYPHRASE) == 0 &&
                  static_cast<int32_t>(SoundModelType::GENERIC) == 1,
              "model types share the legacy numbering");
// Neither of these is 0, so a zeroed event carries neither ABORT nor FAILURE.
static_assert(static_cast<uint32_t>(RecognitionStatus::ABORT) == 1 &&
                  static_cast<uint32_t>(RecognitionStatus::FAILURE) == 2,
              "recognition status numbering");
// The handle is passed by value, while the properties callback below takes its record by const
// reference. is_same demands the exact signature, not merely a convertible one.
static_assert(std::is_same<ISoundTriggerHw::loadSoundModel_cb,
                           std::function<void(int32_t, SoundModelHandle)>>::value,
              "load result callback");
static_assert(std::is_same<ISoundTriggerHw::getProperties_cb,
                           std::function<void(int32_t, const Properties&)>>::value,
              "properties result callback");
static_assert(std::is_abstract<ISoundTriggerHw>::value &&
                  std::is_abstract<ISoundTriggerHwCallback>::value,
              "interfaces");
// sp and wp in the callback test rely on this base for their counts.
static_assert(std::is_base_of<RefBase, ISoundTriggerHw>::value &&
                  std::is_base_of<RefBase, ISoundTriggerHwCallback>::value,
              "interfaces are reference counted");

// The fields of a value-initialised record, each checked on its own.
void expectZero(const Uuid& u) {
    // EXPECT rather than ASSERT is used throughout these overloads, so one run reports every
    // non-zero field and not just the first.
    EXPECT_EQ(u.timeLow, 0u);
    EXPECT_EQ(u.timeMid, 0u);
    EXPECT_EQ(u.versionAndTimeHigh, 0u);
    EXPECT_EQ(u.variantAndClockSeqHigh, 0u);
    // The index is streamed so that a failure names the array entry.
    for (size_t i = 0; i < u.node.size(); ++i) EXPECT_EQ(u.node[i], 0u) << i;
}

// Overloads for nested records come before the records that hold them, because an ordinary call
// only finds functions already declared. All of them must also precede the typed tests: argument
// lookup searches the record's own namespace, not this unnamed one.
void expectZero(const AudioOffloadInfo& o) {
    EXPECT_EQ(o.sampleRateHz, 0u);
    // Scoped enums do not convert to integers by themselves, hence the casts here and in the
    // overloads below.
    EXPECT_EQ(static_cast<uint32_t>(o.channelMask), 0u);
    EXPECT_EQ(static_cast<uint32_t>(o.format), 0u);
    EXPECT_EQ(static_cast<int32_t>(o.streamType), 0);
    EXPECT_EQ(o.bitRatePerSecond, 0u);
    EXPECT_EQ(o.durationMicroseconds, 0);
    EXPECT_FALSE(o.hasVideo);
    EXPECT_FALSE(o.isStreaming);
    EXPECT_EQ(o.bitWidth, 0u);
    EXPECT_EQ(o.bufferSize, 0u);
    EXPECT_EQ(static_cast<int32_t>(o.usage), 0);
}

void expectZero(const AudioConfig& c) {
    EXPECT_EQ(c.sampleRateHz, 0u);
    EXPECT_EQ(static_cast<uint32_t>(c.channelMask), 0u);
    EXPECT_EQ(static_cast<uint32_t>(c.format), 0u);
    // Delegates to the overload above, so a field added to the nested record needs checking in one
    // place only.
    expectZero(c.offloadInfo);
    EXPECT_EQ(c.frameCount, 0u);
}

void expectZero(const ConfidenceLevel& l) {
    EXPECT_EQ(l.userId, 0u);
    EXPECT_EQ(l.levelPercent, 0u);
}

void expectZero(const PhraseRecognitionExtra& e) {
    EXPECT_EQ(e.id, 0u);
    EXPECT_EQ(e.recognitionModes, 0u);
    EXPECT_EQ(e.confidenceLevel, 0u);
    // For list fields, zero means no elements, so there is nothing to descend into.
    EXPECT_EQ(e.levels.size(), 0u);
}

void expectZero(const Properties& p) {
    EXPECT_TRUE(p.implementor.empty());
    EXPECT_TRUE(p.description.empty());
    EXPECT_EQ(p.version, 0u);
    expectZero(p.uuid);
    EXPECT_EQ(p.maxSoundModels, 0u);
    EXPECT_EQ(p.maxKeyPhrases, 0u);
    EXPECT_EQ(p.maxUsers, 0u);
    EXPECT_EQ(p.recognitionModes, 0u);
    EXPECT_FALSE(p.captureTransition);
    EXPECT_EQ(p.maxBufferMs, 0u);
    EXPECT_FALSE(p.concurrentCapture);
    EXPECT_FALSE(p.triggerInEvent);
    EXPECT_EQ(p.powerConsumptionMw, 0u);
}

void expectZero(const SoundModel& m) {
    // Zero here equals SoundModelType::KEYPHRASE.
    EXPECT_EQ(static_cast<int32_t>(m.type), 0);
    // Both identifiers are checked separately, since zeroing one says nothing about the other.
    expectZero(m.uuid);
    expectZero(m.vendorUuid);
    EXPECT_EQ(m.data.size(), 0u);
}

void expectZero(const Phrase& p) {
    EXPECT_EQ(p.id, 0u);
    EXPECT_EQ(p.recognitionModes, 0u);
    EXPECT_EQ(p.users.size(), 0u);
    EXPECT_TRUE(p.locale.empty());
    EXPECT_TRUE(p.text.empty());
}

void expectZero(const PhraseSoundModel& m) {
    // The common part holds the model itself, and the phrases are extra.
    expectZero(m.common);
    EXPECT_EQ(m.phrases.size(), 0u);
}

void expectZero(const RecognitionConfig& c) {
    // A signed field, so it is compared with a plain 0 to avoid mixing signedness.
    EXPECT_EQ(c.captureHandle, 0);
    EXPECT_EQ(static_cast<uint32_t>(c.captureDevice), 0u);
    EXPECT_FALSE(c.captureRequested);
    EXPECT_EQ(c.phrases.size(), 0u);
    EXPECT_EQ(c.data.size(), 0u);
}

void expectZero(const RecognitionEvent& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.status), 0u);
    EXPECT_EQ(static_cast<int32_t>(e.type), 0);
    EXPECT_EQ(e.model, 0);
    EXPECT_FALSE(e.captureAvailable);
    EXPECT_EQ(e.captureSession, 0);
    EXPECT_EQ(e.captureDelayMs, 0);
    EXPECT_EQ(e.capturePreambleMs, 0);
    EXPECT_FALSE(e.triggerInData);
    // Reaches two levels down: the audio configuration in turn checks its offload information.
    expectZero(e.audioConfig);
    EXPECT_EQ(e.data.size(), 0u);
}

void expectZero(const PhraseRecognitionEvent& e) {
    // Covers the whole basic event, including its audio configuration.
    expectZero(e.common);
    EXPECT_EQ(e.phraseExtras.size(), 0u);
}

void expectZero(const ModelEvent& e) {
    EXPECT_EQ(static_cast<uint32_t>(e.status), 0u);
    EXPECT_EQ(e.model, 0);
    EXPECT_EQ(e.data.size(), 0u);
}

// One change per field, each leaving the others as value-initialised.
template <typename T>
using Changes = std::vector<std::function<void(T&)>>;

// Left undefined, so a record type without a specialisation fails to link instead of passing with
// no changes. T appears only in the return type: callers must name it, while each specialisation
// has it deduced from the type it returns.
template <typename T>
Changes<T> fieldChanges();

// Two separate node entries are changed, so a comparison that looks only at the first one is
// caught by the second.
template <>
Changes<Uuid> fieldChanges() {
    return {
        [](Uuid& u) { u.timeLow = 1; },
        [](Uuid& u) { u.timeMid = 1; },
        [](Uuid& u) { u.versionAndTimeHigh = 1; },
        [](Uuid& u) { u.variantAndClockSeqHigh = 1; },
        [](Uuid& u) { u.node[0] = 1; },
        [](Uuid& u) { u.node[5] = 1; },
    };
}

// Every value must differ from zero, since the test compares against a value-initialised record.
// The enum fields therefore use named values other than 0, and the duration can take -1 because it
// is signed.
template <>
Changes<AudioOffloadInfo> fieldChanges() {
    return {
        [](AudioOffloadInfo& o) { o.sampleRateHz = 1; },
        [](AudioOffloadInfo& o) { o.channelMask = AudioChannelMask::OUT_STEREO; },
        [](AudioOffloadInfo& o) { o.format = AudioFormat::PCM_16_BIT; },
        [](AudioOffloadInfo& o) { o.streamType = AudioStreamType::MUSIC; },
        [](AudioOffloadInfo& o) { o.bitRatePerSecond = 1; },
        [](AudioOffloadInfo& o) { o.durationMicroseconds = -1; },
        [](AudioOffloadInfo& o) { o.hasVideo = true; },
        [](AudioOffloadInfo& o) { o.isStreaming = true; },
        [](AudioOffloadInfo& o) { o.bitWidth = 16; },
        [](AudioOffloadInfo& o) { o.bufferSize = 1; },
        [](AudioOffloadInfo& o) { o.usage = AudioUsage::MEDIA; },
    };
}

// The offload change touches a field inside the nested record, so equality has to descend into it
// to notice.
template <>
Changes<AudioConfig> fieldChanges() {
    return {
        [](AudioConfig& c) { c.sampleRateHz = 16000; },
        [](AudioConfig& c) { c.channelMask = AudioChannelMask::IN_MONO; },
        [](AudioConfig& c) { c.format = AudioFormat::PCM_16_BIT; },
        [](AudioConfig& c) { c.offloadInfo.bufferSize = 1; },
        [](AudioConfig& c) { c.frameCount = 1; },
    };
}

// Each lambda receives a fresh record, so a change never builds on the one before it.
template <>
Changes<ConfidenceLevel> fieldChanges() {
    return {
        [](ConfidenceLevel& l) { l.userId = 1; },
        [](ConfidenceLevel& l) { l.levelPercent = 1; },
    };
}

// A list holding one zeroed level already differs from the empty list, because the sizes are 1 and
// 0.
template <>
Changes<PhraseRecognitionExtra> fieldChanges() {
    return {
        [](PhraseRecognitionExtra& e) { e.id = 1; },
        [](PhraseRecognitionExtra& e) { e.recognitionModes = 1; },
        [](PhraseRecognitionExtra& e) { e.confidenceLevel = 1; },
        [](PhraseRecognitionExtra& e) { e.levels = {ConfidenceLevel{}}; },
        [](PhraseRecognitionExtra& e) {
            // Also one element, but this time the level itself is not all zero.
            e.levels = {ConfidenceLevel{0, 1}};
        },
    };
}

// One nested field is enough for the identifier here, as its remaining fields are covered by the
// Uuid list.
template <>
Changes<Properties> fieldChanges() {
    return {
        [](Properties& p) { p.implementor = "x"; },
        [](Properties& p) { p.description = "x"; },
        [](Properties& p) { p.version = 1; },
        [](Properties& p) { p.uuid.timeLow = 1; },
        [](Properties& p) { p.maxSoundModels = 1; },
        [](Properties& p) { p.maxKeyPhrases = 1; },
        [](Properties& p) { p.maxUsers = 1; },
        [](Properties& p) { p.recognitionModes = 1; },
        [](Properties& p) { p.captureTransition = true; },
        [](Properties& p) { p.maxBufferMs = 1; },
        [](Properties& p) { p.concurrentCapture = true; },
        [](Properties& p) { p.triggerInEvent = true; },
        [](Properties& p) { p.powerConsumptionMw = 1; },
    };
}

// GENERIC is used because KEYPHRASE is 0 and would change nothing. The two identifiers are changed
// in different fields and by separate entries, so comparing only one of them is noticed.
template <>
Changes<SoundModel> fieldChanges() {
    return {
        [](SoundModel& m) { m.type = SoundModelType::GENERIC; },
        [](SoundModel& m) { m.uuid.node[2] = 1; },
        [](SoundModel& m) { m.vendorUuid.timeMid = 1; },
        [](SoundModel& m) { m.data = {0}; },
    };
}

// The single user has id 0, so only the length of the list tells the record from a zeroed one.
template <>
Changes<Phrase> fieldChanges() {
    return {
        [](Phrase& p) { p.id = 1; },         [](Phrase& p) { p.recognitionModes = 1; },
        [](Phrase& p) { p.users = {0}; },    [](Phrase& p) { p.locale = "en_US"; },
        [](Phrase& p) { p.text = "hello"; },
    };
}

// A change to the common part leaves the phrases empty and the other way round, so each half must
// be compared on its own.
template <>
Changes<PhraseSoundModel> fieldChanges() {
    return {
        [](PhraseSoundModel& m) { m.common.data = {1}; },
        [](PhraseSoundModel& m) { m.phrases = {Phrase{}}; },
    };
}

// The handle is signed and takes -1, while the phrase list gains one otherwise zeroed entry.
template <>
Changes<RecognitionConfig> fieldChanges() {
    return {
        [](RecognitionConfig& c) { c.captureHandle = -1; },
        [](RecognitionConfig& c) { c.captureDevice = AudioDevice::IN_BUILTIN_MIC; },
        [](RecognitionConfig& c) { c.captureRequested = true; },
        [](RecognitionConfig& c) { c.phrases = {PhraseRecognitionExtra{}}; },
        [](RecognitionConfig& c) { c.data = {0}; },
    };
}

// ABORT is 1 and GENERIC is 1, both distinct from the zeroed state. The frame count stands in for
// the whole audio configuration, whose fields have their own list.
template <>
Changes<RecognitionEvent> fieldChanges() {
    return {
        [](RecognitionEvent& e) { e.status = RecognitionStatus::ABORT; },
        [](RecognitionEvent& e) { e.type = SoundModelType::GENERIC; },
        [](RecognitionEvent& e) { e.model = 1; },
        [](RecognitionEvent& e) { e.captureAvailable = true; },
        [](RecognitionEvent& e) { e.captureSession = 1; },
        [](RecognitionEvent& e) { e.captureDelayMs = 1; },
        [](RecognitionEvent& e) { e.capturePreambleMs = 1; },
        [](RecognitionEvent& e) { e.triggerInData = true; },
        [](RecognitionEvent& e) { e.audioConfig.frameCount = 1; },
        [](RecognitionEvent& e) { e.data = {0}; },
    };
}

// The first change sits in the embedded basic event, the second in the list that only this event
// has.
template <>
Changes<PhraseRecognitionEvent> fieldChanges() {
    return {
        [](PhraseRecognitionEvent& e) { e.common.model = 1; },
        [](PhraseRecognitionEvent& e) { e.phraseExtras = {PhraseRecognitionExtra{}}; },
    };
}

// The status is built by a cast from 1, which differs from the zeroed status without depending on
// an enumerator's name.
template <>
Changes<ModelEvent> fieldChanges() {
    return {
        [](ModelEvent& e) { e.status = static_cast<SoundModelStatus>(1); },
        [](ModelEvent& e) { e.model = 1; },
        [](ModelEvent& e) { e.data = {0}; },
    };
}

template <typename T>
class InterfaceRecord : public testing::Test {};

using Records =
    testing::Types<Uuid, AudioOffloadInfo, AudioConfig, ConfidenceLevel, PhraseRecognitionExtra,
                   Properties, SoundModel, Phrase, PhraseSoundModel, RecognitionConfig,
                   RecognitionEvent, PhraseRecognitionEvent, ModelEvent>;
// Has to come before the typed tests that use the suite. A new record type needs an entry in the
// list, an expectZero overload and a fieldChanges specialisation.
TYPED_TEST_SUITE(InterfaceRecord, Records);

TYPED_TEST(InterfaceRecord, ValueInitialisationZeroesEveryField) {
    // Built over garbage, so a field the value initialisation missed shows as non-zero.
    alignas(TypeParam) unsigned char storage[sizeof(TypeParam)];
    // Any non-zero fill works. A field left alone would then read as 0xAB bytes, where fresh stack
    // memory might happen to be zero.
    std::memset(storage, 0xAB, sizeof(storage));
    asm volatile("" : : "r"(storage) : "memory");  // keeps the fill from being optimised away
    // The empty parentheses request value initialisation. Without them, plain members lacking an
    // initialiser would keep the fill.
    auto* record = new (storage) TypeParam();
    expectZero(*record);
    // Placement new has no matching delete, so the destructor is called by hand to release what
    // strings and lists hold. The storage itself belongs to the stack frame.
    record->~TypeParam();

    // The brace form is a separate syntax for the same request, and the tests below depend on it.
    expectZero(TypeParam{});
}

TYPED_TEST(InterfaceRecord, EqualityComparesEveryField) {
    const Changes<TypeParam> changes = fieldChanges<TypeParam>();
    // With no changes the loop would not run and the test would pass without checking anything.
    ASSERT_FALSE(changes.empty());
    const TypeParam zero{};
    // Establishes that two zeroed records are equal, so an inequality in the loop can only come
    // from the change.
    EXPECT_TRUE(zero == TypeParam{});
    EXPECT_FALSE(zero != TypeParam{});
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "change " << i);
        // Starts again from zero each round, which ties a failure to the one change named in the
        // trace.
        TypeParam changed{};
        changes[i](changed);
        EXPECT_FALSE(changed == zero);
        EXPECT_TRUE(changed != zero);
        // Swaps the operands, so equality must reject the pair from both sides.
        EXPECT_FALSE(zero == changed);
        // Copying has to carry the changed field along; a copy that dropped it would compare
        // unequal.
        const TypeParam copy = changed;
        EXPECT_TRUE(copy == changed);
    }
}

// A service client's callback, to show the interface can be implemented and shared through
// strong and weak references to its virtual RefBase.
class CountingCallback : public ISoundTriggerHwCallback {
  public:
    // The counter is borrowed, so it must outlive the object, whose destructor still writes to it.
    explicit CountingCallback(int* destroyed) : mDestroyed(destroyed) {}
    ~CountingCallback() override { ++*mDestroyed; }

    // The three callbacks combine model and cookie by adding, multiplying and subtracting, so the
    // stored result shows which one ran and that both arguments arrived.
    Return<void> recognitionCallback(const RecognitionEvent& event,
                                     CallbackCookie cookie) override {
        last = event.model + cookie;
        return Void();
    }
    Return<void> phraseRecognitionCallback(const PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override {
        last = event.common.model * cookie;
        return Void();
    }
    Return<void> soundModelCallback(const ModelEvent& event, CallbackCookie cookie) override {
        last = event.model - cookie;
        return Void();
    }

    // Overwritten by each callback, so it has to be read before the next call.
    int32_t last = 0;

  private:
    int* const mDestroyed;
};

TEST(InterfaceCallback, IsCalledAndReleasedThroughItsInterface) {
    int destroyed = 0;
    // The raw pointer gives access to members the interface lacks. It owns nothing and must not be
    // used once the strong reference is cleared.
    auto* impl = new CountingCallback(&destroyed);
    sp<ISoundTriggerHwCallback> callback(impl);
    // A weak reference does not keep the callback alive; it only allows asking later whether it
    // still exists.
    wp<ISoundTriggerHwCallback> weak(callback);

    RecognitionEvent recognition{};
    recognition.model = 3;
    // Dispatched through the interface: 3 + 4 = 7.
    EXPECT_TRUE(callback->recognitionCallback(recognition, 4).isOk());
    EXPECT_EQ(impl->last, 7);
    PhraseRecognitionEvent phrase{};
    phrase.common.model = 3;
    // The model number sits in the common part here, and 3 * 5 = 15.
    callback->phraseRecognitionCallback(phrase, 5);
    EXPECT_EQ(impl->last, 15);
    ModelEvent model{};
    model.model = 3;
    // Gives 3 - 1 = 2.
    callback->soundModelCallback(model, 1);
    EXPECT_EQ(impl->last, 2);

    // The promoted reference is a temporary that ends with this statement, leaving one strong
    // reference for the next line to drop.
    EXPECT_EQ(weak.promote(), callback);
    callback.clear();
    // Exactly 1 means destroyed once, although the weak reference is still held.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.promote(), nullptr);
}

}  // namespace
