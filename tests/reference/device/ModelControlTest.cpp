// The reference device's operations of device API 1.2 and 1.3: model state, the threshold
// factor, extended properties and extended starts with and without noise suppression.

#include <hardware/sound_trigger.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PipeWriter.h"
#include "ReferenceFixture.h"
#include "modules/reference/audio/SampleRate.h"

namespace earshot {
namespace reference {
namespace {

// The bundled stream up to a little after the end of its first phrase.
constexpr uint32_t kPastPhraseMs = 100;

using ModelControlTest = ReferenceDeviceTest;

// Makes a config whose audio comes from fd instead of the input named in the environment. Level 0
// means that no phrase level is set and the model's default applies, so a real level of 0 cannot
// be asked for here.
sound_trigger_recognition_config onHandle(int fd, uint32_t level = 0) {
    sound_trigger_recognition_config config =
        level == 0 ? sound_trigger_recognition_config{} : configFor(kPhraseId, level);
    config.capture_handle = fd;
    return config;
}

TEST_F(ModelControlTest, ExtendedPropertiesNameTheModelFormatAndNoiseSuppression) {
    ASSERT_NE(mDevice->get_properties_extended, nullptr);
    const sound_trigger_properties_header* header = mDevice->get_properties_extended(mDevice);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->version, static_cast<uint32_t>(SOUND_TRIGGER_DEVICE_API_VERSION_1_3));
    // Must hold before the cast below, which reads fields that lie beyond the header.
    ASSERT_EQ(header->size, sizeof(sound_trigger_properties_extended_1_3));
    const auto* properties = reinterpret_cast<const sound_trigger_properties_extended_1_3*>(header);
    sound_trigger_properties base;
    ASSERT_EQ(mDevice->get_properties(mDevice, &base), 0);
    // The comparison covers every byte, and base starts uninitialised, so get_properties has to
    // fill the whole struct, including what follows the end of each string.
    EXPECT_EQ(std::memcmp(&properties->base, &base, sizeof base), 0);
    EXPECT_STREQ(properties->supported_model_arch, "earshot-reference ESHM 3");
    EXPECT_EQ(properties->audio_capabilities,
              static_cast<uint32_t>(SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION));
    EXPECT_EQ(mDevice->get_properties_extended(mDevice), header) << "the device's own record";
}

// Walks one model's factor through accepted and refused values while a second model stays
// untouched, then checks bad parameters, handles and pointers, and finally that unloading forgets
// the factor.
TEST_F(ModelControlTest, ThresholdFactorTakesItsRangePerModelAndRefusesTheRest) {
    sound_model_handle_t first = 0, second = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &first), 0);
    ASSERT_EQ(load(ModelBlock::generic(genericModelBytes()), &second), 0);
    const auto factor = MODEL_PARAMETER_THRESHOLD_FACTOR;
    // Starts out reversed, so a call that returned 0 without filling it in would fail the checks
    // below. The 7 further down does the same for the default value.
    sound_trigger_model_parameter_range_t range{1, 0};
    ASSERT_EQ(mDevice->query_parameter(mDevice, first, factor, &range), 0);
    EXPECT_EQ(range.start, -50);
    EXPECT_EQ(range.end, 50);
    int32_t value = 7;
    ASSERT_EQ(mDevice->get_parameter(mDevice, first, factor, &value), 0);
    EXPECT_EQ(value, 0) << "the default";

    struct Case {
        int32_t value;
        int status;
        int32_t after;
    };
    // The rows build on each other: a refused value leaves the one before in place. After -50,
    // both 51 and -51 are refused and the factor still reads -50.
    const Case cases[] = {
        {50, 0, 50},         {-50, 0, -50}, {51, -EINVAL, -50},
        {-51, -EINVAL, -50}, {12, 0, 12},   {INT32_MIN, -EINVAL, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(mDevice->set_parameter(mDevice, first, factor, c.value), c.status);
        ASSERT_EQ(mDevice->get_parameter(mDevice, first, factor, &value), 0);
        EXPECT_EQ(value, c.after);
    }
    // By now the first model stands at 12, so a factor shared by the whole device would show here.
    ASSERT_EQ(mDevice->get_parameter(mDevice, second, factor, &value), 0);
    EXPECT_EQ(value, 0) << "each model has its own";

    // INVALID stands for every parameter the device does not know: the enumeration holds no
    // other value a C++ caller may pass.
    const auto invalid = MODEL_PARAMETER_INVALID;
    EXPECT_EQ(mDevice->set_parameter(mDevice, first, invalid, 0), -EINVAL);
    EXPECT_EQ(mDevice->get_parameter(mDevice, first, invalid, &value), -EINVAL);
    EXPECT_EQ(mDevice->query_parameter(mDevice, first, invalid, &range), -EINVAL);
    // Larger than both handles as long as they are not negative: 1 and 2 would give 103.
    const sound_model_handle_t stranger = first + second + 100;
    EXPECT_EQ(mDevice->set_parameter(mDevice, stranger, factor, 0), -EINVAL);
    EXPECT_EQ(mDevice->get_parameter(mDevice, stranger, factor, &value), -EINVAL);
    EXPECT_EQ(mDevice->query_parameter(mDevice, stranger, factor, &range), -EINVAL);
    EXPECT_EQ(mDevice->get_parameter(mDevice, first, factor, nullptr), -EINVAL);
    EXPECT_EQ(mDevice->query_parameter(mDevice, first, factor, nullptr), -EINVAL);

    // Unloaded while its factor is 12, so the 0 read after the reload cannot be a leftover.
    ASSERT_EQ(mDevice->unload_sound_model(mDevice, first), 0);
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &first), 0);
    ASSERT_EQ(mDevice->get_parameter(mDevice, first, factor, &value), 0);
    EXPECT_EQ(value, 0) << "a model loaded again starts at the default";
}

// Has a namesake in the other test file; the unnamed namespaces keep the two apart when they are
// linked together.
size_t countDetections(const std::vector<SeenEvent>& events) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const SeenEvent& e) {
        return e.status == RECOGNITION_STATUS_SUCCESS;
    }));
}

// The factor is subtracted from the level a phrase must reach, so a positive one makes the model
// easier to trigger and a negative one harder. The levels are derived from the two scores measured
// first.
TEST_F(ModelControlTest, ThresholdFactorLowersOrRaisesEveryLevelByItsPoints) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> base = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(countDetections(base), 2u);
    const uint32_t low = std::min(base[0].data.confidence, base[1].data.confidence);
    const uint32_t high = std::max(base[0].data.confidence, base[1].data.confidence);
    ASSERT_LT(low, high) << "the bundled stream's two utterances should differ";
    // This difference is used as a factor below, and 50 is the largest the device accepts.
    ASSERT_LE(high + 1 - low, 50u);

    struct Case {
        uint32_t level;
        int32_t factor;
        size_t detections;
    };
    // With scores of 70 and 80, level 81 with factor 1 acts as 80 and gives 1 detection, and with
    // factor 11 it acts as 70 and gives 2. Level 70 with factor -1 acts as 71 and loses the lower
    // one.
    const Case cases[] = {
        {high + 1, 0, 0}, {high + 1, 1, 1}, {high + 1, static_cast<int32_t>(high + 1 - low), 2},
        {low, 0, 2},      {low, -1, 1},     {high, -1, 0},
        {100, -50, 0},  // Raised past 100, the level stays at 100.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " factor " + std::to_string(c.factor));
        // The factor stays with the model between recognitions, so every case sets its own, even
        // when it is 0.
        ASSERT_EQ(
            mDevice->set_parameter(mDevice, handle, MODEL_PARAMETER_THRESHOLD_FACTOR, c.factor), 0);
        std::vector<SeenEvent> events = listenToEnd(handle, configFor(kPhraseId, c.level));
        EXPECT_EQ(countDetections(events), c.detections);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, RECOGNITION_STATUS_ABORT);
    }
}

// Uses a pipe to control when audio arrives, so the factor surely changes after the start and
// before the first sample.
TEST_F(ModelControlTest, AFactorSetWhileARecognitionRunsReachesIt) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> base = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(countDetections(base), 2u);
    const uint32_t first = base[0].data.confidence;
    // Keeps first + 1, the level used for the start, within 100.
    ASSERT_LT(first, 100u);
    // Started above the first phrase's score, on a stream that is silent until the factor is set.
    PipeWriter writer;
    ASSERT_EQ(start(handle, onHandle(writer.readFd(), first + 1)), 0);
    // If the first phrase scored 70, the start asks for 71 and this brings it down to 70, which
    // the phrase just reaches.
    ASSERT_EQ(mDevice->set_parameter(mDevice, handle, MODEL_PARAMETER_THRESHOLD_FACTOR, 1), 0);
    writer.start(pcm16(recordingSamples(dataPath("stream.wav"))));
    SeenEvent event;
    // Had the factor not reached the running recognition, the first phrase would pass unreported
    // and this would be some later event.
    ASSERT_TRUE(mRecorder.next(&event));
    EXPECT_EQ(event.status, RECOGNITION_STATUS_SUCCESS);
    // Equal scores also show that the factor moves the level and leaves the confidence alone.
    EXPECT_EQ(event.data.confidence, first) << "the first phrase, at the level lowered by 1";
}

// Follows a recognition's state from idle to running, stopped and unloaded. Answers come as events
// through the normal callback, and giving them must not end the recognition.
TEST_F(ModelControlTest, ModelStateAnswersWithEachPhrasesConfidenceAndTheRecognitionGoesOn) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(twoPhraseModelBytes(), {kPhraseId, kToneId}), &handle), 0);
    EXPECT_EQ(mDevice->get_model_state(mDevice, handle), -ENODATA) << "nothing runs yet";
    EXPECT_EQ(mDevice->get_model_state(mDevice, handle + 100), -EINVAL);

    // The stream up to just after its first phrase, in a pipe that then stays open and silent;
    // level 100 keeps the recognition from ending on a detection.
    const Occurrence first = streamOccurrences()[0];
    std::vector<float> samples = recordingSamples(dataPath("stream.wav"));
    // Multiplies before dividing so that no part of a second is lost: at 16000 samples a second,
    // 1600 ms would give 25600 samples.
    samples.resize((first.endMs + kPastPhraseMs) * kSampleRate / 1000);
    PipeWriter writer;
    // Makes room for 1 MiB, or 524288 samples of 16 bits, because the whole excerpt is written
    // before anything reads the pipe and would block in a smaller one. The call returns the new
    // capacity, hence the check for more than 0.
    ASSERT_GT(fcntl(writer.readFd(), F_SETPIPE_SZ, 1 << 20), 0);
    writer.writeNow(pcm16(samples));
    sound_trigger_recognition_config config = onHandle(writer.readFd());
    config.num_phrases = 2;
    // configFor builds a config for a single phrase, so its one entry is copied into each slot.
    config.phrases[0] = configFor(kPhraseId, 100).phrases[0];
    config.phrases[1] = configFor(kToneId, 100).phrases[0];
    ASSERT_EQ(start(handle, config), 0);

    // Gathers answers until one reaches the end of the phrase, which gives a series from different
    // points of the stream.
    std::vector<SeenEvent> answers = queryUntilHeard(mDevice, &mRecorder, handle, first.endMs);
    ASSERT_FALSE(answers.empty());
    uint32_t lastEnd = 0;
    for (const SeenEvent& answer : answers) {
        ASSERT_EQ(answer.status, RECOGNITION_STATUS_GET_STATE_RESPONSE);
        EXPECT_EQ(answer.model, handle);
        EXPECT_EQ(answer.type, SOUND_MODEL_TYPE_KEYPHRASE);
        ASSERT_TRUE(answer.hasData);
        // Equal positions are allowed, since two queries may come with no new audio between them.
        EXPECT_GE(answer.data.endMs, lastEnd) << "positions only go on";
        lastEnd = answer.data.endMs;
        ASSERT_EQ(answer.extras.size(), 2u) << "every phrase, heard or not";
        EXPECT_EQ(answer.extras[0].id, kPhraseId);
        EXPECT_EQ(answer.extras[1].id, kToneId);
        EXPECT_EQ(answer.extras[0].num_levels, phraseUsers().size());
        // The overall confidence is the best of the phrases: 62 and 12 give 62.
        EXPECT_EQ(answer.data.confidence,
                  std::max(answer.extras[0].confidence_level, answer.extras[1].confidence_level));
    }
    const SeenEvent& heard = answers.back();
    EXPECT_GE(heard.data.endMs, first.endMs);
    // At the end of the phrase it scores as a detection would; the tone is nowhere.
    EXPECT_GE(heard.extras[0].confidence_level, 55u);
    EXPECT_LT(heard.extras[1].confidence_level, 30u);
    // The score has to grow as the phrase is heard. It also needs at least two answers, since a
    // single one would be compared with itself.
    EXPECT_LT(answers.front().extras[0].confidence_level, heard.extras[0].confidence_level);

    // The recognition still runs: another query is answered, and stopping it ends the answers.
    ASSERT_EQ(mDevice->get_model_state(mDevice, handle), 0);
    SeenEvent again;
    ASSERT_TRUE(mRecorder.next(&again));
    EXPECT_EQ(again.status, RECOGNITION_STATUS_GET_STATE_RESPONSE);
    ASSERT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
    // After the stop the model is still known but idle, hence -ENODATA. Once it is unloaded the
    // handle itself is unknown, hence -EINVAL.
    EXPECT_EQ(mDevice->get_model_state(mDevice, handle), -ENODATA);
    ASSERT_EQ(mDevice->unload_sound_model(mDevice, handle), 0);
    EXPECT_EQ(mDevice->get_model_state(mDevice, handle), -EINVAL);
}

TEST_F(ModelControlTest, AGenericModelsStateIsItsConfidenceInItsData) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::generic(genericModelBytes()), &handle), 0);
    PipeWriter writer;
    ASSERT_EQ(start(handle, onHandle(writer.readFd())), 0);
    // Nothing has been written to the pipe, so the device has to answer without waiting for audio.
    ASSERT_EQ(mDevice->get_model_state(mDevice, handle), 0);
    SeenEvent answer;
    ASSERT_TRUE(mRecorder.next(&answer));
    EXPECT_EQ(answer.status, RECOGNITION_STATUS_GET_STATE_RESPONSE);
    EXPECT_EQ(answer.type, SOUND_MODEL_TYPE_GENERIC);
    EXPECT_EQ(answer.model, handle);
    ASSERT_TRUE(answer.hasData);
    EXPECT_EQ(answer.data.confidence, 0u) << "nothing heard yet";
    EXPECT_EQ(answer.data.endMs, 0u);
    ASSERT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
}

// The bundled stream with loud white noise over it.
std::vector<uint8_t> noisyStream() {
    std::vector<float> samples = recordingSamples(dataPath("stream.wav"));
    // A fixed seed gives the same noise on each call, so separate runs hear identical bytes and
    // their events can be compared exactly.
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    // Noise can push a loud sample past full scale, so 0.98 + 0.05 is held at 1.0 before the
    // conversion to 16 bits.
    for (float& s : samples) s = std::clamp(s + noise(random), -1.0f, 1.0f);
    return pcm16(samples);
}

// The first event of a recognition of model on a pipe carrying the noisy stream, started with
// config (a plain start when capabilities is negative).
class FirstEvents {
  public:
    explicit FirstEvents(sound_trigger_hw_device* device) : mDevice(device) {}
    // May be called several times before feed(), as each start passes the same read end of the
    // pipe. It returns the device's status and leaves checking it to the caller.
    int start(sound_model_handle_t handle, EventRecorder* recorder, int capabilities) {
        sound_trigger_recognition_config config = onHandle(mWriter.readFd());
        // Tested before the cast below, which would turn -1 into a mask with every bit set.
        if (capabilities < 0) {
            return mDevice->start_recognition(mDevice, handle, &config,
                                              EventRecorder::onRecognition, recorder);
        }
        // A local record, so the device has to take what it needs from it before the call returns.
        sound_trigger_recognition_config_extended_1_3 ext =
            extendedConfig(config, static_cast<uint32_t>(capabilities));
        return mDevice->start_recognition_extended(mDevice, handle, &ext.header,
                                                   EventRecorder::onRecognition, recorder);
    }
    // Feeds the stream once every recognition is started.
    void feed() { mWriter.start(noisyStream()); }

  private:
    // Borrowed from the fixture; nothing here closes it.
    sound_trigger_hw_device* mDevice;
    PipeWriter mWriter;
};

// Negative, so it cannot be mistaken for a capability mask. It differs from kWithout, which makes
// an extended start that asks for no capability.
constexpr int kPlain = -1;
constexpr int kWithSuppression = SOUND_TRIGGER_AUDIO_CAPABILITY_NOISE_SUPPRESSION;
constexpr int kWithout = 0;

// Runs one recognition by itself and returns its first event, as a reference for runs that share
// their input.
SeenEvent firstEventAlone(sound_trigger_hw_device* device, sound_model_handle_t handle,
                          int capabilities) {
    EventRecorder recorder;
    FirstEvents run(device);
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value, which a function
    // with a result does not allow.
    EXPECT_EQ(run.start(handle, &recorder, capabilities), 0);
    run.feed();
    SeenEvent event;
    EXPECT_TRUE(recorder.next(&event));
    // The device holds the address of the local recorder, so the recognition is stopped before the
    // recorder goes away.
    device->stop_recognition(device, handle);
    return event;
}

// Compares without tolerance, since both runs hear the same bytes. The model handle is left out
// because the events may come from different handles.
void expectSameEvent(const SeenEvent& a, const SeenEvent& b) {
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.data.startMs, b.data.startMs);
    EXPECT_EQ(a.data.endMs, b.data.endMs);
    EXPECT_EQ(a.data.confidence, b.data.confidence);
}

TEST_F(ModelControlTest, NoiseSuppressionIsTurnedOnOrOffForEachRecognition) {
    // The same model is loaded twice because one handle can run only one recognition at a time,
    // and the last part needs two at once.
    sound_model_handle_t on = 0, off = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &on), 0);
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &off), 0);
    const SeenEvent plain = firstEventAlone(mDevice, on, kPlain);
    const SeenEvent suppressed = firstEventAlone(mDevice, on, kWithSuppression);
    const SeenEvent unsuppressed = firstEventAlone(mDevice, off, kWithout);
    ASSERT_EQ(plain.status, RECOGNITION_STATUS_SUCCESS);
    // A plain start hears through the suppressor, as an extended one asking for it does.
    expectSameEvent(plain, suppressed);
    // A miss counts as confidence 0, so the run without suppression may differ either by not
    // detecting at all or by scoring otherwise.
    EXPECT_NE(unsuppressed.status == RECOGNITION_STATUS_SUCCESS ? unsuppressed.data.confidence : 0,
              suppressed.data.confidence)
        << "the noise is heard without the suppressor";

    // Both at once on one input: each hears it as it would alone.
    EventRecorder onRecorder, offRecorder;
    FirstEvents both(mDevice);
    ASSERT_EQ(both.start(on, &onRecorder, kWithSuppression), 0);
    // Both recognitions start before feed(), so each hears the stream from its first sample, as in
    // the runs alone.
    ASSERT_EQ(both.start(off, &offRecorder, kWithout), 0);
    both.feed();
    SeenEvent onEvent, offEvent;
    ASSERT_TRUE(onRecorder.next(&onEvent));
    ASSERT_TRUE(offRecorder.next(&offEvent));
    expectSameEvent(onEvent, suppressed);
    expectSameEvent(offEvent, unsuppressed);
    // Ends both recognitions while the recorders they report to still exist.
    mDevice->stop_all_recognitions(mDevice);
}

TEST_F(ModelControlTest, ExtendedStartsThatAreNoOneThreeRecordOrAskTooMuchAreRefused) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    PipeWriter writer;
    // A config that is good in itself, so a refusal can come only from the extended record around
    // it.
    const sound_trigger_recognition_config base = onHandle(writer.readFd());
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t size;
        uint32_t capabilities;
    };
    const uint32_t full = sizeof(sound_trigger_recognition_config_extended_1_3);
    // Each row spoils one thing: the version, the size or the capabilities. The short record keeps
    // version 1.3 and asks for nothing, so its size alone must get it refused.
    const Case cases[] = {
        {"version 1.2", SOUND_TRIGGER_DEVICE_API_VERSION_1_2, full, 0},
        {"shorter than the 1.3 record", SOUND_TRIGGER_DEVICE_API_VERSION_1_3, full - 4, 0},
        {"echo cancellation", SOUND_TRIGGER_DEVICE_API_VERSION_1_3, full,
         SOUND_TRIGGER_AUDIO_CAPABILITY_ECHO_CANCELLATION},
        {"an unknown capability", SOUND_TRIGGER_DEVICE_API_VERSION_1_3, full, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built as a good record first; the header is then overwritten with the case's values.
        sound_trigger_recognition_config_extended_1_3 config = extendedConfig(base, c.capabilities);
        config.header.version = c.version;
        config.header.size = c.size;
        EXPECT_EQ(mDevice->start_recognition_extended(mDevice, handle, &config.header,
                                                      EventRecorder::onRecognition, &mRecorder),
                  -EINVAL);
    }
    EXPECT_EQ(mDevice->start_recognition_extended(mDevice, handle, nullptr,
                                                  EventRecorder::onRecognition, &mRecorder),
              -EINVAL);
    // Nothing was started: a good record starts it now.
    sound_trigger_recognition_config_extended_1_3 good = extendedConfig(base, kWithSuppression);
    // A refused start that had left something running would make this one answer -EBUSY.
    EXPECT_EQ(mDevice->start_recognition_extended(mDevice, handle, &good.header,
                                                  EventRecorder::onRecognition, &mRecorder),
              0);
    EXPECT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
    // No audio was written, and neither the refused starts nor the stop sends an event of its own.
    EXPECT_EQ(mRecorder.count(), 0u);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
