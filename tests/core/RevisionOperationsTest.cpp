// The 2.2 and 2.3 operations against the fake device at API 1.0 to 1.3, with and without the
// entries of each version's additions: what reaches the device, and what each answers.
#include <errno.h>

#include <cstddef>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "RevisionTest.h"

namespace earshot {
namespace testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using V2_3::ModelParameter;
using Discriminator = V2_3::OptionalModelParameterRange::hidl_discriminator;

// The fake hands this handle to the model loaded in SetUp. Tests pass mId to the service and look
// for this value in the device calls, which shows that the id was translated.
constexpr sound_model_handle_t kHandle = 9;
// Neither 0 nor the -ENOSYS of a refusal, so a status equal to it shows that the device's own
// answer was passed on.
constexpr int kDeviceAnswer = -EIO;

// One loaded generic model on a device of the row's shape.
class RevisionOperationsTest : public RevisionTest,
                               public ::testing::WithParamInterface<DeviceShape> {
  protected:
    void SetUp() override {
        const DeviceShape shape = GetParam();
        // The script is set before the service is made and the model loaded, so both already meet
        // the row's version and entries, and the load draws kHandle.
        device().updateScript([&](FakeDeviceScript& script) {
            script.version = shape.version;
            script.offersGetModelState = shape.offersAdditions;
            script.offersExtendedProperties = shape.offersAdditions;
            script.offersExtendedStart = shape.offersAdditions;
            script.offersParameters = shape.offersAdditions;
            script.nextHandle = kHandle;
        });
        mService = makeRevisionService();
        mCallback = makeCallback();
        const LoadResult loaded = loadModel(*mService, soundModel(), mCallback, 5);
        // A fatal failure here keeps the test body from running, so no test works with an mId that
        // was never given.
        ASSERT_EQ(loaded.status, 0);
        mId = loaded.id;
    }

    // Both conditions are needed. A 1.3 device without the entries reaches nothing, and a 1.1
    // device with the entries still fails a check for 1.2 because the version decides as well.
    bool reachesAtLeast(uint32_t version) const {
        return GetParam().offersAdditions && GetParam().version >= version;
    }
    // With the entries offered, a 1.2 device passes this check but not hasApi13(), so it is the
    // one row that answers the state query while refusing parameters and extended starts.
    bool hasStateQuery() const { return reachesAtLeast(SOUND_TRIGGER_DEVICE_API_VERSION_1_2); }
    bool hasApi13() const { return reachesAtLeast(SOUND_TRIGGER_DEVICE_API_VERSION_1_3); }

    sp<SoundTriggerHw> mService;
    sp<RecordingCallback> mCallback;
    SoundModelHandle mId = 0;
};

TEST_P(RevisionOperationsTest, ModelStateReachesOnlyADeviceOfApi12WithTheOperation) {
    // This answer is scripted on each shape, also on those where it must stay unseen, so a call
    // that slipped through would show up as -EIO instead of -ENOSYS.
    device().updateScript([](FakeDeviceScript& script) { script.getModelState.result = -EIO; });
    // The id was never given out, so the refusal must come from the service on each shape, even
    // where the device has the operation.
    EXPECT_EQ(mService->getModelState(mId + 100), -ENOSYS) << "unknown model";
    EXPECT_EQ(device().callCount(DeviceOp::kGetModelState), 0u);

    const int32_t status = mService->getModelState(mId);
    if (!hasStateQuery()) {
        EXPECT_EQ(status, -ENOSYS);
        EXPECT_EQ(device().callCount(DeviceOp::kGetModelState), 0u);
        return;
    }
    // The device's error comes back unchanged rather than being turned into a general failure.
    EXPECT_EQ(status, kDeviceAnswer);
    const std::vector<DeviceCall> calls = device().callsOf(DeviceOp::kGetModelState);
    ASSERT_EQ(calls.size(), 1u);
    // The device is asked with its own handle, not with the id the client used.
    EXPECT_EQ(calls[0].handle, kHandle);
}

TEST_P(RevisionOperationsTest, ParametersReachOnlyADeviceOfApi13WithTheOperations) {
    // Setting is scripted to fail while getting succeeds with 17. One run thus shows an error
    // passed through by the setter and a value passed through by the getter.
    device().updateScript([](FakeDeviceScript& script) {
        script.setParameter.result = kDeviceAnswer;
        script.parameterValue = 17;
    });
    const int32_t set = mService->setParameter(mId, ModelParameter::THRESHOLD_FACTOR, -12);
    const ParameterResult got = getParameter(*mService, mId, ModelParameter::THRESHOLD_FACTOR);
    const ParameterResult range = queryParameter(*mService, mId, ModelParameter::THRESHOLD_FACTOR);
    // The result callback must run exactly once, whether the call is answered or refused, so this
    // is checked before the two outcomes part.
    EXPECT_EQ(got.invocations, 1);
    EXPECT_EQ(range.invocations, 1);
    if (!hasApi13()) {
        EXPECT_EQ(set, -ENOSYS);
        EXPECT_EQ(got.status, -ENOSYS);
        // A refused get still hands a value to its callback, and that value must be 0, not the
        // scripted 17.
        EXPECT_EQ(got.value, 0);
        EXPECT_EQ(range.status, -ENOSYS);
        EXPECT_EQ(range.range.getDiscriminator(), Discriminator::noinit);
        // The counts are unsigned, so the sum is 0 only if none of the three operations was
        // called.
        EXPECT_EQ(device().callCount(DeviceOp::kSetParameter) +
                      device().callCount(DeviceOp::kGetParameter) +
                      device().callCount(DeviceOp::kQueryParameter),
                  0u);
        return;
    }
    EXPECT_EQ(set, kDeviceAnswer);
    const std::vector<DeviceCall> sets = device().callsOf(DeviceOp::kSetParameter);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].handle, kHandle);
    // The HIDL enum value must arrive as the device header's constant, and the negative value -12
    // must keep its sign on the way.
    EXPECT_EQ(sets[0].parameter, MODEL_PARAMETER_THRESHOLD_FACTOR);
    EXPECT_EQ(sets[0].parameterValue, -12);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.value, 17);
    EXPECT_EQ(range.status, 0);
    ASSERT_EQ(range.range.getDiscriminator(), Discriminator::range);
    // The test scripts no range, so -50 to 50 is what the fake answers by default. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(range.range.range(), (V2_3::ModelParameterRange{-50, 50}));
}

TEST_P(RevisionOperationsTest, ExtendedPropertiesComeOnlyFromADeviceOfApi13WithTheOperation) {
    // The two sources are made distinguishable: the plain query fails with -EAGAIN and describes
    // itself as \"plain\", while the extended record carries \"extended\".
    device().updateScript([](FakeDeviceScript& script) {
        std::strcpy(script.properties.description, "plain");
        script.getProperties.result = -EAGAIN;
    });
    const Properties_2_3Result result = queryProperties_2_3(*mService);
    EXPECT_EQ(result.invocations, 1);
    if (!hasApi13()) {
        EXPECT_EQ(result.status, -EAGAIN) << "the plain query's own answer";
        // The description is handed on even though the status is an error, and the fields that 2.3
        // added stay empty or 0 because the plain record has no source for them.
        EXPECT_EQ(result.properties.base.description, "plain");
        EXPECT_TRUE(result.properties.supportedModelArch.empty());
        EXPECT_EQ(result.properties.audioCapabilities, 0u);
        EXPECT_EQ(device().callCount(DeviceOp::kGetPropertiesExtended), 0u);
        return;
    }
    // A status of 0 proves that the plain query had no say here, since it is scripted to answer
    // -EAGAIN.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.properties.base.description, "extended");
    EXPECT_EQ(result.properties.supportedModelArch, "fake-arch");
    EXPECT_EQ(result.properties.audioCapabilities,
              static_cast<uint32_t>(V2_3::AudioCapabilities::NOISE_SUPPRESSION));
}

TEST_P(RevisionOperationsTest, ExtendedStartOrPlainStartOrRefusalOfAnAskedCapability) {
    // Both configurations carry the same three bytes and differ in audioCapabilities alone, so a
    // different outcome can only be due to the capability asked for.
    V2_3::RecognitionConfig plain{};
    plain.base = recognitionConfig_2_1(memoryWith({1, 2, 3}));
    V2_3::RecognitionConfig asking = plain;
    asking.audioCapabilities = static_cast<uint32_t>(V2_3::AudioCapabilities::NOISE_SUPPRESSION);

    const int32_t plainStatus = mService->startRecognition_2_3(mId, plain);
    // No stop comes between the two starts. On a device that takes extended starts the second one
    // must also succeed and reach the device.
    const int32_t askingStatus = mService->startRecognition_2_3(mId, asking);
    EXPECT_EQ(plainStatus, 0);
    if (!hasApi13()) {
        // An older start call has no place for the capability, so the service refuses instead of
        // starting without it. A start that asks for nothing loses nothing and goes through the
        // plain call.
        EXPECT_EQ(askingStatus, -ENOSYS) << "a capability asked for was dropped";
        EXPECT_EQ(device().callCount(DeviceOp::kStartRecognitionExtended), 0u);
        const std::vector<DeviceCall> starts = device().callsOf(DeviceOp::kStartRecognition);
        ASSERT_EQ(starts.size(), 1u) << "only the start that asks nothing is made";
        EXPECT_THAT(starts[0].data, ElementsAre(1, 2, 3));
        return;
    }
    EXPECT_EQ(askingStatus, 0);
    // Once the extended start exists it is used for both requests, even for the one that asks for
    // no capability.
    EXPECT_EQ(device().callCount(DeviceOp::kStartRecognition), 0u);
    const std::vector<DeviceCall> starts = device().callsOf(DeviceOp::kStartRecognitionExtended);
    ASSERT_EQ(starts.size(), 2u);
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE("start " + std::to_string(i));
        // The record is read back as the full 1.3 structure, so the header, the nested base and
        // the payload position can be checked separately.
        const auto record = starts[i].recordAs<sound_trigger_recognition_config_extended_1_3>();
        EXPECT_EQ(record.header.version, SOUND_TRIGGER_DEVICE_API_VERSION_1_3);
        EXPECT_EQ(record.header.size, sizeof(sound_trigger_recognition_config_extended_1_3));
        EXPECT_EQ(record.base.capture_handle, 21);
        EXPECT_EQ(record.base.data_size, 3u);
        // The offset counts from base, not from the start of the record. The payload follows the
        // whole extended record, so the bytes in front of base are subtracted from the record's
        // size.
        EXPECT_EQ(record.base.data_offset,
                  sizeof(record) - offsetof(sound_trigger_recognition_config_extended_1_3, base));
        EXPECT_THAT(starts[i].data, ElementsAre(1, 2, 3));
        EXPECT_EQ(starts[i].handle, kHandle);
        // The device gets the service's own function rather than anything from the client, so
        // events pass through the service before a client sees them.
        EXPECT_EQ(starts[i].recognitionCallback, &SoundTriggerHalImpl::recognitionCallback);
    }
    // The capability word is the one field expected to differ between the two starts: 0 for the
    // first, noise suppression for the second.
    EXPECT_EQ(
        starts[0].recordAs<sound_trigger_recognition_config_extended_1_3>().audio_capabilities, 0u);
    EXPECT_EQ(
        starts[1].recordAs<sound_trigger_recognition_config_extended_1_3>().audio_capabilities,
        SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION);
}

TEST_P(RevisionOperationsTest, UnknownModelsAreRefusedBeforeTheDeviceHearsOfThem) {
    // One past the only id loaded, so it is a plausible id with no model behind it.
    const SoundModelHandle unknown = mId + 1;
    // Taken after SetUp, so whatever the load caused is left out and only calls made by the
    // refused operations could change the count.
    const size_t before = device().operationCallCount();
    // On older shapes -ENOSYS would also come back for a known model. The row with API 1.3 and its
    // entries is the telling one, since there the same calls with mId do reach the device.
    EXPECT_EQ(mService->setParameter(unknown, ModelParameter::THRESHOLD_FACTOR, 1), -ENOSYS);
    EXPECT_EQ(getParameter(*mService, unknown, ModelParameter::THRESHOLD_FACTOR).status, -ENOSYS);
    EXPECT_EQ(queryParameter(*mService, unknown, ModelParameter::THRESHOLD_FACTOR).status, -ENOSYS);
    EXPECT_EQ(mService->startRecognition_2_3(unknown, V2_3::RecognitionConfig{}), -ENOSYS);
    EXPECT_EQ(mService->startRecognition_2_1(unknown, recognitionConfig_2_1(hidl_memory())),
              -ENOSYS);
    EXPECT_EQ(device().operationCallCount(), before);
}

// The shapes are four versions, each with and without the entries, so the five tests above run
// eight times each, 40 cases in all.
INSTANTIATE_TEST_SUITE_P(DeviceVersions, RevisionOperationsTest,
                         ::testing::ValuesIn(allDeviceShapes()), CaseName());

// The rows below need a 1.3 device that offers everything: the default fake.
class Api13Test : public RevisionTest {
  protected:
    void SetUp() override {
        // Only the handle is scripted; the version and the entries stay at the fake's defaults.
        device().updateScript([](FakeDeviceScript& script) { script.nextHandle = kHandle; });
        mService = makeRevisionService();
        mCallback = makeCallback();
        const LoadResult loaded = loadModel(*mService, soundModel(), mCallback, 5);
        ASSERT_EQ(loaded.status, 0);
        mId = loaded.id;
    }

    sp<SoundTriggerHw> mService;
    sp<RecordingCallback> mCallback;
    SoundModelHandle mId = 0;
};

TEST_F(Api13Test, InvalidAndUnknownParametersAreRefusedWithoutADeviceCall) {
    // INVALID is a named value, while 7 and -2 are cast to stand for numbers a client could send
    // without the enum naming them. The model is known, so the refusal is -EINVAL and not the
    // -ENOSYS of an unknown model.
    for (const ModelParameter parameter : {ModelParameter::INVALID, static_cast<ModelParameter>(7),
                                           static_cast<ModelParameter>(-2)}) {
        SCOPED_TRACE("parameter " + std::to_string(static_cast<int32_t>(parameter)));
        EXPECT_EQ(mService->setParameter(mId, parameter, 0), -EINVAL);
        EXPECT_EQ(getParameter(*mService, mId, parameter).status, -EINVAL);
        const ParameterResult range = queryParameter(*mService, mId, parameter);
        EXPECT_EQ(range.status, -EINVAL);
        EXPECT_EQ(range.range.getDiscriminator(), Discriminator::noinit);
    }
    EXPECT_EQ(device().callCount(DeviceOp::kSetParameter) +
                  device().callCount(DeviceOp::kGetParameter) +
                  device().callCount(DeviceOp::kQueryParameter),
              0u);
}

TEST_F(Api13Test, QueryGivesARangeOnlyWhenTheDeviceAnswersZeroWithStartAtMostEnd) {
    // The fields result and range are what the device is told to answer; status and hasRange are
    // what the client must see.
    struct Case {
        const char* name;
        int result;
        sound_trigger_model_parameter_range_t range;
        int32_t status;
        bool hasRange;
    };
    // Equal ends such as 3 and 3 still make a range. With 5 and 4 the status stays 0 but no range
    // is given. The refusal carries a usable range on purpose, to show that it is withheld when
    // the status is an error.
    const Case cases[] = {
        {"a range", 0, {-50, 50}, 0, true},
        {"a single value", 0, {3, 3}, 0, true},
        {"start after end", 0, {5, 4}, 0, false},
        {"a refusal", -EINVAL, {-50, 50}, -EINVAL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().updateScript([&](FakeDeviceScript& script) {
            script.queryParameter.result = c.result;
            script.parameterRange = c.range;
        });
        const ParameterResult result =
            queryParameter(*mService, mId, ModelParameter::THRESHOLD_FACTOR);
        EXPECT_EQ(result.status, c.status);
        // This check is fatal because range() may be read only while the union holds a range.
        ASSERT_EQ(result.range.getDiscriminator() == Discriminator::range, c.hasRange);
        if (c.hasRange) {
            EXPECT_EQ(result.range.range(),
                      (V2_3::ModelParameterRange{c.range.start, c.range.end}));
        }
    }
}

TEST_F(Api13Test, AFailedGetReportsNoValue) {
    device().updateScript([](FakeDeviceScript& script) {
        // The device fails but leaves 44 behind. The client must get 0, so the value is not passed
        // on along with the error.
        script.getParameter.result = -EINVAL;
        script.parameterValue = 44;
    });
    const ParameterResult result = getParameter(*mService, mId, ModelParameter::THRESHOLD_FACTOR);
    EXPECT_EQ(result.status, -EINVAL);
    EXPECT_EQ(result.value, 0);
}

// An extended record is used only when its header promises a whole 1.3 record.
TEST_F(Api13Test, ExtendedRecordsThatPromiseTooLittleFallBackToThePlainProperties) {
    using Extended = sound_trigger_properties_extended_1_3;
    // The version and size go into the record's header; empty removes the record altogether, and
    // the other two fields are then unused.
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t size;
        bool empty;
    };
    // Each of the last two rows breaks one condition only: a full size under version 1.2, then
    // version 1.3 with a size one byte short. Either alone must cause the fallback.
    const Case cases[] = {
        {"no record", 0, 0, true},
        {"version 1.2", SOUND_TRIGGER_DEVICE_API_VERSION_1_2, sizeof(Extended), false},
        {"too small", SOUND_TRIGGER_DEVICE_API_VERSION_1_3, sizeof(Extended) - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device().updateScript([&](FakeDeviceScript& script) {
            std::strcpy(script.properties.description, "plain");
            if (c.empty) {
                script.extendedProperties.clear();
                return;
            }
            // The record is rebuilt in each round because the first row left it empty, and copying
            // a whole structure out of an empty buffer would read past its end.
            script.extendedProperties = fake::defaultExtendedProperties();
            Extended record;
            // The record is kept as raw bytes, so it is copied out, changed and copied back
            // instead of being accessed through a cast pointer, which could break alignment and
            // aliasing rules.
            std::memcpy(&record, script.extendedProperties.data(), sizeof(record));
            record.header.version = c.version;
            record.header.size = c.size;
            std::memcpy(script.extendedProperties.data(), &record, sizeof(record));
        });
        const Properties_2_3Result result = queryProperties_2_3(*mService);
        // The fallback counts as a success: the plain answer is given with status 0, and the 2.3
        // fields stay at their empty values.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.properties.base.description, "plain");
        EXPECT_TRUE(result.properties.supportedModelArch.empty());
        EXPECT_EQ(result.properties.audioCapabilities, 0u);
    }
}

TEST_F(Api13Test, ArchitectureFilledToTheBrimIsCutAtItsField) {
    device().updateScript([](FakeDeviceScript& script) {
        sound_trigger_properties_extended_1_3 record;
        std::memcpy(&record, script.extendedProperties.data(), sizeof(record));
        // The whole field is filled, leaving no terminating zero. Reading it as an ordinary C
        // string would run on into whatever follows.
        std::memset(record.supported_model_arch, 'a', sizeof(record.supported_model_arch));
        std::memcpy(script.extendedProperties.data(), &record, sizeof(record));
    });
    const Properties_2_3Result result = queryProperties_2_3(*mService);
    EXPECT_EQ(result.status, 0);
    // The expected text has the full SOUND_TRIGGER_MAX_STRING_LEN characters: none is lost to a
    // missing terminator and none is added from behind the field.
    EXPECT_EQ(result.properties.supportedModelArch, std::string(SOUND_TRIGGER_MAX_STRING_LEN, 'a'));
}

// The state answer is a recognition event of status 3 through the model's recognition callback.
TEST_F(Api13Test, StateAnswerReachesTheModelsCallbackWithItsIdAndStatus3) {
    // The model must be running first, since the last check asks whether it still is after the
    // state answer.
    ASSERT_EQ(mService->startRecognition(mId, recognitionConfig()), 0);
    device().updateScript([](FakeDeviceScript& script) {
        // The hook delivers the event from inside the device's getModelState, as if the device
        // answered before returning. The service must therefore accept a recognition event while
        // its own call is still under way.
        script.getModelState.hook = [](const DeviceCall& call) {
            sound_trigger_recognition_event fields{};
            fields.status = RECOGNITION_STATUS_GET_STATE_RESPONSE;
            fields.type = SOUND_MODEL_TYPE_GENERIC;
            fields.model = call.handle;
            fake::LegacyEvent<sound_trigger_recognition_event> event(fields, {4, 5});
            FakeSoundTriggerDevice::instance().deliverRecognitionEvent(call.handle, event.get());
        };
    });
    EXPECT_EQ(mService->getModelState(mId), 0);
    const auto deliveries = mCallback->deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    // The event left the device with handle 9 in its model field; the client must find its own id
    // there.
    EXPECT_EQ(deliveries[0].recognition.model, mId);
    EXPECT_EQ(static_cast<uint32_t>(deliveries[0].recognition.status),
              static_cast<uint32_t>(RECOGNITION_STATUS_GET_STATE_RESPONSE));
    EXPECT_THAT(dumpOf(*mService), HasSubstr(", running,")) << "a state answer ends nothing";
}

TEST_F(Api13Test, AnUnboundServiceAnswersMinus19Everywhere) {
    sp<SoundTriggerHw> unbound;
    // The failed open has to be scripted before the new service is made. The fixture's service
    // already exists and is dropped first, so the two are not held side by side.
    device().updateScript([](FakeDeviceScript& script) { script.openResult = -ENODEV; });
    mService.clear();
    unbound = makeRevisionService();
    const size_t before = device().operationCallCount();
    // Id 1 was never loaded in this service, yet the answer is -ENODEV and not -ENOSYS, so a
    // missing device takes precedence over an unknown model.
    EXPECT_EQ(unbound->getModelState(1), -ENODEV);
    EXPECT_EQ(unbound->setParameter(1, ModelParameter::THRESHOLD_FACTOR, 0), -ENODEV);
    EXPECT_EQ(getParameter(*unbound, 1, ModelParameter::THRESHOLD_FACTOR).status, -ENODEV);
    EXPECT_EQ(queryParameter(*unbound, 1, ModelParameter::THRESHOLD_FACTOR).status, -ENODEV);
    EXPECT_EQ(unbound->startRecognition_2_3(1, V2_3::RecognitionConfig{}), -ENODEV);
    const Properties_2_3Result properties = queryProperties_2_3(*unbound);
    EXPECT_EQ(properties.status, -ENODEV);
    EXPECT_EQ(properties.properties, V2_3::Properties{});
    sp<RecordingCallback_2_1> callback = makeCallback_2_1();
    // The model carries one real byte of memory, so the refusal cannot be blamed on empty data.
    EXPECT_EQ(loadModel_2_1(*unbound, soundModel_2_1(memoryWith({1})), callback, 1).status,
              -ENODEV);
    EXPECT_EQ(device().operationCallCount(), before);
    EXPECT_THAT(dumpOf(*unbound), HasSubstr("module: none bound"));
}

}  // namespace
}  // namespace testing
}  // namespace earshot
