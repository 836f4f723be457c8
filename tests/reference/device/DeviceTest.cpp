/*
 * Drives a sound trigger device through its function table: properties, model loading,
 * recognition, refused requests, concurrent use and closing. A typical test loads a ModelBlock,
 * points EARSHOT_REFERENCE_INPUT at a recording, listens until the input ends and checks the
 * recorded events. An event with status SUCCESS is a detection, and the ABORT event after the
 * detections marks the end of the input. The input and its pace come from the process environment,
 * so they have to be set before the start they are meant for. The later tests stop, unload or
 * close while recognitions run, and check what the callbacks and return codes do then.
 */
#include <hardware/sound_trigger.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HangGuard.h"
#include "ReferenceFixture.h"

namespace earshot {
namespace reference {
namespace {

// How far a reported match may lie from where the phrase really is.
constexpr uint32_t kPositionToleranceMs = 150;
// How far a match on an input's last frames may end from the input's end.
constexpr uint32_t kLastFrameToleranceMs = 20;

// Counts SUCCESS events and passes over the closing ABORT, so success, success, abort gives 2.
size_t countDetections(const std::vector<SeenEvent>& events) {
    return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const SeenEvent& e) {
        return e.status == RECOGNITION_STATUS_SUCCESS;
    }));
}

TEST_F(ReferenceDeviceTest, PropertiesSayWhatTheDeviceIs) {
    sound_trigger_properties properties;
    ASSERT_EQ(mDevice->get_properties(mDevice, &properties), 0);
    EXPECT_STREQ(properties.implementor, "earshot");
    EXPECT_GT(std::string(properties.description).size(), 0u);
    EXPECT_EQ(properties.max_key_phrases, static_cast<uint32_t>(SOUND_TRIGGER_MAX_PHRASES));
    EXPECT_EQ(properties.max_users, static_cast<uint32_t>(SOUND_TRIGGER_MAX_USERS));
    EXPECT_GT(properties.max_sound_models, 0u);
    // Compared for equality, so a device that claims a further mode fails just as one that lacks a
    // mode does.
    EXPECT_EQ(properties.recognition_modes,
              static_cast<uint32_t>(RECOGNITION_MODE_VOICE_TRIGGER |
                                    RECOGNITION_MODE_USER_IDENTIFICATION |
                                    RECOGNITION_MODE_GENERIC_TRIGGER));
    EXPECT_NE(properties.uuid.timeLow, 0u);
    EXPECT_EQ(mDevice->common.version, static_cast<uint32_t>(SOUND_TRIGGER_DEVICE_API_VERSION_1_3));
    // Other tests call this entry with no null check, so the table has to provide it.
    EXPECT_NE(mDevice->stop_all_recognitions, nullptr);
}

// One recognition over the whole stream has to give its two detections in the order spoken, then
// one closing event, with nothing in between or after.
TEST_F(ReferenceDeviceTest, DetectsBothPhrasesNearTheirPositionsThenAborts) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    // A zeroed config names no phrases, so the model's own default level decides what triggers.
    std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
    std::vector<Occurrence> truth = streamOccurrences();
    ASSERT_EQ(truth.size(), 2u);
    // Asserted rather than expected, because the code below indexes events 0 to 2.
    ASSERT_EQ(events.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        const SeenEvent& e = events[i];
        SCOPED_TRACE("detection " + std::to_string(i));
        EXPECT_EQ(e.status, RECOGNITION_STATUS_SUCCESS);
        EXPECT_EQ(e.type, SOUND_MODEL_TYPE_KEYPHRASE);
        EXPECT_EQ(e.model, handle);
        ASSERT_TRUE(e.hasData);
        // EXPECT_NEAR compares as doubles, so a match that starts early gives a small difference
        // instead of wrapping as unsigned subtraction would. For a phrase at 1000 ms, 850 to 1150
        // passes.
        EXPECT_NEAR(e.data.startMs, truth[i].startMs, kPositionToleranceMs);
        EXPECT_NEAR(e.data.endMs, truth[i].endMs, kPositionToleranceMs);
        EXPECT_GE(e.data.confidence, 55u);
        ASSERT_EQ(e.extras.size(), 1u);
        EXPECT_EQ(e.extras[0].id, kPhraseId);
        // The model has one phrase, so the event's overall confidence, the phrase's confidence and
        // each user's level below must all be the same number.
        EXPECT_EQ(e.extras[0].confidence_level, e.data.confidence);
        // Has to hold before the loop, which reads one level for each entry of phraseUsers().
        ASSERT_EQ(e.extras[0].num_levels, phraseUsers().size());
        for (size_t u = 0; u < phraseUsers().size(); ++u) {
            EXPECT_EQ(e.extras[0].levels[u].user_id, phraseUsers()[u]);
            EXPECT_EQ(e.extras[0].levels[u].level, e.data.confidence);
        }
    }
    EXPECT_EQ(events[2].status, RECOGNITION_STATUS_ABORT);
    EXPECT_EQ(events[2].model, handle);
    // The closing event reports no match, so it brings neither recognition data nor phrase
    // entries.
    EXPECT_FALSE(events[2].hasData);
    EXPECT_TRUE(events[2].extras.empty());
}

// Loads two phrases as one model and runs it over several inputs, comparing which phrase ids come
// back and in what order. This shows that one phrase is not reported as the other, and that
// blocking one leaves the other working.
TEST_F(ReferenceDeviceTest, EachPhraseOfAModelIsRecognisedOnItsOwn) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(twoPhraseModelBytes(), {kPhraseId, kToneId}), &handle), 0);
    const std::string tone = writeToneRecording();
    struct Case {
        std::string file;
        sound_trigger_recognition_config config;
        std::vector<uint32_t> recognised;  // Phrase ids, in order.
    };
    // Level 100 blocks kPhraseId on stream.wav, turning two detections into none, while the same
    // config still lets kToneId through on the tone recording.
    const Case cases[] = {
        {dataPath("stream.wav"), {}, {kPhraseId, kPhraseId}},
        {tone, {}, {kToneId}},
        {dataPath("no-phrase.wav"), {}, {}},
        // A level for one phrase applies to that phrase alone.
        {dataPath("stream.wav"), configFor(kPhraseId, 100), {}},
        {tone, configFor(kPhraseId, 100), {kToneId}},
    };
    // All cases share one handle. Each listens until its recognition is over, so the next start
    // finds the model idle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file +
                     (c.config.num_phrases
                          ? " phrase " + std::to_string(c.config.phrases[0].id) + " blocked"
                          : ""));
        // Set ahead of listenToEnd, whose start reads the input's name; the final 1 replaces the
        // value left by the case before.
        setenv("EARSHOT_REFERENCE_INPUT", c.file.c_str(), 1);
        std::vector<uint32_t> recognised;
        for (const SeenEvent& e : listenToEnd(handle, c.config)) {
            if (e.status != RECOGNITION_STATUS_SUCCESS) continue;
            // A detection lists just the phrase that matched, although the model holds two, so its
            // first entry is enough to tell which one it was.
            ASSERT_EQ(e.extras.size(), 1u);
            recognised.push_back(e.extras[0].id);
        }
        EXPECT_EQ(recognised, c.recognised);
    }
    unlink(tone.c_str());
}

// Covers a match that is complete only when the input runs out. The device has to work through the
// frames it still holds before it announces the end, or the detection would be lost or come after
// the ABORT.
TEST_F(ReferenceDeviceTest, ADetectionOnTheLastFramesIsReportedThenTheInputEnds) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(twoPhraseModelBytes(), {kPhraseId, kToneId}), &handle), 0);
    // With false the recording stops right after the sweep, so no later audio pushes the match out
    // of the features.
    const std::string tone = writeToneRecording(false);
    setenv("EARSHOT_REFERENCE_INPUT", tone.c_str(), 1);
    // The second pass uses the same handle, so anything left over from finishing the first input
    // would change its events.
    for (int replay = 0; replay < 2; ++replay) {
        SCOPED_TRACE("replay " + std::to_string(replay));
        std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].status, RECOGNITION_STATUS_SUCCESS);
        ASSERT_EQ(events[0].extras.size(), 1u);
        EXPECT_EQ(events[0].extras[0].id, kToneId);
        // The match reaches the input's last frames (half a second of noise, then the sweep),
        // which the features hold back until the input ends.
        ASSERT_TRUE(events[0].hasData);
        // The input's end is the lead plus the sweep. The tolerance is tighter than the usual one,
        // because 150 ms would also accept a match that had missed the final frames.
        EXPECT_NEAR(events[0].data.endMs, kToneLeadMs + kToneSweepMs, kLastFrameToleranceMs);
        EXPECT_EQ(events[1].status, RECOGNITION_STATUS_ABORT);
    }
    unlink(tone.c_str());
}

// One recording from the test data and the number of detections expected in it, whichever model
// listens.
struct RecordingCase {
    const char* file;
    size_t detections;
};

// Joins the device fixture with a parameter, so each recording becomes a test of its own with a
// fresh fixture.
class ReferenceRecordingTest : public ReferenceDeviceTest,
                               public ::testing::WithParamInterface<RecordingCase> {};

// Runs four models over one recording. The model formats and the two record types must agree on
// how often the phrase occurs, so the expected count belongs to the recording and not to the
// model.
TEST_P(ReferenceRecordingTest, DetectsThePhraseOnlyWhereItIsSpoken) {
    setenv("EARSHOT_REFERENCE_INPUT", dataPath(GetParam().file).c_str(), 1);
    struct Model {
        const char* name;
        bool generic;
        // A reference, so the table copies no model data; the vector behind it has to outlive the
        // loop.
        const std::vector<uint8_t>& bytes;
    };
    const Model models[] = {{"key-phrase model", false, phraseModelBytes()},
                            {"generic model", true, genericModelBytes()},
                            {"version 1 key-phrase model", false, legacyPhraseModelBytes()},
                            {"band-warped version 2 model", false, warpedPhraseModelBytes()}};
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        const bool generic = m.generic;
        sound_model_handle_t handle = 0;
        // A generic record has no phrase list, so the phrase id is passed for key-phrase models
        // alone.
        ModelBlock block =
            generic ? ModelBlock::generic(m.bytes) : ModelBlock::phrase(m.bytes, {kPhraseId});
        ASSERT_EQ(load(std::move(block), &handle), 0);
        std::vector<SeenEvent> events = listenToEnd(handle, sound_trigger_recognition_config{});
        // Checked first because back() on an empty vector is undefined. Even the recording without
        // the phrase must give one event, its ABORT.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(countDetections(events), GetParam().detections);
        EXPECT_EQ(events.back().status, RECOGNITION_STATUS_ABORT);
        for (const SeenEvent& e : events) {
            EXPECT_EQ(e.type, generic ? SOUND_MODEL_TYPE_GENERIC : SOUND_MODEL_TYPE_KEYPHRASE);
        }
        // Unloaded in every pass, so the four models do not add up against the device's model
        // limit.
        EXPECT_EQ(mDevice->unload_sound_model(mDevice, handle), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReferenceRecordingTest,
                         ::testing::Values(RecordingCase{"stream.wav", 2},
                                           RecordingCase{"other-voice.wav", 1},
                                           RecordingCase{"no-phrase.wav", 0}));

// Measures the two utterances' scores at the default level, then uses those scores as levels. The
// cases therefore follow the model and recording instead of relying on fixed numbers.
TEST_F(ReferenceDeviceTest, ConfidenceLevelDecidesWhatTriggers) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    std::vector<SeenEvent> base = listenToEnd(handle, sound_trigger_recognition_config{});
    ASSERT_EQ(countDetections(base), 2u);
    uint32_t low = std::min(base[0].data.confidence, base[1].data.confidence);
    uint32_t high = std::max(base[0].data.confidence, base[1].data.confidence);
    // Keeps high + 1 within 100, and makes sure that level 100 really lies above both scores.
    ASSERT_LT(high, 100u);
    ASSERT_LT(low, high) << "the bundled stream's two utterances should differ";

    struct Case {
        sound_trigger_recognition_config config;
        size_t detections;
    };
    // A score equal to the level triggers. With scores of 70 and 80, level 70 gives 2 detections,
    // level 80 gives 1 and level 81 gives 0.
    const Case cases[] = {
        {configFor(kPhraseId, low), 2},
        {configFor(kPhraseId, high), 1},
        {configFor(kPhraseId, high + 1), 0},
        {configFor(kPhraseId, 100), 0},
        // A level for another phrase leaves this one at the model's default.
        {configFor(kPhraseId + 1, 100), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("phrase " + std::to_string(c.config.phrases[0].id) + " level " +
                     std::to_string(c.config.phrases[0].confidence_level));
        std::vector<SeenEvent> events = listenToEnd(handle, c.config);
        EXPECT_EQ(countDetections(events), c.detections);
        for (const SeenEvent& e : events) {
            if (e.status != RECOGNITION_STATUS_SUCCESS) continue;
            // The last case sets a level for a different phrase, so its detections may score below
            // that level and are left out of this check.
            if (c.config.phrases[0].id == kPhraseId) {
                EXPECT_GE(e.data.confidence, c.config.phrases[0].confidence_level);
            }
        }
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().status, RECOGNITION_STATUS_ABORT);
    }
}

// A change to a valid key-phrase model block, and what the device must answer.
struct BadModel {
    const char* name;
    // A function instead of a finished block, so each malformed block is built when its case runs
    // and no model data is needed while the table is set up.
    ModelBlock (*make)();
};

// Overwrites four bytes at offset in little-endian order. The vector comes by value, so the
// caller's model stays intact, and offset + 3 must lie inside it. An offset of 4 and a value of 7
// write 07 00 00 00 to bytes 4 to 7.
std::vector<uint8_t> withU32(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

const BadModel kBadModels[] = {
    {"truncated by one byte",
     [] {
         std::vector<uint8_t> b = phraseModelBytes();
         b.pop_back();
         return ModelBlock::phrase(b, {kPhraseId});
     }},
    {"truncated to its header",
     [] {
         // Both calls have to yield the same lasting vector, since a range needs two iterators
         // into one container.
         std::vector<uint8_t> b(phraseModelBytes().begin(),
                                phraseModelBytes().begin() + kModelHeaderBytes);
         return ModelBlock::phrase(b, {kPhraseId});
     }},
    {"empty", [] { return ModelBlock::phrase({}, {kPhraseId}); }},
    {"wrong magic",
     [] { return ModelBlock::phrase(withU32(phraseModelBytes(), 0, 0), {kPhraseId}); }},
    {"wrong version",
     [] { return ModelBlock::phrase(withU32(phraseModelBytes(), 4, 7), {kPhraseId}); }},
    {"more phrases than templates",
     [] {
         // The model data describes one phrase while the record lists two, so the second id has
         // nothing to match.
         return ModelBlock::phrase(phraseModelBytes(), {kPhraseId, kPhraseId + 1});
     }},
    {"no phrases", [] { return ModelBlock::phrase(phraseModelBytes(), {}); }},
    {"phrase id differs", [] { return ModelBlock::phrase(phraseModelBytes(), {kPhraseId + 1}); }},
    {"generic data in a key-phrase record",
     [] { return ModelBlock::phrase(genericModelBytes(), {0}); }},
    {"key-phrase data in a generic record", [] { return ModelBlock::generic(phraseModelBytes()); }},
    {"data offset inside the record",
     [] {
         ModelBlock block = ModelBlock::phrase(phraseModelBytes(), {kPhraseId});
         // A key-phrase record goes on after this common part, so the offset would make the phrase
         // fields double as model data.
         block.get()->data_offset = sizeof(struct sound_trigger_sound_model);
         return block;
     }},
    {"unknown model type",
     [] {
         ModelBlock block = ModelBlock::generic(genericModelBytes());
         const int32_t unknown = 5;
         // Copied as raw bytes because 5 lies outside the enumeration, and casting such a value to
         // it is not defined in C++.
         std::memcpy(&block.get()->type, &unknown, sizeof unknown);
         return block;
     }},
};

// Loads a good model first, so the test also shows that a row of refused loads does not disturb
// what the device already holds.
TEST_F(ReferenceDeviceTest, MalformedModelsAreRefusedAndNothingIsLost) {
    sound_model_handle_t good = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &good), 0);
    for (const BadModel& bad : kBadModels) {
        SCOPED_TRACE(bad.name);
        sound_model_handle_t handle = 0;
        EXPECT_EQ(load(bad.make(), &handle), -EINVAL);
        // A refused load leaves the caller's handle at the 0 it was set to.
        EXPECT_EQ(handle, 0);
    }
    // The model loaded before is untouched and still detects.
    std::vector<SeenEvent> events = listenToEnd(good, sound_trigger_recognition_config{});
    EXPECT_EQ(countDetections(events), 2u);
}

// Each wrong request has its own code: -EINVAL for an unknown handle or a bad config, -EIO for an
// input that cannot be used, -EBUSY for a model already running.
TEST_F(ReferenceDeviceTest, RequestErrorsAreReported) {
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    sound_trigger_recognition_config config{};
    // Only one model is loaded, so its handle plus 100 belongs to none.
    EXPECT_EQ(start(handle + 100), -EINVAL);
    EXPECT_EQ(mDevice->start_recognition(mDevice, handle, nullptr, EventRecorder::onRecognition,
                                         &mRecorder),
              -EINVAL);
    // One more than the config's phrase array can hold, so the count has to be refused before any
    // entry is read by it.
    config.num_phrases = SOUND_TRIGGER_MAX_PHRASES + 1;
    EXPECT_EQ(start(handle, config), -EINVAL);
    EXPECT_EQ(mDevice->stop_recognition(mDevice, handle + 100), -EINVAL);
    EXPECT_EQ(mDevice->unload_sound_model(mDevice, handle + 100), -EINVAL);

    // With no input named, the failure comes back from the start itself and not later as an event.
    // The same goes for the file below, which is not a recording.
    unsetenv("EARSHOT_REFERENCE_INPUT");
    EXPECT_EQ(start(handle), -EIO);
    setenv("EARSHOT_REFERENCE_INPUT", dataPath("stream.json").c_str(), 1);
    EXPECT_EQ(start(handle), -EIO);

    // At real-time pace the stream is still playing when the second start comes. Read at full
    // speed, it might already be over and the model idle.
    setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
    setenv("EARSHOT_REFERENCE_INPUT", dataPath("stream.wav").c_str(), 1);
    EXPECT_EQ(start(handle), 0);
    EXPECT_EQ(start(handle), -EBUSY);
    EXPECT_EQ(mDevice->stop_recognition(mDevice, handle), 0);
    EXPECT_EQ(mDevice->unload_sound_model(mDevice, handle), 0);
    // The first unload has given up the handle, so it now counts as unknown.
    EXPECT_EQ(mDevice->unload_sound_model(mDevice, handle), -EINVAL);
}

// Fills the device to the limit it reports. A full device answers -ENOSPC, unlike the -EINVAL for
// a malformed model, and unloading one model makes room for exactly the load that was refused.
TEST_F(ReferenceDeviceTest, RefusesModelsBeyondItsLimit) {
    sound_trigger_properties properties;
    ASSERT_EQ(mDevice->get_properties(mDevice, &properties), 0);
    std::vector<sound_model_handle_t> handles;
    for (uint32_t i = 0; i < properties.max_sound_models; ++i) {
        sound_model_handle_t handle = 0;
        ASSERT_EQ(load(ModelBlock::generic(genericModelBytes()), &handle), 0);
        EXPECT_EQ(std::count(handles.begin(), handles.end(), handle), 0) << "handles are unique";
        handles.push_back(handle);
    }
    sound_model_handle_t extra = 0;
    EXPECT_EQ(load(ModelBlock::generic(genericModelBytes()), &extra), -ENOSPC);
    ASSERT_EQ(mDevice->unload_sound_model(mDevice, handles[0]), 0);
    EXPECT_EQ(load(ModelBlock::generic(genericModelBytes()), &extra), 0);
}

// Counts callbacks that arrive while the test says none may.
struct GatedRecorder {
    // These are atomics because the device may call back on another thread while the test opens
    // and closes the gate.
    std::atomic<bool> closed{false};
    std::atomic<int> late{0};
    std::atomic<int> seen{0};

    static void onRecognition(struct sound_trigger_recognition_event*, void* cookie) {
        auto* self = static_cast<GatedRecorder*>(cookie);
        // Counted before the gate is read, so the test can stop waiting while this callback is
        // still under way. If the device then returned from a stop without waiting for the
        // callback, the gate could close first and the event would count as late.
        self->seen++;
        if (self->closed) self->late++;
    }
};

// Once a stop or unload has returned, its caller may free the cookie, so no callback may still be
// running or follow. The test repeats the race 40 times with varying delays between start and
// stop.
TEST_F(ReferenceDeviceTest, NoCallbackAfterStopAllOrUnloadReturns) {
    // The delays run from 0 in the first round to 39 * 50 = 1950 microseconds in the last.
    constexpr int kRoundStepUs = 50;
    GatedRecorder recorder;
    sound_trigger_recognition_config config = configFor(kPhraseId, 0);  // Triggers at once.
    sound_model_handle_t phrase = 0, generic = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &phrase), 0);
    ASSERT_EQ(load(ModelBlock::generic(genericModelBytes()), &generic), 0);
    for (int round = 0; round < 40; ++round) {
        recorder.closed = false;
        // Read before the starts, so an event that arrives during the sleep already satisfies the
        // wait below.
        const int seenBefore = recorder.seen;
        for (sound_model_handle_t h : {phrase, generic}) {
            int status = mDevice->start_recognition(mDevice, h, &config,
                                                    GatedRecorder::onRecognition, &recorder);
            // Also shows that the round before left nothing running, since a busy model would
            // answer -EBUSY.
            ASSERT_EQ(status, 0);
        }
        // Each round stops a little later after its start. A sleep, not a spin of yields: on a
        // busy machine every yield can cost a whole time slice.
        std::this_thread::sleep_for(std::chrono::microseconds(round * kRoundStepUs));
        // Every fourth round waits for an event before it stops, however slowly the device
        // runs (as under a sanitizer), so that some rounds stop just after one.
        if (round % 4 == 3) {
            const auto bound =
                std::chrono::steady_clock::now() + testing::hangGuard(std::chrono::seconds(30));
            // The time limit only ends the wait. A round without an event goes on to its stop, and
            // the last check asks for events over all rounds together.
            while (recorder.seen == seenBefore && std::chrono::steady_clock::now() < bound) {
                std::this_thread::yield();
            }
        }
        // Even rounds stop everything with one call and odd rounds unload both models. The waiting
        // rounds (3, 7, 11 and so on) are odd, so they end by unloading.
        if (round % 2 == 0) {
            ASSERT_EQ(mDevice->stop_all_recognitions(mDevice), 0);
            recorder.closed = true;
        } else {
            ASSERT_EQ(mDevice->unload_sound_model(mDevice, phrase), 0);
            ASSERT_EQ(mDevice->unload_sound_model(mDevice, generic), 0);
            // Closed after both unloads, because the generic model may rightly report until its
            // own unload returns.
            recorder.closed = true;
            ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &phrase), 0);
            ASSERT_EQ(load(ModelBlock::generic(genericModelBytes()), &generic), 0);
        }
    }
    EXPECT_EQ(recorder.late, 0);
    // Without any event the check on late would pass having tested nothing.
    EXPECT_GT(recorder.seen, 0) << "the rounds should have let some events through";
}

// Four threads load, start, stop and unload their own models 20 times each on one device, 80 loads
// in all. No request on a thread's own handle may fail because of what the others do.
TEST_F(ReferenceDeviceTest, ConcurrentRequestsFromManyThreads) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            sound_trigger_recognition_config config = configFor(kPhraseId, 0);
            for (int i = 0; i < 20; ++i) {
                sound_model_handle_t handle = 0;
                // Even threads use key-phrase models and odd ones generic models, so both kinds
                // are handled at the same time.
                ModelBlock block = t % 2 ? ModelBlock::generic(genericModelBytes())
                                         : ModelBlock::phrase(phraseModelBytes(), {kPhraseId});
                if (load(std::move(block), &handle) != 0) {
                    failures++;
                    continue;
                }
                if (start(handle, config) != 0) failures++;
                // The result is not counted, because another thread's stop_all_recognitions may
                // already have ended this recognition.
                if (i % 3 == 0) mDevice->stop_recognition(mDevice, handle);
                if (i % 5 == 0) mDevice->stop_all_recognitions(mDevice);
                // In rounds such as 1 and 2 this thread has stopped nothing itself, so the unload
                // often meets a running recognition and has to end it.
                if (mDevice->unload_sound_model(mDevice, handle) != 0) failures++;
            }
        });
    }
    // All threads must be done before failures is read and before the locals they refer to go
    // away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

// Closes the device without stopping or unloading first, so close itself has to end the
// recognition.
TEST_F(ReferenceDeviceTest, CloseWhileRecognitionRunsEndsCleanly) {
    setenv("EARSHOT_REFERENCE_PACE", "realtime", 1);
    sound_model_handle_t handle = 0;
    ASSERT_EQ(load(ModelBlock::phrase(phraseModelBytes(), {kPhraseId}), &handle), 0);
    ASSERT_EQ(start(handle), 0);
    mDevice->common.close(&mDevice->common);
    // The closed device must not be used again through the fixture.
    mDevice = nullptr;
    // Closing reports no ABORT of its own, and at real-time pace the first phrase has not been
    // reached yet.
    EXPECT_EQ(mRecorder.count(), 0u);
}

}  // namespace
}  // namespace reference
}  // namespace earshot
