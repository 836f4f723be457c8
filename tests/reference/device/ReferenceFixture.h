// A test fixture that opens the reference device from the build tree's module folder, with the
// bundled recordings as input read as fast as possible, and helpers to load models and collect
// the events the device calls back with.
#ifndef EARSHOT_TESTS_REFERENCE_DEVICE_REFERENCE_FIXTURE_H
#define EARSHOT_TESTS_REFERENCE_DEVICE_REFERENCE_FIXTURE_H

#include <hardware/sound_trigger.h>

#include "modules/reference/format/EventData.h"
#include "modules/reference/format/ModelFormat.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace earshot {
namespace reference {

// A copy of one recognition event.
struct SeenEvent {
    int32_t status = -1;
    int32_t type = -1;
    sound_model_handle_t model = 0;
    bool hasData = false;
    EventData data;
    std::vector<sound_trigger_phrase_recognition_extra> extras;
};

// Collects the events of the models whose cookie it is. Thread-safe.
class EventRecorder {
  public:
    static void onRecognition(struct sound_trigger_recognition_event* event, void* cookie);

    // The next event, waiting for it; false if none came within a generous bound (the test then
    // fails on what it expected, not on time).
    bool next(SeenEvent* event);
    size_t count();

  private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<SeenEvent> mEvents;
    size_t mTotal = 0;
};

// Where the phrase lies in the bundled stream, from stream.json.
struct Occurrence {
    uint32_t startMs;
    uint32_t endMs;
};

std::string dataPath(const std::string& name);
std::vector<Occurrence> streamOccurrences();

// The bundled phrase enrolled from data/enroll, as a one-phrase key-phrase model's bytes with
// phrase id kPhraseId, users kUsers.
constexpr uint32_t kPhraseId = 3;
const std::vector<uint32_t>& phraseUsers();
const std::vector<uint8_t>& phraseModelBytes();
// Two phrases: kPhraseId (the bundled phrase) and kToneId, a tone sweep that no bundled
// recording holds.
constexpr uint32_t kToneId = 9;
const std::vector<uint8_t>& twoPhraseModelBytes();
// Writes a recording of kToneLeadMs of faint noise and the kToneSweepMs sweep, with as much
// noise again after it or (trailing false) ending with it; returns its path.
constexpr uint32_t kToneLeadMs = 500;
constexpr uint32_t kToneSweepMs = 600;
std::string writeToneRecording(bool trailing = true);
// The bundled phrase as a model of format version 1 (legacy features), as models enrolled
// before that format grew were.
const std::vector<uint8_t>& legacyPhraseModelBytes();
// The bundled phrase as version 2 models were enrolled before phones were matched: each
// recording and four copies of it with the band warped, 15 examples.
const std::vector<uint8_t>& warpedPhraseModelBytes();
// The same template as a generic model.
const std::vector<uint8_t>& genericModelBytes();
// "hello computer" by its words alone (data/speech says it), as a one-phrase key-phrase model's
// bytes with phrase id id.
std::vector<uint8_t> helloComputerModelBytes(uint32_t id);

// A legacy record block: a record followed by data, data_offset the record's size.
class ModelBlock {
  public:
    static ModelBlock phrase(const std::vector<uint8_t>& data, const std::vector<uint32_t>& ids);
    static ModelBlock generic(const std::vector<uint8_t>& data);
    struct sound_trigger_sound_model* get() {
        return reinterpret_cast<struct sound_trigger_sound_model*>(mStorage.data());
    }

  private:
    std::vector<uint64_t> mStorage;  // 8-byte aligned.
};

constexpr size_t kMaxEvents = 20;

class ReferenceDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a model; the recorder receives its events. Returns the device's status.
    int load(ModelBlock block, sound_model_handle_t* handle);
    int start(sound_model_handle_t handle, const sound_trigger_recognition_config& config);
    int start(sound_model_handle_t handle);
    // Starts, and starts again after each detection, until the input ends; every event seen.
    // Fails the test past kMaxEvents.
    std::vector<SeenEvent> listenToEnd(sound_model_handle_t handle,
                                       const sound_trigger_recognition_config& config);

    struct sound_trigger_hw_device* mDevice = nullptr;
    EventRecorder mRecorder;
};

// The state answers to queries made until the answer says the input was heard up to heardMs
// (or one is no state answer); fails the test when an answer does not come, or past a hang
// limit of queries.
std::vector<SeenEvent> queryUntilHeard(sound_trigger_hw_device* device, EventRecorder* recorder,
                                       sound_model_handle_t handle, uint32_t heardMs);

// A configuration asking level percent for phrase id.
sound_trigger_recognition_config configFor(uint32_t id, uint32_t level);

// An extended (API 1.3) start of base asking for the audio capabilities given.
sound_trigger_recognition_config_extended_1_3 extendedConfig(
    const sound_trigger_recognition_config& base, uint32_t capabilities);

}  // namespace reference
}  // namespace earshot

#endif  // EARSHOT_TESTS_REFERENCE_DEVICE_REFERENCE_FIXTURE_H
