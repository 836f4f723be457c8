// The service's state dump through debug(fd, args).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "RevisionTest.h"

namespace earshot {
namespace testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using ServiceDumpTest = RevisionTest;

TEST_F(ServiceDumpTest, ShowsTheModuleAndEachModelsState) {
    device().updateScript([](FakeDeviceScript& script) {
        script.version = SOUND_TRIGGER_DEVICE_API_VERSION_1_2;
        script.nextHandle = 70;
    });
    sp<SoundTriggerHw> service = makeRevisionService();
    sp<RecordingCallback_2_1> callback = makeCallback_2_1();
    const SoundModelHandle generic = loadModel(*service, soundModel(), callback, 1).id;
    const SoundModelHandle phrase =
        loadPhraseModel_2_1(*service, phraseSoundModel_2_1(memoryWith({1}), 1), callback, 2).id;
    ASSERT_EQ(service->startRecognition(generic, recognitionConfig()), 0);
    ASSERT_EQ(service->startRecognition(phrase, recognitionConfig()), 0);

    sound_trigger_recognition_event fields{};
    fields.type = SOUND_MODEL_TYPE_GENERIC;
    fake::LegacyEvent<sound_trigger_recognition_event> state(
        [&] {
            auto f = fields;
            f.status = RECOGNITION_STATUS_GET_STATE_RESPONSE;
            return f;
        }(),
        {});
    ASSERT_TRUE(device().deliverRecognitionEvent(70, state.get()));
    fake::LegacyEvent<sound_trigger_recognition_event> success(fields, {});
    ASSERT_TRUE(device().deliverRecognitionEvent(71, success.get()));
    sound_trigger_model_event modelFields{};
    modelFields.model = 99;
    fake::LegacyEvent<sound_trigger_model_event> wrong(modelFields, {});
    ASSERT_TRUE(device().deliverModelEvent(70, wrong.get()));

    const std::string dump = dumpOf(*service);
    EXPECT_THAT(dump, HasSubstr("sound_trigger.primary.so, device API 1.2\n"));
    EXPECT_THAT(dump, HasSubstr("models: 2\n"));
    EXPECT_THAT(dump, HasSubstr("  model " + std::to_string(generic) +
                                ": device handle 70, generic, 2.0 events, running, delivered 1, "
                                "dropped for a wrong handle 1\n"));
    EXPECT_THAT(dump, HasSubstr("  model " + std::to_string(phrase) +
                                ": device handle 71, keyphrase, 2.1 events, not running, "
                                "delivered 1, dropped for a wrong handle 0\n"));
    EXPECT_THAT(dump, HasSubstr("events dropped in this process: "));

    ASSERT_EQ(service->stopRecognition(generic), 0);
    EXPECT_THAT(dumpOf(*service), HasSubstr("2.0 events, not running"));
    ASSERT_EQ(service->unloadSoundModel(phrase), 0);
    EXPECT_THAT(dumpOf(*service), HasSubstr("models: 1\n"));
}

TEST_F(ServiceDumpTest, StopAllMarksEveryModelStoppedAndARefusedStartNone) {
    sp<SoundTriggerHw> service = makeRevisionService();
    sp<RecordingCallback_2_1> callback = makeCallback_2_1();
    const SoundModelHandle first = loadModel(*service, soundModel(), callback, 1).id;
    const SoundModelHandle second = loadModel(*service, soundModel(), callback, 2).id;
    ASSERT_EQ(service->startRecognition(first, recognitionConfig()), 0);
    device().updateScript(
        [](FakeDeviceScript& script) { script.startRecognition.result = -EBUSY; });
    ASSERT_EQ(service->startRecognition(second, recognitionConfig()), -EBUSY);
    const std::string before = dumpOf(*service);
    EXPECT_THAT(before, HasSubstr("model " + std::to_string(first) +
                                  ": device handle 1, generic, "
                                  "2.0 events, running"));
    EXPECT_THAT(before, HasSubstr("model " + std::to_string(second) +
                                  ": device handle 2, generic, 2.0 events, not running"));
    ASSERT_EQ(service->stopAllRecognitions(), 0);
    EXPECT_THAT(dumpOf(*service), ::testing::Not(HasSubstr(", running,")));
}

}  // namespace
}  // namespace testing
}  // namespace earshot
