// What the later revisions' service tests share: a fixture on ServiceTest's fake device that
// makes SoundTriggerHw objects; a 2.1 callback interface that records every event, mapping each
// event's memory during the call to copy its bytes; shared memory helpers, one of which has the
// memory made by a child process; and helpers that run the operations with result callbacks.
#ifndef EARSHOT_TESTS_CORE_REVISION_TEST_H
#define EARSHOT_TESTS_CORE_REVISION_TEST_H

#include <SoundTriggerHw.h>

#include <cstdint>
#include <string>
#include <vector>

#include <hidl/HidlMemory.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include "ServiceTest.h"

namespace earshot {
namespace testing {

namespace V2_1 = ::android::hardware::soundtrigger::V2_1;
namespace V2_3 = ::android::hardware::soundtrigger::V2_3;
using ::android::hardware::hidl_memory;
using ::android::hardware::soundtrigger::V2_3::implementation::SoundTriggerHw;

using V2_0Callback = ::android::hardware::soundtrigger::V2_0::ISoundTriggerHwCallback;

// Inside a 2.1 callback interface the event names are the 2.1 events, so the 2.0 ones are named
// with their package.
class RecordingCallback_2_1 : public V2_1::ISoundTriggerHwCallback {
  public:
    enum class Kind { k2_0Recognition, k2_0Phrase, k2_0Model, kRecognition, kPhrase, kModel };
    struct Delivery {
        Kind kind = Kind::kModel;
        CallbackCookie cookie = 0;
        SoundModelHandle model = 0;
        uint32_t status = 0;
        // The bytes the event's memory held during the call (2.1) or its data vector (2.0).
        std::vector<uint8_t> data;
        // 2.1 only: the header's data vector's length, which must be 0, and whether the memory
        // could be mapped at all.
        size_t headerDataSize = 0;
        bool memoryMapped = false;
        size_t phraseExtras = 0;
    };

    std::vector<Delivery> deliveries() const;

    Return<void> recognitionCallback(const V2_0Callback::RecognitionEvent& event,
                                     CallbackCookie cookie) override;
    Return<void> phraseRecognitionCallback(const V2_0Callback::PhraseRecognitionEvent& event,
                                           CallbackCookie cookie) override;
    Return<void> soundModelCallback(const V2_0Callback::ModelEvent& event,
                                    CallbackCookie cookie) override;
    Return<void> recognitionCallback_2_1(
        const V2_1::ISoundTriggerHwCallback::RecognitionEvent& event,
        CallbackCookie cookie) override;
    Return<void> phraseRecognitionCallback_2_1(
        const V2_1::ISoundTriggerHwCallback::PhraseRecognitionEvent& event,
        CallbackCookie cookie) override;
    Return<void> soundModelCallback_2_1(const V2_1::ISoundTriggerHwCallback::ModelEvent& event,
                                        CallbackCookie cookie) override;

  private:
    Return<void> record(Delivery delivery);

    mutable android::Mutex mLock;
    std::vector<Delivery> mDeliveries GUARDED_BY(mLock);
};

// Memory holding bytes, made in this process.
hidl_memory memoryWith(const std::vector<uint8_t>& bytes);
// Memory holding bytes, made by a child process (a memfd it writes and sends over a socket);
// the child has exited when this returns.
hidl_memory memoryFromChild(const std::vector<uint8_t>& bytes);

V2_1::ISoundTriggerHw::SoundModel soundModel_2_1(const hidl_memory& data,
                                                 SoundModelType type = SoundModelType::GENERIC);
V2_1::ISoundTriggerHw::PhraseSoundModel phraseSoundModel_2_1(const hidl_memory& data,
                                                             size_t phraseCount);
V2_1::ISoundTriggerHw::RecognitionConfig recognitionConfig_2_1(const hidl_memory& data);

LoadResult loadModel(SoundTriggerHw& service, const ISoundTriggerHw::SoundModel& model,
                     const sp<ISoundTriggerHwCallback>& callback, CallbackCookie cookie);
LoadResult loadModel_2_1(SoundTriggerHw& service, const V2_1::ISoundTriggerHw::SoundModel& model,
                         const sp<V2_1::ISoundTriggerHwCallback>& callback, CallbackCookie cookie);
LoadResult loadPhraseModel_2_1(SoundTriggerHw& service,
                               const V2_1::ISoundTriggerHw::PhraseSoundModel& model,
                               const sp<V2_1::ISoundTriggerHwCallback>& callback,
                               CallbackCookie cookie);

struct Properties_2_3Result {
    int32_t status = 1;
    V2_3::Properties properties{};
    int invocations = 0;
};
Properties_2_3Result queryProperties_2_3(SoundTriggerHw& service);

struct ParameterResult {
    int32_t status = 1;
    int32_t value = 0;
    V2_3::OptionalModelParameterRange range;
    int invocations = 0;
};
ParameterResult getParameter(SoundTriggerHw& service, SoundModelHandle handle,
                             V2_3::ModelParameter parameter);
ParameterResult queryParameter(SoundTriggerHw& service, SoundModelHandle handle,
                               V2_3::ModelParameter parameter);

// What debug writes, read back through a pipe.
std::string dumpOf(SoundTriggerHw& service);

class RevisionTest : public ServiceTest {
  protected:
    static sp<SoundTriggerHw> makeRevisionService() { return new SoundTriggerHw(); }
    static sp<RecordingCallback_2_1> makeCallback_2_1() { return new RecordingCallback_2_1(); }
};

// The device versions the tables run through.
struct DeviceShape {
    std::string name;
    uint32_t version;
    // Whether the device sets the entries of its version's additions.
    bool offersAdditions;
};
std::vector<DeviceShape> allDeviceShapes();

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_CORE_REVISION_TEST_H
