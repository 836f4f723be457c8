// The 2.1 paths: loads and starts whose data comes in shared memory, also memory made by another
// process, and the events of models loaded through them, whose data comes in shared memory too.
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <hidlmemory/mapping.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LegacyEvent.h"
#include "RevisionTest.h"

namespace earshot {
namespace testing {
namespace {

using ::android::hardware::kMemfdMemoryName;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = RecordingCallback_2_1::Kind;

// The model loaded through 2.0 gets this value plus one, so the cookie in an event shows which
// load it belongs to.
constexpr CallbackCookie kCookie = 31;

using RevisionMemoryTest = RevisionTest;

// Once the bytes are copied, the device cannot tell a 2.1 call from a 2.0 one: it gets the same
// legacy structures with the data directly behind them. Generic and phrase models are both loaded
// because their structures differ in size, and so do their data offsets.
TEST_F(RevisionMemoryTest, LoadsAndStartsCopyTheMemorysBytesAsThe20PathCopiesItsVector) {
    sp<SoundTriggerHw> service = makeRevisionService();
    sp<RecordingCallback_2_1> callback = makeCallback_2_1();
    const LoadResult generic =
        loadModel_2_1(*service, soundModel_2_1(memoryWith({9, 8, 7, 6})), callback, kCookie);
    const LoadResult phrase =
        loadPhraseModel_2_1(*service, phraseSoundModel_2_1(memoryWith({5, 4}), 3), callback, 2);
    ASSERT_EQ(generic.status, 0);
    ASSERT_EQ(phrase.status, 0);
    EXPECT_EQ(service->startRecognition_2_1(phrase.id, recognitionConfig_2_1(memoryWith({1, 2}))),
              0);

    const std::vector<DeviceCall> loads = device().callsOf(DeviceOp::kLoadSoundModel);
    ASSERT_EQ(loads.size(), 2u);
    const auto genericRecord = loads[0].recordAs<sound_trigger_sound_model>();
    EXPECT_EQ(genericRecord.data_offset, sizeof(sound_trigger_sound_model));
    EXPECT_EQ(genericRecord.uuid.timeLow, 0x10000001u);
    EXPECT_THAT(loads[0].data, ElementsAre(9, 8, 7, 6));
    const auto phraseRecord = loads[1].recordAs<sound_trigger_phrase_sound_model>();
    EXPECT_EQ(phraseRecord.num_phrases, 3u);
    EXPECT_STREQ(phraseRecord.phrases[2].text, "phrase 3");
    // The offset is counted from the start of the whole phrase structure, although the field lies
    // in its common part.
    EXPECT_EQ(phraseRecord.common.data_offset, sizeof(sound_trigger_phrase_sound_model));
    EXPECT_THAT(loads[1].data, ElementsAre(5, 4));
    const std::vector<DeviceCall> starts = device().callsOf(DeviceOp::kStartRecognition);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].recordAs<sound_trigger_recognition_config>().capture_handle, 21);
    EXPECT_THAT(starts[0].data, ElementsAre(1, 2));
}

// The descriptor comes from another process, as it would with a real client. The zero among the
// bytes shows that the length is taken from the memory's size, not from the content.
TEST_F(RevisionMemoryTest, MemoryMadeInAChildProcessIsRead) {
    const std::vector<uint8_t> bytes = {0xc0, 0xff, 0xee, 0x00, 0x42};
    hidl_memory memory = memoryFromChild(bytes);
    ASSERT_GE(memory.fd(), 0) << "the child made no memory";
    sp<SoundTriggerHw> service = makeRevisionService();
    const LoadResult loaded =
        loadModel_2_1(*service, soundModel_2_1(memory), makeCallback_2_1(), kCookie);
    ASSERT_EQ(loaded.status, 0);
    EXPECT_EQ(device().callsOf(DeviceOp::kLoadSoundModel).at(0).data, bytes);
}

// A default hidl_memory has neither a descriptor nor a size and counts as no data, so load and
// start succeed. This differs from a missing descriptor with a size of 4, which is refused in the
// next test.
TEST_F(RevisionMemoryTest, EmptyMemoryIsEmptyData) {
    sp<SoundTriggerHw> service = makeRevisionService();
    const LoadResult loaded =
        loadModel_2_1(*service, soundModel_2_1(hidl_memory()), makeCallback_2_1(), kCookie);
    ASSERT_EQ(loaded.status, 0);
    EXPECT_THAT(device().callsOf(DeviceOp::kLoadSoundModel).at(0).data, IsEmpty());
    EXPECT_EQ(service->startRecognition_2_1(loaded.id, recognitionConfig_2_1(hidl_memory())), 0);
}

// Memory that cannot be mapped, or says it is larger than it is, never reaches the device.
TEST_F(RevisionMemoryTest, UnreadableMemoryIsRefusedWithMinus22AndNoDeviceCall) {
    hidl_memory real = memoryWith({1, 2, 3, 4});
    // A client could cut this one short while the service copies from it.
    const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    // The file really holds the 4 bytes the case claims, so the missing seal is the only thing
    // left to refuse it for.
    ASSERT_EQ(write(unsealed, "abcd", 4), 4);
    struct Case {
        const char* name;
        hidl_memory memory;
    };
    // Each case breaks one thing. The size 4097 is one byte over a 4096-byte page, so it is too
    // large even if the 4-byte file was rounded up to a page. Descriptor 1 << 20 is 1,048,576, far
    // above the numbers this process has open.
    const Case cases[] = {
        {"no descriptor", hidl_memory(kMemfdMemoryName, -1, 4)},
        {"another kind", hidl_memory("ashmem", real.fd(), 4)},
        {"larger than its file", hidl_memory(kMemfdMemoryName, real.fd(), 4097)},
        {"a closed descriptor", hidl_memory(kMemfdMemoryName, 1 << 20, 4)},
        {"not sealed against shrinking", hidl_memory(kMemfdMemoryName, unsealed, 4, true)},
    };
    sp<SoundTriggerHw> service = makeRevisionService();
    sp<RecordingCallback_2_1> callback = makeCallback_2_1();
    // Gives the starts below a registered model, so their -EINVAL is about the memory and not an
    // unknown id. It also shows that the memory several cases borrow is readable when described
    // correctly.
    const LoadResult good = loadModel_2_1(*service, soundModel_2_1(real), callback, kCookie);
    ASSERT_EQ(good.status, 0);
    // Taken after the good load, so any later increase comes from a refused call.
    const size_t before = device().operationCallCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult load = loadModel_2_1(*service, soundModel_2_1(c.memory), callback, 1);
        EXPECT_EQ(load.status, -EINVAL);
        // A refused load still answers its client exactly once, and with an id that is not zero.
        EXPECT_EQ(load.invocations, 1);
        EXPECT_NE(load.id, 0);
        EXPECT_EQ(
            loadPhraseModel_2_1(*service, phraseSoundModel_2_1(c.memory, 1), callback, 1).status,
            -EINVAL);
        EXPECT_EQ(service->startRecognition_2_1(good.id, recognitionConfig_2_1(c.memory)), -EINVAL);
        // The 2.3 configuration wraps the 2.1 one, so its memory has to pass the same check by
        // this second route.
        V2_3::RecognitionConfig extended{};
        extended.base = recognitionConfig_2_1(c.memory);
        EXPECT_EQ(service->startRecognition_2_3(good.id, extended), -EINVAL);
    }
    EXPECT_EQ(device().operationCallCount(), before);
}

// One model loaded through a 2.1 load and one through a 2.0 load, each with its recognition
// started on the 2.1 callback interface.
class RevisionEventTest : public RevisionTest {
  protected:
    void SetUp() override {
        // Fixes the handles the tests deliver to: the 2.1 phrase load comes first and gets 60, the
        // 2.0 load gets 61. Swapping the two loads would swap the handles.
        device().updateScript([](FakeDeviceScript& script) { script.nextHandle = 60; });
        mService = makeRevisionService();
        mCallback = makeCallback_2_1();
        const LoadResult loaded = loadPhraseModel_2_1(
            *mService, phraseSoundModel_2_1(memoryWith({1}), 2), mCallback, kCookie);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely
        // on both models being loaded and started.
        ASSERT_EQ(loaded.status, 0);
        mId_2_1 = loaded.id;
        const LoadResult plain = loadModel(*mService, soundModel(), mCallback, kCookie + 1);
        ASSERT_EQ(plain.status, 0);
        mId_2_0 = plain.id;
        // Both models are started through the 2.0 method. The form of their events can then depend
        // only on how each was loaded, which is what the tests compare.
        ASSERT_EQ(mService->startRecognition(mId_2_1, recognitionConfig()), 0);
        ASSERT_EQ(mService->startRecognition(mId_2_0, recognitionConfig()), 0);
    }

    // Builds a phrase-shaped event for either type and hands over a pointer to its common part.
    // The type alone tells the service whether phrase extras follow, so a generic event here also
    // carries two extras that must be ignored.
    static void deliverRecognition(sound_model_handle_t handle, int32_t type,
                                   const std::vector<uint8_t>& data) {
        sound_trigger_phrase_recognition_event fields{};
        fields.common.status = RECOGNITION_STATUS_SUCCESS;
        fake::setRawType(&fields.common, type);
        fields.common.model = handle;
        fields.num_phrases = 2;
        fake::LegacyEvent<sound_trigger_phrase_recognition_event> event(fields, data, 3);
        // A fatal assertion leaves only this helper. The calling test continues and then fails on
        // its number of deliveries.
        ASSERT_TRUE(device().deliverRecognitionEvent(handle, &event.get()->common));
    }

    sp<SoundTriggerHw> mService;
    sp<RecordingCallback_2_1> mCallback;
    SoundModelHandle mId_2_1 = 0;
    SoundModelHandle mId_2_0 = 0;
};

TEST_F(RevisionEventTest, A21LoadGets21EventsWithTheDataInSharedMemory) {
    const std::vector<uint8_t> data = {0xde, 0xad, 0xbe, 0xef, 0x01};
    deliverRecognition(60, SOUND_MODEL_TYPE_KEYPHRASE, data);
    // Shorter than the event before it, so bytes left over from the first five would show up as
    // extra data.
    deliverRecognition(60, SOUND_MODEL_TYPE_GENERIC, {7, 7});
    sound_trigger_model_event fields{};
    fields.model = 60;
    fake::LegacyEvent<sound_trigger_model_event> modelEvent(fields, {3, 1, 4});
    ASSERT_TRUE(device().deliverModelEvent(60, modelEvent.get()));

    const auto deliveries = mCallback->deliveries();
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].kind, Kind::kPhrase);
    EXPECT_EQ(deliveries[0].phraseExtras, 2u);
    EXPECT_EQ(deliveries[0].data, data);
    EXPECT_EQ(deliveries[1].kind, Kind::kRecognition);
    EXPECT_THAT(deliveries[1].data, ElementsAre(7, 7));
    EXPECT_EQ(deliveries[2].kind, Kind::kModel);
    EXPECT_THAT(deliveries[2].data, ElementsAre(3, 1, 4));
    for (const auto& delivery : deliveries) {
        EXPECT_EQ(delivery.model, mId_2_1);
        EXPECT_EQ(delivery.cookie, kCookie);
        EXPECT_TRUE(delivery.memoryMapped);
        EXPECT_EQ(delivery.headerDataSize, 0u) << "a 2.1 header carries no data";
    }
}

// With nothing to carry, the event is still delivered, but without memory to map. A client must
// therefore accept an event whose memory is empty.
TEST_F(RevisionEventTest, EventsWithoutDataComeWithEmptyMemory) {
    deliverRecognition(60, SOUND_MODEL_TYPE_GENERIC, {});
    const auto deliveries = mCallback->deliveries();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].kind, Kind::kRecognition);
    EXPECT_FALSE(deliveries[0].memoryMapped);
    EXPECT_THAT(deliveries[0].data, IsEmpty());
}

TEST_F(RevisionEventTest, ALargerEventAfterASmallOneGetsAllItsBytes) {
    deliverRecognition(60, SOUND_MODEL_TYPE_GENERIC, {1});
    // This is 12,293 bytes, three pages and 5 bytes, sent after an event of a single byte. Memory
    // sized for the first event cannot hold it, so the service has to provide more, and the odd 5
    // bytes check the end of the copy.
    std::vector<uint8_t> large(3 * 4096 + 5);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
    deliverRecognition(60, SOUND_MODEL_TYPE_GENERIC, large);
    const auto deliveries = mCallback->deliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1].data, large);
}

// Each size on either side of the inline copy's bounds, in a region grown by the first.
TEST_F(RevisionEventTest, EverySizeOfShortDataArrivesWhole) {
    std::vector<std::vector<uint8_t>> sent;
    // The sizes lie on and beside 8, 16, 32 and 4096, where a copy done in blocks changes its path
    // or has a remainder to finish.
    for (size_t size : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 4096, 4097}) {
        std::vector<uint8_t> data(size);
        // The pattern starts from the size, so two events in a row differ at every position. For
        // size 8 the bytes are 8, 21, 34 and so on, and for size 9 they are 9, 22, 35. A byte left
        // from the event before cannot pass as a new one.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(size + i * 13);
        deliverRecognition(60, SOUND_MODEL_TYPE_GENERIC, data);
        sent.push_back(data);
    }
    // Read only after the last event, so an earlier delivery that still pointed into reused memory
    // would no longer match.
    const auto deliveries = mCallback->deliveries();
    ASSERT_EQ(deliveries.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(deliveries[i].data, sent[i]) << sent[i].size() << " bytes";
    }
}

// The client implements the 2.1 interface, yet a model loaded through the 2.0 method keeps getting
// 2.0 events. The version follows the load, not what the callback object could accept.
TEST_F(RevisionEventTest, A20LoadGets20EventsAsToday) {
    deliverRecognition(61, SOUND_MODEL_TYPE_GENERIC, {5, 6});
    deliverRecognition(61, SOUND_MODEL_TYPE_KEYPHRASE, {8});
    const auto deliveries = mCallback->deliveries();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].kind, Kind::k2_0Recognition);
    EXPECT_THAT(deliveries[0].data, ElementsAre(5, 6));
    EXPECT_EQ(deliveries[1].kind, Kind::k2_0Phrase);
    // Handle 61 belongs to the second load, so the event must carry that load's id and its cookie,
    // 32.
    EXPECT_EQ(deliveries[0].model, mId_2_0);
    EXPECT_EQ(deliveries[0].cookie, kCookie + 1);
}

}  // namespace
}  // namespace testing
}  // namespace earshot
