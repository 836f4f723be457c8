// The properties query, answered by the device through the real module loader.
#include <signal.h>
#include <stdio.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using ::testing::Each;
using ::testing::Eq;

// A legacy record with every field set, numbers at their largest where it matters.
sound_trigger_properties fullLegacyRecord() {
    // Filled as a C structure, because the script takes the record in the form the device writes
    // it. Each field needs its counterpart in fullVersionedRecord, so a value changed here must be
    // changed there too.
    sound_trigger_properties record;
    // Clears padding as well as fields, so no byte of the record is indeterminate. It also matters
    // to the rows that cut the record at a byte count rather than at a field.
    std::memset(&record, 0, sizeof(record));
    strcpy(record.implementor, "earshot implementor");
    strcpy(record.description, "a device that listens");
    record.version = 0xFFFFFFFFu;
    // The digits differ from one UUID field to the next, so a conversion that swapped two fields
    // or changed their byte order would not compare equal.
    record.uuid.timeLow = 0x01234567u;
    record.uuid.timeMid = 0x89ab;
    record.uuid.timeHiAndVersion = 0xcdef;
    record.uuid.clockSeq = 0x1357;
    const uint8_t node[6] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5};
    std::memcpy(record.uuid.node, node, sizeof(node));
    record.max_sound_models = 0xFFFFFFFFu;
    record.max_key_phrases = 0xFFFFFFFFu;
    record.max_users = 0xFFFFFFFFu;
    // With all 32 bits set, a conversion that masked the modes down to the named ones, or passed
    // them through a signed or narrower type, would change the value.
    record.recognition_modes = 0xFFFFFFFFu;
    record.capture_transition = true;
    record.max_buffer_ms = 0xFFFFFFFFu;
    record.concurrent_capture = true;
    record.trigger_in_event = true;
    record.power_consumption_mw = 0xFFFFFFFFu;
    return record;
}

// The counterpart of fullLegacyRecord, written out by hand instead of computed from it, so the
// conversion under test is not checked against itself.
ISoundTriggerHw::Properties fullVersionedRecord() {
    ISoundTriggerHw::Properties properties{};
    properties.implementor = "earshot implementor";
    properties.description = "a device that listens";
    properties.version = 0xFFFFFFFFu;
    properties.uuid.timeLow = 0x01234567u;
    properties.uuid.timeMid = 0x89ab;
    // The two UUID types name these fields differently: timeHiAndVersion arrives as
    // versionAndTimeHigh, and clockSeq as variantAndClockSeqHigh. The 16-bit values carry over
    // whole, 0xcdef and 0x1357.
    properties.uuid.versionAndTimeHigh = 0xcdef;
    properties.uuid.variantAndClockSeqHigh = 0x1357;
    const uint8_t node[6] = {0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5};
    for (size_t i = 0; i < 6; ++i) properties.uuid.node[i] = node[i];
    properties.maxSoundModels = 0xFFFFFFFFu;
    properties.maxKeyPhrases = 0xFFFFFFFFu;
    properties.maxUsers = 0xFFFFFFFFu;
    properties.recognitionModes = 0xFFFFFFFFu;
    properties.captureTransition = true;
    properties.maxBufferMs = 0xFFFFFFFFu;
    properties.concurrentCapture = true;
    properties.triggerInEvent = true;
    properties.powerConsumptionMw = 0xFFFFFFFFu;
    return properties;
}

// One row: what the device answers and writes, and what the client must then see. The result and
// the byte count are independent, so a row can pair a failure with a partly written record.
struct PropertiesCase {
    const char* name;
    int deviceResult;
    // How many leading bytes of the legacy record the device writes.
    size_t bytesWritten;
    // Both sides are functions, so a row's records are built when its test runs, and a row can
    // start from the full record and alter one field.
    std::function<sound_trigger_properties()> legacy;
    std::function<ISoundTriggerHw::Properties()> expected;
};

class PropertiesTest : public ServiceTest, public ::testing::WithParamInterface<PropertiesCase> {};

// The client must get the device's status unchanged together with whatever part of the record was
// written, on failure as on success. With result -5 and 0 bytes written, it still gets one
// callback, carrying -5 and properties that are all zero or empty.
TEST_P(PropertiesTest, CallbackGetsTheDeviceStatusAndWhatItWrote) {
    const PropertiesCase& row = GetParam();
    device().updateScript([&](FakeDeviceScript& script) {
        script.getProperties.result = row.deviceResult;
        script.properties = row.legacy();
        script.propertiesBytesWritten = row.bytesWritten;
    });
    sp<SoundTriggerHalImpl> service = makeService();

    const PropertiesResult result = queryProperties(*service);

    EXPECT_EQ(result.invocations, 1);
    EXPECT_EQ(result.status, row.deviceResult);
    EXPECT_EQ(result.properties, row.expected());
    const std::vector<DeviceCall> calls = device().callsOf(DeviceOp::kGetProperties);
    // Fatal on a mismatch, because the lines below index the first call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].device, device().device());
    // The expected values of the short-write rows depend on this: fields the device leaves alone
    // can only come out as zero if the service cleared the record before the call.
    EXPECT_THAT(calls[0].record, Each(Eq(0))) << "the device was handed a record not zeroed";
}

// The first row covers the plain conversion, the next two a device that fails before or partway
// through writing, and the last two the end of a text field. Writing offsetof(uuid) bytes stops
// exactly after the version, so the UUID and the fields behind it stay as the service left them.
INSTANTIATE_TEST_SUITE_P(
    PropertiesTable, PropertiesTest,
    ::testing::Values(
        PropertiesCase{"FullRecordWithLargestNumbers", 0, sizeof(sound_trigger_properties),
                       fullLegacyRecord, fullVersionedRecord},
        PropertiesCase{"FailureWithoutWriting", -5, 0, fullLegacyRecord,
                       [] { return ISoundTriggerHw::Properties{}; }},
        PropertiesCase{"FailureAfterTheTextsAndVersion", -5,
                       offsetof(sound_trigger_properties, uuid), fullLegacyRecord,
                       [] {
                           // Starts from all zeros and sets just the three fields that lie before
                           // the UUID; the rest must reach the client as zero, although the legacy
                           // record has values for them.
                           ISoundTriggerHw::Properties properties{};
                           properties.implementor = "earshot implementor";
                           properties.description = "a device that listens";
                           properties.version = 0xFFFFFFFFu;
                           return properties;
                       }},
        PropertiesCase{"ImplementorFillingItsWholeField", 0, sizeof(sound_trigger_properties),
                       [] {
                           sound_trigger_properties record = fullLegacyRecord();
                           // Overwrites the terminator too, so the text has no end of its own. The
                           // conversion has to stop at the field's 64 bytes; a plain C string read
                           // would run on into the description.
                           std::memset(record.implementor, 'i', sizeof(record.implementor));
                           return record;
                       },
                       [] {
                           ISoundTriggerHw::Properties properties = fullVersionedRecord();
                           properties.implementor = std::string(64, 'i');
                           return properties;
                       }},
        PropertiesCase{"ImplementorOfSixtyThreeCharacters", 0, sizeof(sound_trigger_properties),
                       [] {
                           sound_trigger_properties record = fullLegacyRecord();
                           // The longest text that still has its terminator: 63 characters at
                           // indexes 0 to 62 and the zero at 63. Next to the row above, it shows
                           // that the last character is neither lost nor added.
                           std::memset(record.implementor, 'j', 63);
                           record.implementor[63] = '\0';
                           return record;
                       },
                       [] {
                           ISoundTriggerHw::Properties properties = fullVersionedRecord();
                           properties.implementor = std::string(63, 'j');
                           return properties;
                       }}),
    CaseName());

using PropertiesDeathTest = ServiceTest;

// An empty result callback ends in SIGABRT, but only once the device has been asked. The signal
// alone would not show that order, so the expectation also matches the text the device hook
// prints.
TEST_F(PropertiesDeathTest, ResultCallbackWithoutTargetStopsTheProcessAfterTheDeviceCall) {
    // In this style the child process runs the test again from its start, so it sets up its own
    // script and service before it reaches the statement expected to die.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    device().updateScript([](FakeDeviceScript& script) {
        // Written to standard error because that is the stream a death test matches its pattern
        // against; a call recorded in the child's memory would be out of the parent's reach.
        script.getProperties.hook = [](const DeviceCall&) {
            fprintf(stderr, "get_properties reached the device\n");
        };
    });
    sp<SoundTriggerHalImpl> service = makeService();

    EXPECT_EXIT(service->getProperties(ISoundTriggerHw::getProperties_cb()),
                ::testing::KilledBySignal(SIGABRT), "get_properties reached the device");
}

}  // namespace
}  // namespace testing
}  // namespace earshot
