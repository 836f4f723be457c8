// Loading generic and key-phrase models: what the device is handed, what the service client is
// told, and what is left behind when a load fails.
#include <errno.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Loads models through the service into a fake device, then checks the record the device received,
// the status and id the client was told, and what stays registered. Two numbers run through the
// tests: the handle the device stores, used in calls to it, and the id the service counts up from
// 1, shown to the client. Failed loads use up an id too. This helper compares each UUID field with
// a base plus a seed; model and vendor UUIDs use seeds 1 and 2, so swapping them would be noticed.
void expectLegacyUuid(const audio_uuid_t& legacy, uint32_t seed) {
    EXPECT_EQ(legacy.timeLow, 0x10000000u + seed);
    EXPECT_EQ(legacy.timeMid, 0x2000 + seed);
    EXPECT_EQ(legacy.timeHiAndVersion, 0x3000 + seed);
    EXPECT_EQ(legacy.clockSeq, 0x4000 + seed);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(legacy.node[i], 0x50 + seed + i) << "node " << i;
}

using LoadTest = ServiceTest;

// Follows one model from load to recognition with three distinct numbers, so that a mix-up shows:
// the device knows it as 7, the service client as 1, and the client's own cookie is 42.
TEST_F(LoadTest, KeyPhraseModelIsLoadedStartedAndItsRecognitionReachesTheServiceClient) {
    device().updateScript([](FakeDeviceScript& script) { script.nextHandle = 7; });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();

    const LoadResult loaded = loadPhraseModel(*service, phraseSoundModel(1), callback, 42);
    ASSERT_EQ(loaded.invocations, 1);
    ASSERT_EQ(loaded.status, 0);
    ASSERT_EQ(loaded.id, 1);

    const std::vector<DeviceCall> loads = device().callsOf(DeviceOp::kLoadSoundModel);
    ASSERT_EQ(loads.size(), 1u);
    const DeviceCall& load = loads[0];
    EXPECT_EQ(load.device, device().device());
    // The handle the device writes to must be zero when the call begins. A device that succeeds
    // without storing one then leaves 0 behind, not leftover memory, as the NoneStored row below
    // relies on.
    EXPECT_EQ(load.handleOnEntry, 0);
    EXPECT_EQ(load.handle, 7);
    // The callback is a static function shared by all models, so the cookie passed beside it is
    // what leads back to the right client.
    EXPECT_EQ(load.modelCallback, &SoundTriggerHalImpl::soundModelCallback);
    EXPECT_NE(load.cookie, nullptr);
    const auto legacyModel = load.recordAs<sound_trigger_phrase_sound_model>();
    EXPECT_EQ(legacyModel.common.type, SOUND_MODEL_TYPE_KEYPHRASE);
    EXPECT_EQ(legacyModel.num_phrases, 1u);
    EXPECT_STREQ(legacyModel.phrases[0].text, "phrase 1");
    EXPECT_THAT(load.data, ElementsAre(0xa1, 0xb2));

    ASSERT_EQ(service->startRecognition(1, recognitionConfig()), 0);
    const std::vector<DeviceCall> starts = device().callsOf(DeviceOp::kStartRecognition);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].handle, 7);
    EXPECT_EQ(starts[0].recognitionCallback, &SoundTriggerHalImpl::recognitionCallback);
    // Load and start must pass the same cookie, so that model events and recognitions of one model
    // end at the same client.
    EXPECT_EQ(starts[0].cookie, load.cookie);

    sound_trigger_phrase_recognition_event fields{};
    fields.common.status = RECOGNITION_STATUS_SUCCESS;
    fields.common.type = SOUND_MODEL_TYPE_KEYPHRASE;
    // The event names the device's handle 7; the delivery checked below must name id 1 instead.
    fields.common.model = 7;
    fields.num_phrases = 1;
    fields.phrase_extras[0].id = 1;
    fields.phrase_extras[0].recognition_modes = RECOGNITION_MODE_VOICE_TRIGGER;
    fields.phrase_extras[0].confidence_level = 95;
    fields.phrase_extras[0].num_levels = 1;
    fields.phrase_extras[0].levels[0].user_id = 1001;
    fields.phrase_extras[0].levels[0].level = 90;
    fake::LegacyPhraseRecognitionEvent event(fields, {9, 8, 7});
    bool delivered = false;
    std::thread deviceThread(
        [&] { delivered = device().deliverRecognitionEvent(7, &event->common); });
    // delivered is a plain bool written by the other thread, so it may be read only after the
    // join.
    deviceThread.join();
    ASSERT_TRUE(delivered);

    const std::vector<RecordingCallback::Delivery> deliveries = callback->deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    const RecordingCallback::Delivery& delivery = deliveries[0];
    EXPECT_EQ(delivery.kind, RecordingCallback::Kind::kPhraseRecognition);
    EXPECT_EQ(delivery.cookie, 42);
    EXPECT_EQ(delivery.phrase.common.model, 1);
    EXPECT_EQ(delivery.phrase.common.type, SoundModelType::KEYPHRASE);
    ASSERT_EQ(delivery.phrase.phraseExtras.size(), 1u);
    EXPECT_EQ(delivery.phrase.phraseExtras[0].confidenceLevel, 95u);
    ASSERT_EQ(delivery.phrase.phraseExtras[0].levels.size(), 1u);
    EXPECT_EQ(delivery.phrase.phraseExtras[0].levels[0].userId, 1001u);
    EXPECT_THAT(std::vector<uint8_t>(delivery.phrase.common.data), ElementsAre(9, 8, 7));
}

// The lambda writes to locals of this test, which works only while the load is still on the stack.
// Checking the count straight after each call, 1 and then 2, shows that the result is neither
// postponed nor reported twice.
TEST_F(LoadTest, ResultCallbackRunsOnceOnTheCallingThreadBeforeTheLoadReturns) {
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    const std::thread::id caller = std::this_thread::get_id();
    int invocations = 0;
    auto resultCallback = [&](int32_t status, SoundModelHandle) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++invocations;
    };

    service->loadSoundModel(soundModel(), callback, 1, resultCallback);
    EXPECT_EQ(invocations, 1);
    service->loadPhraseSoundModel(phraseSoundModel(1), callback, 2, resultCallback);
    EXPECT_EQ(invocations, 2);
}

// The middle value sends a model of key-phrase type through the plain load operation, which
// carries no phrases.
enum class Request { kGeneric, kPlainOfKeyPhraseType, kKeyPhrase };

// openResult decides whether the service gets a device at all, and deviceResult is what that
// device answers to a load. status is what the client must be told, and reachesDevice tells a
// refusal by the device from one the service makes by itself.
struct LoadFailureCase {
    const char* name;
    Request request;
    bool withCallback;
    int openResult;
    int deviceResult;
    int32_t status;
    bool reachesDevice;
};

class LoadFailureTest : public ServiceTest, public ::testing::WithParamInterface<LoadFailureCase> {
  protected:
    static LoadResult load(SoundTriggerHalImpl& service, Request request,
                           const sp<ISoundTriggerHwCallback>& callback) {
        switch (request) {
            case Request::kGeneric:
                return loadModel(service, soundModel(), callback, 5);
            case Request::kPlainOfKeyPhraseType:
                return loadModel(service, soundModel(SoundModelType::KEYPHRASE), callback, 5);
            case Request::kKeyPhrase:
                return loadPhraseModel(service, phraseSoundModel(2), callback, 5);
        }
        // The switch returns for each named value; this line covers the path after it, which the
        // language allows because an enum can hold other numbers.
        return LoadResult();
    }
};

// Each failure is followed by an unload of the failed id and by a second load, to show that the
// failure left no entry behind and that its id isn't given out again.
TEST_P(LoadFailureTest, ReportsItsStatusWithAFreshIdAndRegistersNothing) {
    const LoadFailureCase& row = GetParam();
    // Set before the service is made, so that openResult is in force when the device is opened.
    device().updateScript([&](FakeDeviceScript& script) {
        script.openResult = row.openResult;
        script.loadSoundModel.result = row.deviceResult;
    });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = row.withCallback ? makeCallback() : nullptr;

    const LoadResult failed = load(*service, row.request, callback);

    EXPECT_EQ(failed.invocations, 1);
    EXPECT_EQ(failed.status, row.status);
    EXPECT_EQ(failed.id, 1);
    EXPECT_EQ(device().callCount(DeviceOp::kLoadSoundModel), row.reachesDevice ? 1u : 0u);
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 0u);
    if (callback != nullptr) {
        // The one reference left is this test's own. A client that outlived the failed load would
        // hold a second.
        EXPECT_EQ(callback->getStrongCount(), 1) << "the failed load's client is still alive";
    }
    const bool bound = row.openResult == 0;
    // With a device, the failed id is simply unknown and gives -38. Without one, the answer is -19
    // whatever the id, and in neither case may the device see an unload.
    EXPECT_EQ(service->unloadSoundModel(failed.id), bound ? -38 : -19);
    EXPECT_EQ(device().callCount(DeviceOp::kUnloadSoundModel), 0u);

    // Only the load result is reset. A service whose open failed stays without a device, so its
    // next load gives -19 again, yet still takes id 2.
    device().updateScript([](FakeDeviceScript& script) { script.loadSoundModel.result = 0; });
    const LoadResult next = loadModel(*service, soundModel(), makeCallback(), 6);
    EXPECT_EQ(next.status, bound ? 0 : -19);
    EXPECT_EQ(next.id, 2);
}

// The rows cover three sources of failure: no device gives -19; a refusal by the device is passed
// on unchanged, as -12 or -71; and requests the service turns down itself give -22 without
// reaching the device. That last group is a key-phrase type sent as a plain model, and either kind
// of load without a callback.
INSTANTIATE_TEST_SUITE_P(
    LoadFailures, LoadFailureTest,
    ::testing::Values(
        LoadFailureCase{"UnboundGeneric", Request::kGeneric, true, -ENODEV, 0, -19, false},
        LoadFailureCase{"UnboundKeyPhrase", Request::kKeyPhrase, true, -ENODEV, 0, -19, false},
        LoadFailureCase{"DeviceRefusesGeneric", Request::kGeneric, true, 0, -12, -12, true},
        LoadFailureCase{"DeviceRefusesKeyPhrase", Request::kKeyPhrase, true, 0, -71, -71, true},
        LoadFailureCase{"PlainRequestOfKeyPhraseType", Request::kPlainOfKeyPhraseType, true, 0, 0,
                        -22, false},
        LoadFailureCase{"GenericWithoutCallback", Request::kGeneric, false, 0, 0, -22, false},
        LoadFailureCase{"KeyPhraseWithoutCallback", Request::kKeyPhrase, false, 0, 0, -22, false}),
    CaseName());

TEST_F(LoadTest, RefusedLoadsLeaveNoBlockBehind) {
    device().updateScript([](FakeDeviceScript& script) {
        script.loadSoundModel.result = -12;
        // Recording would keep the details of each call in the fake, and that growth would look
        // like a leak in the service.
        script.recordCalls = false;
    });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();
    // Both models are built before the first measurement, so their own 16 KiB buffers count
    // equally in both readings.
    const ISoundTriggerHw::SoundModel model =
        soundModel(SoundModelType::GENERIC, std::vector<uint8_t>(16 * 1024, 0x3c));
    const ISoundTriggerHw::PhraseSoundModel phraseModel =
        phraseSoundModel(3, std::vector<uint8_t>(16 * 1024, 0x3d));
    // One round first, so that whatever is allocated once is not counted.
    loadModel(*service, model, callback, 1);
    loadPhraseModel(*service, phraseModel, callback, 1);

    const size_t before = heapBytesInUse();
    // Sized so that a leak stands clear of allocator noise: 100 rounds of one 16 KiB model come to
    // 1600 KiB, so a leak in just one of the two load paths already exceeds the 512 KiB allowed
    // below.
    constexpr int kRounds = 100;
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(loadModel(*service, model, callback, 1).status, -12);
        ASSERT_EQ(loadPhraseModel(*service, phraseModel, callback, 1).status, -12);
    }
    const size_t after = heapBytesInUse();

    // Two loads from the first round and 200 from the loop make 202. This proves that each load
    // got as far as the device, and so through the building of its record.
    EXPECT_EQ(device().callCount(DeviceOp::kLoadSoundModel), 2u + 2u * kRounds);
    // A leaked block would leave more than 3 MiB here.
    EXPECT_LT(after, before + 512 * 1024);
}

// When the device stores no handle, the model is used under handle 0, so 0 has to work like any
// other handle and can't stand for a model that isn't loaded.
struct HandleCase {
    const char* name;
    bool deviceStoresHandle;
    sound_model_handle_t expected;
};

class DeviceHandleTest : public ServiceTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(DeviceHandleTest, IsKeptInTheClientAndOnlyTheIdIsShown) {
    const HandleCase& row = GetParam();
    device().updateScript([&](FakeDeviceScript& script) {
        script.loadStoresHandle = row.deviceStoresHandle;
        script.nextHandle = 7;
    });
    sp<SoundTriggerHalImpl> service = makeService();
    sp<RecordingCallback> callback = makeCallback();

    const LoadResult loaded = loadModel(*service, soundModel(), callback, 3);
    ASSERT_EQ(loaded.status, 0);
    ASSERT_EQ(loaded.id, 1);

    // Reaches into the registry by id, since the device handle isn't part of anything the client
    // is told.
    sp<SoundTriggerHalImpl::SoundModelClient> client =
        SoundTriggerHalImplTestPeer::registeredClient(*service, 1);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->mId, 1u);
    EXPECT_EQ(client->mCookie, 3);
    EXPECT_EQ(client->mHalHandle.load(), row.expected);
    // Gives up the test's reference, so that the registry's hold on the client is again what
    // decides its lifetime during the calls below.
    client.clear();

    EXPECT_EQ(service->startRecognition(1, recognitionConfig()), 0);
    EXPECT_EQ(service->stopRecognition(1), 0);
    sound_trigger_model_event fields{};
    fields.model = row.expected;
    fake::LegacyModelEvent event(fields, {});
    // Sent after the stop but before the unload: model events depend on the load, not on a running
    // recognition, while an unload would take the client away.
    ASSERT_TRUE(device().deliverModelEvent(row.expected, event.get()));
    EXPECT_EQ(service->unloadSoundModel(1), 0);

    // Each operation was requested once with id 1, and must have reached the device once with the
    // handle: 7 or 0, depending on the row.
    for (DeviceOp op :
         {DeviceOp::kStartRecognition, DeviceOp::kStopRecognition, DeviceOp::kUnloadSoundModel}) {
        const std::vector<DeviceCall> calls = device().callsOf(op);
        ASSERT_EQ(calls.size(), 1u) << fake::deviceOpName(op);
        EXPECT_EQ(calls[0].handle, row.expected) << fake::deviceOpName(op);
    }
    const std::vector<RecordingCallback::Delivery> deliveries = callback->deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].model.model, 1);
}

INSTANTIATE_TEST_SUITE_P(Handles, DeviceHandleTest,
                         ::testing::Values(HandleCase{"StoredByTheDevice", true, 7},
                                           HandleCase{"NoneStored", false, 0}),
                         CaseName());

TEST_F(LoadTest, KeyPhraseModelReachesTheDeviceAsAKeyPhraseRecord) {
    sp<SoundTriggerHalImpl> service = makeService();
    const ISoundTriggerHw::PhraseSoundModel model = phraseSoundModel(3, {1, 2, 3, 4, 5});

    ASSERT_EQ(loadPhraseModel(*service, model, makeCallback(), 0).status, 0);

    const std::vector<DeviceCall> loads = device().callsOf(DeviceOp::kLoadSoundModel);
    ASSERT_EQ(loads.size(), 1u);
    const auto legacy = loads[0].recordAs<sound_trigger_phrase_sound_model>();
    EXPECT_EQ(legacy.common.type, SOUND_MODEL_TYPE_KEYPHRASE);
    expectLegacyUuid(legacy.common.uuid, 1);
    expectLegacyUuid(legacy.common.vendor_uuid, 2);
    // The offset counts from the start of the record, so the model's bytes must come directly
    // after the full phrase struct.
    EXPECT_EQ(legacy.common.data_offset, sizeof(sound_trigger_phrase_sound_model));
    EXPECT_EQ(legacy.common.data_size, 5u);
    EXPECT_THAT(loads[0].data, ElementsAre(1, 2, 3, 4, 5));
    // Stops here on a wrong count, before the loop reads phrases that were not filled in.
    ASSERT_EQ(legacy.num_phrases, 3u);
    // Each phrase has values of its own, so swapped or repeated entries show. For i = 2 they are
    // id 3, mode 0x103, users 1003 and 2003, and the text "phrase 3".
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("phrase " + std::to_string(i));
        const sound_trigger_phrase& legacyPhrase = legacy.phrases[i];
        EXPECT_EQ(legacyPhrase.id, i + 1);
        EXPECT_EQ(legacyPhrase.recognition_mode, 0x100 + i + 1);
        ASSERT_EQ(legacyPhrase.num_users, 2u);
        EXPECT_EQ(legacyPhrase.users[0], 1000 + i + 1);
        EXPECT_EQ(legacyPhrase.users[1], 2000 + i + 1);
        EXPECT_STREQ(legacyPhrase.locale, "en-US");
        EXPECT_EQ(std::string(legacyPhrase.text), "phrase " + std::to_string(i + 1));
    }
}

struct LayoutCase {
    const char* name;
    Request request;
    int32_t type;
};

class GenericLayoutTest : public ServiceTest, public ::testing::WithParamInterface<LayoutCase> {};

// The record's layout follows the model's type, not the operation used to load it. A phrase
// request whose type is 1 therefore arrives as a generic record, without its phrases.
TEST_P(GenericLayoutTest, EveryTypeButKeyPhraseGetsTheGenericRecord) {
    const LayoutCase& row = GetParam();
    sp<SoundTriggerHalImpl> service = makeService();
    const auto type = static_cast<SoundModelType>(row.type);
    const std::vector<uint8_t> data = {0xde, 0xad, 0xbe, 0xef};

    LoadResult loaded;
    if (row.request == Request::kKeyPhrase) {
        ISoundTriggerHw::PhraseSoundModel model = phraseSoundModel(2, data);
        // Overrides the type after the phrases are built, which gives a request that has phrases
        // but doesn't claim to be a key-phrase model.
        model.common.type = type;
        loaded = loadPhraseModel(*service, model, makeCallback(), 0);
    } else {
        loaded = loadModel(*service, soundModel(type, data), makeCallback(), 0);
    }
    ASSERT_EQ(loaded.status, 0);

    const std::vector<DeviceCall> loads = device().callsOf(DeviceOp::kLoadSoundModel);
    ASSERT_EQ(loads.size(), 1u);
    const auto legacy = loads[0].recordAs<sound_trigger_sound_model>();
    // Compared as a number, because -1 and 7 must arrive unchanged even where the enum has no name
    // for them.
    EXPECT_EQ(fake::rawType(legacy), row.type);
    expectLegacyUuid(legacy.uuid, 1);
    expectLegacyUuid(legacy.vendor_uuid, 2);
    // The data follows the generic struct here. An offset taken from the phrase struct would point
    // the device past the start of the bytes.
    EXPECT_EQ(legacy.data_offset, sizeof(sound_trigger_sound_model));
    EXPECT_EQ(legacy.data_size, data.size());
    EXPECT_THAT(loads[0].data, ElementsAreArray(data));
}

INSTANTIATE_TEST_SUITE_P(Types, GenericLayoutTest,
                         ::testing::Values(LayoutCase{"Generic", Request::kGeneric, 1},
                                           LayoutCase{"Unknown", Request::kGeneric, -1},
                                           LayoutCase{"UndefinedNumber", Request::kGeneric, 7},
                                           LayoutCase{"KeyPhraseRequestOfGenericType",
                                                      Request::kKeyPhrase, 1}),
                         CaseName());

}  // namespace
}  // namespace testing
}  // namespace earshot
