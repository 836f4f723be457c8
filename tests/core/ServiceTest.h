// What the service object's tests share: a fixture that gives every test a fresh fake device,
// points the module loader at the fake's module file and captures the log; request builders;
// and helpers that run an operation and collect what its result callback received.
#ifndef EARSHOT_TESTS_CORE_SERVICE_TEST_H
#define EARSHOT_TESTS_CORE_SERVICE_TEST_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <SoundTriggerHalImpl.h>
#include <gtest/gtest.h>

#include "DeviceCall.h"
#include "FakeSoundTriggerDevice.h"
#include "LogCapture.h"
#include "RecordingCallback.h"
#include "SoundTriggerHalImplTestPeer.h"

namespace earshot {
namespace testing {

using ::android::sp;
using ::android::hardware::soundtrigger::V2_0::ISoundTriggerHw;
using ::android::hardware::soundtrigger::V2_0::PhraseRecognitionExtra;
using ::android::hardware::soundtrigger::V2_0::SoundModelHandle;
using ::android::hardware::soundtrigger::V2_0::SoundModelType;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImpl;
using ::android::hardware::soundtrigger::V2_0::implementation::SoundTriggerHalImplTestPeer;
using fake::DeviceCall;
using fake::DeviceOp;
using fake::FakeDeviceScript;
using fake::FakeSoundTriggerDevice;
using CallbackCookie = ISoundTriggerHwCallback::CallbackCookie;

inline constexpr char kTag[] = "SoundTriggerHalImpl";
inline constexpr int kInfo = 4;
inline constexpr int kWarning = 5;
inline constexpr int kError = 6;

// Requests. Every field gets a value of its own, so a field mapped to the wrong place shows.
ISoundTriggerHw::SoundModel soundModel(SoundModelType type = SoundModelType::GENERIC,
                                       std::vector<uint8_t> data = {0x10, 0x20, 0x30, 0x40});
ISoundTriggerHw::Phrase phrase(uint32_t id);
ISoundTriggerHw::PhraseSoundModel phraseSoundModel(size_t phraseCount,
                                                   std::vector<uint8_t> data = {0xa1, 0xb2});
ISoundTriggerHw::RecognitionConfig recognitionConfig(std::vector<uint8_t> data = {0x77, 0x88});

// Names a parameterised test after its table row's `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

// What one operation's result callback received, and how often it ran.
struct LoadResult {
    int32_t status = 1;
    SoundModelHandle id = 0;
    int invocations = 0;
};
struct PropertiesResult {
    int32_t status = 1;
    ISoundTriggerHw::Properties properties{};
    int invocations = 0;
};

LoadResult loadModel(SoundTriggerHalImpl& service, const ISoundTriggerHw::SoundModel& model,
                     const sp<ISoundTriggerHwCallback>& callback, CallbackCookie cookie);
LoadResult loadPhraseModel(SoundTriggerHalImpl& service,
                           const ISoundTriggerHw::PhraseSoundModel& model,
                           const sp<ISoundTriggerHwCallback>& callback, CallbackCookie cookie);
PropertiesResult queryProperties(SoundTriggerHalImpl& service);

// Bytes the process heap has handed out and not taken back (the main arena's count); 0 where the
// allocator does not report it.
size_t heapBytesInUse();

class ServiceTest : public ::testing::Test {
  protected:
    ServiceTest();

    static FakeSoundTriggerDevice& device() { return FakeSoundTriggerDevice::instance(); }
    // The folder holding the fake's module file sound_trigger.primary.so and nothing else.
    static std::string fakeModuleDir();
    // A new service object with its first strong reference taken: bound, or failed to bind.
    static sp<SoundTriggerHalImpl> makeService();
    static sp<RecordingCallback> makeCallback() { return new RecordingCallback(); }

    // The service object's log lines.
    std::vector<LogLine> serviceLog() const { return mLog.linesWithTag(kTag); }

    // Checks that every operation answers -19 without calling the device, and that the
    // properties query then reports the all-zero record.
    void expectUnbound(SoundTriggerHalImpl& service);

    LogCapture mLog;
};

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_CORE_SERVICE_TEST_H
