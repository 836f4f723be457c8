/*
 * Builds legacy events by hand, runs the FromHal conversions on them and compares the results
 * field by field. A record sits in a heap buffer that ends where its data ends; fill helpers write
 * recognisable values and the matching expect helpers work out the same values again, so the two
 * must be changed together. Several targets start with stale contents, which shows what a
 * conversion overwrites and what it leaves to the client. Converted data points into the legacy
 * buffer, which must therefore outlive its use, while extras and levels own their storage.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConversionTestSupport.h"

namespace earshot_test {
namespace {

using ModelEvent = ISoundTriggerHwCallback::ModelEvent;
using RecognitionEvent = ISoundTriggerHwCallback::RecognitionEvent;
using PhraseRecognitionEvent = ISoundTriggerHwCallback::PhraseRecognitionEvent;
using RecognitionStatus = ISoundTriggerHwCallback::RecognitionStatus;
using SoundModelStatus = ISoundTriggerHwCallback::SoundModelStatus;

// What the client writes into an event itself; the conversions must leave it alone.
constexpr int32_t kClientModel = 0x5a5a;

// A legacy event followed by trailing bytes, in one heap buffer of exactly that size, as a
// device would hand it over; AddressSanitizer sees any read beyond it.
template <typename HalEvent>
class LegacyEvent {
  public:
    explicit LegacyEvent(size_t trailing)
        : mSize(sizeof(HalEvent) + trailing), mBytes(new uint8_t[mSize]) {
        // Covers the trailing bytes too, which the record constructed below does not reach but
        // snapshot reads.
        memset(mBytes.get(), 0, mSize);
        // Starts the record's lifetime inside the raw bytes. The records are plain C structs, so
        // no destructor call is needed before the array is freed.
        new (mBytes.get()) HalEvent();
    }

    HalEvent* get() { return reinterpret_cast<HalEvent*>(mBytes.get()); }
    const uint8_t* start() const { return mBytes.get(); }
    // Puts data at offset from the event's start and records it in the event.
    void placeData(size_t offset, const hidl_vec<uint8_t>& data) {
        // A failure returns from placeData alone, before the offset and size are set; the calling
        // test carries on with both still zero.
        ASSERT_LE(offset + data.size(), mSize);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (data.size() > 0) memcpy(mBytes.get() + offset, data.data(), data.size());
        get()->data_offset = static_cast<uint32_t>(offset);
        get()->data_size = static_cast<uint32_t>(data.size());
    }
    // Copies the record as well as its trailing bytes, so comparing two snapshots reveals a write
    // anywhere in the buffer.
    std::vector<uint8_t> snapshot() const {
        return std::vector<uint8_t>(mBytes.get(), mBytes.get() + mSize);
    }

  private:
    // Must stay declared before mBytes: members are initialised in declaration order, and the
    // array is allocated with this size.
    const size_t mSize;
    std::unique_ptr<uint8_t[]> mBytes;
};

// The data vector refers to the device's bytes in place and owns nothing.
void expectDataInPlace(const hidl_vec<uint8_t>& data, const uint8_t* eventStart, size_t offset,
                       const hidl_vec<uint8_t>& expected) {
    EXPECT_FALSE(data.ownsBuffer());
    // Returns on a mismatch, so the checks below compare vectors of equal length.
    ASSERT_EQ(data.size(), expected.size());
    // With no data there is nothing to point at, so the address is left open and just size and
    // ownership count.
    if (expected.size() == 0) return;
    // Equal contents would also pass for a copy; the address is what proves that the bytes were
    // not moved.
    EXPECT_EQ(data.data(), eventStart + offset);
    EXPECT_EQ(data, expected);
}

// One legacy model event and the place of its data. The buffer holds record, gap and data with
// nothing to spare: for DataAfterGap the 16-byte record and gap 13 put the data at offset 29, and
// its 9 bytes end at 38, the buffer's size.
struct ModelEventCase {
    const char* name;
    int32_t status;
    size_t gap;  // bytes between the record's end and the data
    size_t dataSize;
};

class ModelEventTest : public ::testing::TestWithParam<ModelEventCase> {};

TEST_P(ModelEventTest, CopiesStatusAndRefersToDataInPlace) {
    const ModelEventCase& c = GetParam();
    LegacyEvent<struct sound_trigger_model_event> halEvent(c.gap + c.dataSize);
    halEvent.get()->status = c.status;
    // Differs from kClientModel, so a conversion that copied the legacy handle would fail the
    // model check below.
    halEvent.get()->model = 99;
    const hidl_vec<uint8_t> data = makeBytes(c.dataSize, 0x21);
    const size_t offset = sizeof(struct sound_trigger_model_event) + c.gap;
    halEvent.placeData(offset, data);
    // Taken after placeData, so the comparison at the end covers the conversion and whatever
    // follows it, not the setup.
    const std::vector<uint8_t> before = halEvent.snapshot();

    {
        // The inner scope ends this event's life before the second snapshot, so the data vector's
        // destructor is covered along with the conversion.
        ModelEvent event{};
        event.model = kClientModel;
        event.data = hidl_vec<uint8_t>{1, 2, 3};  // owned storage, to be released, not leaked
        SoundTriggerHalImpl::convertSoundModelEventFromHal(&event, halEvent.get());

        // The cast through uint32_t keeps the bits of a negative status: -7 is expected as
        // 0xFFFFFFF9. Numbers without an enumerator must pass through unmapped.
        EXPECT_EQ(event.status, static_cast<SoundModelStatus>(static_cast<uint32_t>(c.status)));
        EXPECT_EQ(event.model, kClientModel);
        expectDataInPlace(event.data, halEvent.start(), offset, data);
    }
    EXPECT_EQ(halEvent.snapshot(), before) << "destroying the event touched the device's bytes";
}

INSTANTIATE_TEST_SUITE_P(Conversion, ModelEventTest,
                         ::testing::Values(ModelEventCase{"NoData", 0, 0, 0},
                                           ModelEventCase{"DataRightAfter", 0, 0, 16},
                                           ModelEventCase{"DataAfterGap", -7, 13, 9},
                                           ModelEventCase{"UndefinedStatus", INT32_MIN, 3, 1}),
                         CaseName());

// Values for the legacy common part. The type, mask and format are plain integers so that a case
// can hold numbers outside the enumerators.
struct RecognitionCase {
    const char* name;
    int32_t status;
    int32_t type;
    bool captureAvailable;
    bool triggerInData;
    int32_t captureSession;
    uint32_t channelMask;
    uint32_t format;
    size_t dataSize;
};

// Fills the legacy common part from c; the other numbers differ from every value in c.
void fillHalRecognition(struct sound_trigger_recognition_event* halEvent,
                        const RecognitionCase& c) {
    // Leaves data_offset and data_size alone, so it can run before or after the data has been
    // placed.
    halEvent->status = c.status;
    setLegacyType(&halEvent->type, c.type);
    halEvent->model = 99;
    halEvent->capture_available = c.captureAvailable;
    halEvent->capture_session = c.captureSession;
    // Delay and preamble get different values, so a conversion that swapped them would fail.
    halEvent->capture_delay_ms = 0x1111;
    halEvent->capture_preamble_ms = 0x2222;
    halEvent->trigger_in_data = c.triggerInData;
    halEvent->audio_config.sample_rate = 16000;
    halEvent->audio_config.channel_mask = c.channelMask;
    halEvent->audio_config.format = c.format;
    // Legacy fields without a target: they must not reach offloadInfo or frameCount.
    halEvent->audio_config.offload_info.sample_rate = 8000;
    halEvent->audio_config.offload_info.bit_rate = 64000;
    halEvent->audio_config.frame_count = 12345;
}

// A target whose every field holds something; model, offloadInfo and frameCount must survive.
RecognitionEvent staleRecognitionEvent() {
    RecognitionEvent event{};
    // 0xEEEE appears in no case, so a field that the conversion forgets to write keeps it and
    // fails expectRecognition.
    event.status = static_cast<RecognitionStatus>(0xEEEE);
    event.type = static_cast<SoundModelType>(0xEEEE);
    event.model = kClientModel;
    // A forgotten flag shows up just in the cases that expect false; the table has such cases for
    // both flags.
    event.captureAvailable = event.triggerInData = true;
    event.captureSession = event.captureDelayMs = event.capturePreambleMs = 0xEEEE;
    event.audioConfig.sampleRateHz = 0xEEEE;
    event.audioConfig.channelMask = static_cast<AudioChannelMask>(0xEEEE);
    event.audioConfig.format = static_cast<AudioFormat>(0xEEEE);
    // These and frameCount differ from the legacy 8000, 64000 and 12345, so a copy of the legacy
    // values cannot pass for an untouched field.
    event.audioConfig.offloadInfo.sampleRateHz = 44100;
    event.audioConfig.offloadInfo.bitRatePerSecond = 128000;
    event.audioConfig.offloadInfo.durationMicroseconds = 77;
    event.audioConfig.frameCount = 999;
    event.data = hidl_vec<uint8_t>{4, 5, 6};
    return event;
}

void expectRecognition(const RecognitionEvent& event, const RecognitionCase& c) {
    // Source of the offloadInfo and frameCount that must survive, so the event passed in must have
    // started as staleRecognitionEvent. The data vector is not checked here, because its offset
    // depends on the caller's record.
    const RecognitionEvent stale = staleRecognitionEvent();
    EXPECT_EQ(event.status, static_cast<RecognitionStatus>(static_cast<uint32_t>(c.status)));
    // Compared as integers, so that 42, which has no enumerator, is checked by its number.
    EXPECT_EQ(static_cast<int32_t>(event.type), c.type);
    EXPECT_EQ(event.model, kClientModel);
    EXPECT_EQ(event.captureAvailable, c.captureAvailable);
    EXPECT_EQ(event.captureSession, c.captureSession);
    EXPECT_EQ(event.captureDelayMs, 0x1111);
    EXPECT_EQ(event.capturePreambleMs, 0x2222);
    EXPECT_EQ(event.triggerInData, c.triggerInData);
    EXPECT_EQ(event.audioConfig.sampleRateHz, 16000u);
    EXPECT_EQ(static_cast<uint32_t>(event.audioConfig.channelMask), c.channelMask);
    EXPECT_EQ(static_cast<uint32_t>(event.audioConfig.format), c.format);
    EXPECT_EQ(event.audioConfig.offloadInfo, stale.audioConfig.offloadInfo);
    EXPECT_EQ(event.audioConfig.frameCount, stale.audioConfig.frameCount);
}

// UndefinedValues carries status 77 and type 42, which must arrive unchanged. The first row
// doubles as the default common part in makeHalPhraseEvent, so moving it changes those events too.
const RecognitionCase kRecognitionCases[] = {
    {"KeyPhraseSuccess", 0, 0, true, false, 3, 0x10, 0x1, 0},
    {"GenericAbort", 1, 1, false, true, 17, 0xC, 0x0, 24},
    {"UndefinedValues", 77, 42, true, true, -5, 0xDEADBEEFu, 0xFFFFFFFFu, 3},
    {"UnknownTypeFailure", 2, -1, false, false, INT32_MAX, 0x3, 0x2, 1},
};

class RecognitionEventTest : public ::testing::TestWithParam<RecognitionCase> {};

TEST_P(RecognitionEventTest, CopiesFieldsAndRefersToDataInPlace) {
    const RecognitionCase& c = GetParam();
    // The 5 extra bytes form a gap between record and data, so a conversion that assumed the data
    // starts right after the record, instead of using data_offset, would return the wrong address.
    LegacyEvent<struct sound_trigger_recognition_event> halEvent(5 + c.dataSize);
    fillHalRecognition(halEvent.get(), c);
    const hidl_vec<uint8_t> data = makeBytes(c.dataSize, 0x42);
    const size_t offset = sizeof(struct sound_trigger_recognition_event) + 5;
    halEvent.placeData(offset, data);

    RecognitionEvent event = staleRecognitionEvent();
    SoundTriggerHalImpl::convertRecognitionEventFromHal(&event, halEvent.get());

    expectRecognition(event, c);
    expectDataInPlace(event.data, halEvent.start(), offset, data);
}

INSTANTIATE_TEST_SUITE_P(Conversion, RecognitionEventTest, ::testing::ValuesIn(kRecognitionCases),
                         CaseName());

// Encode the position in the value: extra 3, slot 7 gives user 0x60307 and level 0x70307. A wrong
// extra, a wrong slot or a swap of user and level therefore yields a number that no longer
// matches. The levels lie far above 100 percent and must still be passed on as they are.
uint32_t userOf(uint32_t extra, uint32_t slot) { return 0x60000u + 0x100u * extra + slot; }
uint32_t levelOf(uint32_t extra, uint32_t slot) { return 0x70000u + 0x100u * extra + slot; }

// The level counts that the extras of an event report, slot by slot: none, some, at and above
// the capacity. Slot 9, the last of the record, reports 11.
constexpr uint32_t kReportedLevels[] = {0, 1, 10, 0xFFFFFFFFu, 4, 2, 7, 10, 5, 11};

void fillHalExtra(struct sound_trigger_phrase_recognition_extra* halExtra, uint32_t i,
                  uint32_t reportedLevels) {
    halExtra->id = 0x100u + i;
    halExtra->recognition_modes = 0x200u + i;
    halExtra->confidence_level = 0x300u + i;
    halExtra->num_levels = reportedLevels;
    // Fills all ten slots whatever count is reported, so the reported count and the record's
    // capacity alone decide how many levels are converted.
    for (uint32_t j = 0; j < SOUND_TRIGGER_MAX_USERS; ++j) {
        halExtra->levels[j].user_id = userOf(i, j);
        halExtra->levels[j].level = levelOf(i, j);
    }
}

void expectExtra(const PhraseRecognitionExtra& extra, uint32_t i, uint32_t reportedLevels) {
    EXPECT_EQ(extra.id, 0x100u + i);
    EXPECT_EQ(extra.recognitionModes, 0x200u + i);
    EXPECT_EQ(extra.confidenceLevel, 0x300u + i);
    // Reported counts 4, 11 and 0xFFFFFFFF give 4, 10 and 10. The 10 is written out, so the check
    // does not follow SOUND_TRIGGER_MAX_USERS if that changes.
    const uint32_t converted = std::min(reportedLevels, 10u);
    // Has to stop here on a mismatch, since the loop below indexes the vector up to converted.
    ASSERT_EQ(extra.levels.size(), converted);
    // Unlike the data bytes, levels must not refer to the device's record; an empty vector has no
    // buffer to own, so it is exempt.
    if (converted > 0) {
        EXPECT_TRUE(extra.levels.ownsBuffer());
    }
    for (uint32_t j = 0; j < converted; ++j) {
        EXPECT_EQ(extra.levels[j].userId, userOf(i, j)) << "level " << j;
        EXPECT_EQ(extra.levels[j].levelPercent, levelOf(i, j)) << "level " << j;
    }
}

// A phrase event of its own heap buffer of exactly its size plus dataSize bytes of data, with
// every extra slot filled and reportedPhrases as num_phrases.
std::unique_ptr<LegacyEvent<struct sound_trigger_phrase_recognition_event>> makeHalPhraseEvent(
    uint32_t reportedPhrases, const hidl_vec<uint8_t>& data) {
    auto halEvent =
        std::make_unique<LegacyEvent<struct sound_trigger_phrase_recognition_event>>(data.size());
    fillHalRecognition(&halEvent->get()->common, kRecognitionCases[0]);
    halEvent->get()->num_phrases = reportedPhrases;
    // Reads one entry of kReportedLevels per slot, so that table needs at least
    // SOUND_TRIGGER_MAX_PHRASES entries.
    for (uint32_t i = 0; i < SOUND_TRIGGER_MAX_PHRASES; ++i) {
        fillHalExtra(&halEvent->get()->phrase_extras[i], i, kReportedLevels[i]);
    }
    // The offset counts from the start of the whole record, which is where common stands.
    struct sound_trigger_recognition_event* common = &halEvent->get()->common;
    // placeData cannot be used here, as it expects data_offset and data_size directly in the
    // record and a phrase event keeps them in common.
    common->data_offset = sizeof(struct sound_trigger_phrase_recognition_event);
    common->data_size = static_cast<uint32_t>(data.size());
    if (data.size() > 0) {
        memcpy(reinterpret_cast<uint8_t*>(halEvent->get()) + common->data_offset, data.data(),
               data.size());
    }
    return halEvent;
}

// A phrase event with the extra count it claims, which may exceed the ten slots it really has.
struct PhraseEventCase {
    const char* name;
    uint32_t reportedPhrases;
    size_t dataSize;
};

class PhraseEventTest : public ::testing::TestWithParam<PhraseEventCase> {};

// Counts above the record's ten slots, or ten levels, are bounded there: the conversion reads
// nothing past the record, which the exact-size buffer lets AddressSanitizer check.
TEST_P(PhraseEventTest, ConvertsTheReportedExtrasBoundedByTheRecord) {
    const PhraseEventCase& c = GetParam();
    const hidl_vec<uint8_t> data = makeBytes(c.dataSize, 0x63);
    auto halEvent = makeHalPhraseEvent(c.reportedPhrases, data);

    PhraseRecognitionEvent event{};
    event.common.model = kClientModel;
    SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(&event, halEvent->get());

    // A claim of 1 gives 1 extra; claims of 11 and 0xFFFFFFFF both give 10.
    const uint32_t converted = std::min(c.reportedPhrases, 10u);
    ASSERT_EQ(event.phraseExtras.size(), converted);
    if (converted > 0) {
        EXPECT_TRUE(event.phraseExtras.ownsBuffer());
    }
    for (uint32_t i = 0; i < converted; ++i) {
        SCOPED_TRACE("extra " + std::to_string(i));
        // The level bound applies within each extra: when ten are converted, extra 3 claims
        // 0xFFFFFFFF levels and extra 9 claims 11, and both must end with 10.
        expectExtra(event.phraseExtras[i], i, kReportedLevels[i]);
    }
    EXPECT_EQ(event.common.model, kClientModel);
    expectDataInPlace(event.common.data, halEvent->start(),
                      sizeof(struct sound_trigger_phrase_recognition_event), data);
}

// Ten and eleven sit on either side of the capacity. The all-ones count would be -1 in a signed
// variable and slip under an upper bound, and with data present it also shows that the data is
// still found behind the full record.
INSTANTIATE_TEST_SUITE_P(
    Conversion, PhraseEventTest,
    ::testing::Values(PhraseEventCase{"NoExtras", 0, 0}, PhraseEventCase{"OneExtraWithData", 1, 8},
                      PhraseEventCase{"TenExtras", 10, 0}, PhraseEventCase{"ElevenExtras", 11, 0},
                      PhraseEventCase{"AllOnesExtras", 0xFFFFFFFFu, 0},
                      PhraseEventCase{"AllOnesExtrasWithData", 0xFFFFFFFFu, 3}),
    CaseName());

TEST(PhraseEventCommon, EqualsTheRecognitionEventConversionOfTheSameCommonPart) {
    for (const RecognitionCase& c : kRecognitionCases) {
        SCOPED_TRACE(c.name);
        const hidl_vec<uint8_t> data = makeBytes(c.dataSize, 0x17);
        auto halEvent = makeHalPhraseEvent(2, data);
        // Replaces the default common part but keeps the data offset and size that
        // makeHalPhraseEvent has set.
        fillHalRecognition(&halEvent->get()->common, c);

        PhraseRecognitionEvent event{};
        event.common = staleRecognitionEvent();
        SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(&event, halEvent->get());
        RecognitionEvent direct = staleRecognitionEvent();
        // common is the first member, so its address is that of the whole record and the same
        // data_offset leads to the same bytes.
        SoundTriggerHalImpl::convertRecognitionEventFromHal(&direct, &halEvent->get()->common);

        EXPECT_EQ(event.common, direct);
        // Needed beside the comparison above, which looks at the contents of the data and not at
        // where they lie.
        EXPECT_EQ(event.common.data.data(), direct.data.data());
        expectRecognition(event.common, c);
    }
}

// Whatever the target held before, the result is what a fresh target gets.
TEST(PhraseEventTarget, HoldingMoreExtrasEndsWithExactlyTheEventsExtras) {
    const hidl_vec<uint8_t> data = makeBytes(6, 0x29);
    auto halEvent = makeHalPhraseEvent(2, data);

    PhraseRecognitionEvent event{};
    event.common = staleRecognitionEvent();
    // Five stale extras with four levels each meet an event with two extras that report 0 and 1
    // levels, so both the outer vector and the inner ones have to shrink.
    event.phraseExtras = hidl_vec<PhraseRecognitionExtra>(5);
    for (uint32_t i = 0; i < 5; ++i) {
        event.phraseExtras[i].id = 0xBAD0u + i;
        event.phraseExtras[i].levels = hidl_vec<ConfidenceLevel>(4);
    }
    SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(&event, halEvent->get());
    PhraseRecognitionEvent fresh{};
    // The conversion leaves these three fields alone, so the fresh target needs the same values as
    // the stale one for the full comparison to hold.
    fresh.common.model = kClientModel;
    fresh.common.audioConfig.offloadInfo = staleRecognitionEvent().audioConfig.offloadInfo;
    fresh.common.audioConfig.frameCount = staleRecognitionEvent().audioConfig.frameCount;
    SoundTriggerHalImpl::convertPhaseRecognitionEventFromHal(&fresh, halEvent->get());

    ASSERT_EQ(event.phraseExtras.size(), 2u);
    EXPECT_EQ(event.phraseExtras[0], fresh.phraseExtras[0]);
    EXPECT_EQ(event.phraseExtras[1], fresh.phraseExtras[1]);
    EXPECT_EQ(event, fresh);
    expectDataInPlace(event.common.data, halEvent->start(),
                      sizeof(struct sound_trigger_phrase_recognition_event), data);
}

class ExtraEventTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ExtraEventTest, ConvertsTheReportedLevelsBoundedByTheRecord) {
    const uint32_t reportedLevels = GetParam();
    // The extra alone in a buffer of its size: a level read past the tenth slot leaves it.
    auto halExtra = std::make_unique<struct sound_trigger_phrase_recognition_extra>();
    // The 4 is an arbitrary position that selects the values; expectExtra must be given the same
    // one.
    fillHalExtra(halExtra.get(), 4, reportedLevels);

    PhraseRecognitionExtra extra{};
    // Twelve entries exceed the capacity of ten, so the vector has to change size for every count
    // tested.
    extra.levels = hidl_vec<ConfidenceLevel>(12);
    for (auto& level : extra.levels) level = {0xBAD, 0xBAD};
    SoundTriggerHalImpl::convertPhraseRecognitionExtraFromHal(&extra, halExtra.get());

    expectExtra(extra, 4, reportedLevels);
}

// Counts 9, 10 and 11 straddle the capacity and must give 9, 10 and 10 levels; 0 must empty the
// stale vector.
INSTANTIATE_TEST_SUITE_P(Conversion, ExtraEventTest,
                         ::testing::Values(0u, 1u, 9u, 10u, 11u, 0xFFFFFFFFu));

}  // namespace
}  // namespace earshot_test
