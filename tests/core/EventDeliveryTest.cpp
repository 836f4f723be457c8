// Device events on their way to the service client: which callback operation they reach, what
// they carry, and which ones are dropped with a warning.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "RecognitionEvents.h"
#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using ::android::hardware::audio::common::V2_0::AudioChannelMask;
using ::android::hardware::audio::common::V2_0::AudioFormat;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Delivery = RecordingCallback::Delivery;
using Kind = RecordingCallback::Kind;

// Loads one model through the service, starts it, then sends events in by the callbacks the
// service gave the fake device, and compares what the recording callback and the log hold
// afterwards. Setup has to load before it starts, because the start needs the id the load
// returned. Most tests go through the fake's deliver calls, which look the model up by device
// handle. The dropped-event and death tests call the recorded function pointers themselves, so
// that they can pass a null event or a cookie of their own choosing.
constexpr CallbackCookie kCookie = 77;
// Set apart from the id the service hands out, so an event that kept its device handle can't pass
// for one stamped with the id.
constexpr sound_model_handle_t kHandle = 3;

// One loaded generic model (device handle 3) with its recognition started; the log is cleared
// of the binding's line.
class EventDeliveryTest : public ServiceTest {
  protected:
    void SetUp() override {
        // Must come before the load, which is when the fake gives out the handle.
        device().updateScript([](FakeDeviceScript& script) { script.nextHandle = kHandle; });
        mService = makeService();
        mCallback = makeCallback();
        const LoadResult loaded = loadModel(*mService, soundModel(), mCallback, kCookie);
        ASSERT_EQ(loaded.status, 0);
        mId = loaded.id;
        // Guards the tests below: were the two numbers equal, comparing against mId would prove
        // nothing about the translation from handle to id.
        ASSERT_NE(mId, kHandle);
        ASSERT_EQ(mService->startRecognition(mId, recognitionConfig()), 0);
        // The recorded calls hold the callback pointers and cookies that the service registered,
        // which the dropped-event and death tests use directly.
        mLoad = device().callsOf(DeviceOp::kLoadSoundModel).at(0);
        mStart = device().callsOf(DeviceOp::kStartRecognition).at(0);
        ASSERT_NE(mLoad.modelCallback, nullptr);
        ASSERT_NE(mStart.recognitionCallback, nullptr);
        // The tests expect an empty log or an exact set of lines, so whatever setup wrote must be
        // gone before the first event.
        mLog.clear();
    }

    // Runs deliver on a thread of its own, as the device would, and returns that thread's id.
    template <typename Deliver>
    static std::thread::id onDeviceThread(Deliver deliver) {
        std::thread::id id;
        std::thread thread([&] {
            id = std::this_thread::get_id();
            deliver();
        });
        // The join comes before id is read and before the captured references go out of scope. It
        // also makes the thread's writes, such as a caller's delivered flag, visible to the test.
        thread.join();
        return id;
    }

    sp<SoundTriggerHalImpl> mService;
    sp<RecordingCallback> mCallback;
    SoundModelHandle mId = 0;
    DeviceCall mLoad;
    DeviceCall mStart;
};

// The type is a plain number, not the enum, so that rows can use values the enum doesn't define,
// such as 9.
struct RoutingCase {
    const char* name;
    int32_t type;
    Kind kind;
};

class RecognitionRoutingTest : public EventDeliveryTest,
                               public ::testing::WithParamInterface<RoutingCase> {};

// The event is built as a phrase record in every row, and only its type number differs. That shows
// the service picks the operation from the type: type 0 goes to the phrase operation, while 1, -1
// and 9 go to the plain one.
TEST_P(RecognitionRoutingTest, TypeAloneChoosesTheOperationAndTheEventIsStampedWithTheId) {
    const RoutingCase& row = GetParam();
    fake::LegacyPhraseRecognitionEvent event(legacyRecognition(row.type), kRecognitionData,
                                             /*gap=*/8);
    bool delivered = false;
    const std::thread::id deviceThread = onDeviceThread(
        [&] { delivered = device().deliverRecognitionEvent(kHandle, &event->common); });
    ASSERT_TRUE(delivered);

    const std::vector<Delivery> deliveries = mCallback->deliveries();
    ASSERT_THAT(deliveries, SizeIs(1));
    const Delivery& delivery = deliveries[0];
    EXPECT_EQ(delivery.kind, row.kind);
    EXPECT_EQ(delivery.cookie, kCookie);
    // Equal thread ids show that the service calls the client straight from the device's thread,
    // with no hand-over to another one.
    EXPECT_EQ(delivery.thread, deviceThread);
    EXPECT_EQ(delivery.dataAddress, event.dataStart()) << "the data should be passed in place";
    EXPECT_FALSE(delivery.dataOwned);
    // The two operations fill different members of the delivery, so only the one that matches the
    // kind is compared. For a phrase, the shared fields sit in common and must equal those of a
    // plain recognition.
    if (row.kind == Kind::kRecognition) {
        EXPECT_EQ(delivery.recognition, expectedRecognition(row.type, mId));
    } else {
        EXPECT_EQ(delivery.phrase.common, expectedRecognition(row.type, mId));
        EXPECT_EQ(delivery.phrase.phraseExtras, expectedPhraseExtras());
    }
    EXPECT_THAT(serviceLog(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Types, RecognitionRoutingTest,
                         ::testing::Values(RoutingCase{"KeyPhrase", 0, Kind::kPhraseRecognition},
                                           RoutingCase{"Generic", 1, Kind::kRecognition},
                                           RoutingCase{"Unknown", -1, Kind::kRecognition},
                                           RoutingCase{"UndefinedNumber", 9, Kind::kRecognition}),
                         CaseName());

TEST_F(EventDeliveryTest, ModelEventArrivesWithItsStatusAndDataInPlace) {
    sound_trigger_model_event fields{};
    fields.status = -3;
    fields.model = kHandle;
    fake::LegacyModelEvent event(fields, {1, 2, 3, 4, 5, 6}, /*gap=*/4);

    bool delivered = false;
    const std::thread::id deviceThread =
        onDeviceThread([&] { delivered = device().deliverModelEvent(kHandle, event.get()); });
    // Checked first, since a delivery that never entered the service would make the later checks
    // fail for an unrelated reason.
    ASSERT_TRUE(delivered);

    const std::vector<Delivery> deliveries = mCallback->deliveries();
    ASSERT_THAT(deliveries, SizeIs(1));
    const Delivery& delivery = deliveries[0];
    EXPECT_EQ(delivery.kind, Kind::kModel);
    EXPECT_EQ(delivery.cookie, kCookie);
    EXPECT_EQ(delivery.thread, deviceThread);
    EXPECT_EQ(delivery.model.model, mId);
    // The status must cross as the same 32 bits. In two's complement -3 is 2^32 - 3, which is
    // 0xFFFFFFFD.
    EXPECT_EQ(static_cast<uint32_t>(delivery.model.status), 0xFFFFFFFDu);
    EXPECT_THAT(std::vector<uint8_t>(delivery.model.data), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(delivery.dataAddress, event.dataStart());
    EXPECT_FALSE(delivery.dataOwned);
    EXPECT_THAT(serviceLog(), IsEmpty());
}

// The fake finds the model by handle 3 and calls its client, but the event itself names model 7.
// The service compares the two and drops the event.
TEST_F(EventDeliveryTest, ModelEventForAnotherHandleIsDroppedWithAWarning) {
    sound_trigger_model_event fields{};
    fields.model = 7;
    fake::LegacyModelEvent event(fields, {1});

    // True here says that the callback was called, not that the client was told; the drop happens
    // inside the service.
    ASSERT_TRUE(device().deliverModelEvent(kHandle, event.get()));

    EXPECT_EQ(mCallback->deliveryCount(), 0u);
    EXPECT_THAT(serviceLog(),
                ElementsAre(LogLine{kWarning, kTag,
                                    "soundModelCallback call with wrong handle 7 on client with "
                                    "handle 3"}));
}

// Neither kind of event uses up the registration: three rounds go through without another load or
// start. The calls run on the test's own thread, so their order is fixed.
TEST_F(EventDeliveryTest, EveryEventOfAModelIsDeliveredInTurn) {
    sound_trigger_model_event modelFields{};
    modelFields.model = kHandle;
    fake::LegacyModelEvent modelEvent(modelFields, {});
    fake::LegacyPhraseRecognitionEvent recognition(legacyRecognition(1), kRecognitionData);

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(device().deliverModelEvent(kHandle, modelEvent.get()));
        ASSERT_TRUE(device().deliverRecognitionEvent(kHandle, &recognition->common));
    }

    const std::vector<Delivery> deliveries = mCallback->deliveries();
    ASSERT_THAT(deliveries, SizeIs(6));
    for (size_t i = 0; i < deliveries.size(); ++i) {
        // Each round sends the model event first, so indexes 0, 2 and 4 are model events and 1, 3
        // and 5 are recognitions.
        EXPECT_EQ(deliveries[i].kind, i % 2 == 0 ? Kind::kModel : Kind::kRecognition);
        EXPECT_EQ(deliveries[i].cookie, kCookie);
    }
}

enum class Entry { kModel, kRecognition };

// nullEvent chooses which argument is null: true sends no event with the real cookie, false sends
// a valid event with no cookie. Exactly one of the two is null in each row.
struct DroppedCase {
    const char* name;
    Entry entry;
    bool nullEvent;
    // The warning; null where its wording is the implementer's.
    const char* warning;
};

class DroppedEventTest : public EventDeliveryTest,
                         public ::testing::WithParamInterface<DroppedCase> {};

TEST_P(DroppedEventTest, LogsOneWarningAndDeliversNothing) {
    const DroppedCase& row = GetParam();
    sound_trigger_model_event modelFields{};
    modelFields.model = kHandle;
    fake::LegacyModelEvent modelEvent(modelFields, {});
    fake::LegacyPhraseRecognitionEvent recognition(legacyRecognition(1), kRecognitionData);

    // The device's entry points, called as a faulty device would: no event, or no cookie.
    if (row.entry == Entry::kModel) {
        mLoad.modelCallback(row.nullEvent ? nullptr : modelEvent.get(),
                            row.nullEvent ? mLoad.cookie : nullptr);
    } else {
        mStart.recognitionCallback(row.nullEvent ? nullptr : &recognition->common,
                                   row.nullEvent ? mStart.cookie : nullptr);
    }

    EXPECT_EQ(mCallback->deliveryCount(), 0u);
    const std::vector<LogLine> lines = serviceLog();
    // Stops the test before lines[0] is read from an empty log.
    ASSERT_THAT(lines, SizeIs(1));
    EXPECT_EQ(lines[0].priority, kWarning);
    if (row.warning != nullptr) {
        EXPECT_EQ(lines[0].message, row.warning);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DroppedEventTest,
                         ::testing::Values(DroppedCase{"NullModelEvent", Entry::kModel, true,
                                                       "soundModelCallback called with NULL event"},
                                           DroppedCase{"NullRecognitionEvent", Entry::kRecognition,
                                                       true, "recognitionCallback call NULL event"},
                                           DroppedCase{"ModelEventWithoutCookie", Entry::kModel,
                                                       false,
                                                       "soundModelCallback called on stale client"},
                                           DroppedCase{"RecognitionEventWithoutCookie",
                                                       Entry::kRecognition, false, nullptr}),
                         CaseName());

using EventDeliveryDeathTest = EventDeliveryTest;

// The dropped-event rows pair a null event with a real cookie, which can't show in what order the
// two are looked at. Here the cookie is unusable, so the child survives only if both callbacks
// return on the null event first.
TEST_F(EventDeliveryDeathTest, NullEventLeavesTheCookieUntouched) {
    // In this style the child runs the test binary again from the start, so it goes through SetUp
    // itself and has its own mLoad and mStart.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An address no client lives at: following it would crash the child.
    void* const bogusCookie = reinterpret_cast<void*>(uintptr_t{0x10});
    EXPECT_EXIT(
        {
            mLoad.modelCallback(nullptr, bogusCookie);
            mStart.recognitionCallback(nullptr, bogusCookie);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace testing
}  // namespace earshot
