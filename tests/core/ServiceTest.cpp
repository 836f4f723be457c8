#include "ServiceTest.h"

#include <malloc.h>
#include <stdlib.h>

#include <thread>

namespace earshot {
namespace testing {

namespace {

constexpr char kModulePathVariable[] = "EARSHOT_MODULE_PATH";

::android::hardware::audio::common::V2_0::Uuid uuid(uint32_t seed) {
    ::android::hardware::audio::common::V2_0::Uuid value;
    value.timeLow = 0x10000000u + seed;
    value.timeMid = static_cast<uint16_t>(0x2000 + seed);
    value.versionAndTimeHigh = static_cast<uint16_t>(0x3000 + seed);
    value.variantAndClockSeqHigh = static_cast<uint16_t>(0x4000 + seed);
    for (size_t i = 0; i < value.node.size(); ++i) {
        value.node[i] = static_cast<uint8_t>(0x50 + seed + i);
    }
    return value;
}

}  // namespace

ISoundTriggerHw::SoundModel soundModel(SoundModelType type, std::vector<uint8_t> data) {
    ISoundTriggerHw::SoundModel model{};
    model.type = type;
    model.uuid = uuid(1);
    model.vendorUuid = uuid(2);
    model.data = data;
    return model;
}

ISoundTriggerHw::Phrase phrase(uint32_t id) {
    ISoundTriggerHw::Phrase value{};
    value.id = id;
    value.recognitionModes = 0x100 + id;
    value.users = std::vector<uint32_t>{1000 + id, 2000 + id};
    value.locale = "en-US";
    value.text = "phrase " + std::to_string(id);
    return value;
}

ISoundTriggerHw::PhraseSoundModel phraseSoundModel(size_t phraseCount, std::vector<uint8_t> data) {
    ISoundTriggerHw::PhraseSoundModel model{};
    model.common = soundModel(SoundModelType::KEYPHRASE, std::move(data));
    std::vector<ISoundTriggerHw::Phrase> phrases;
    for (size_t i = 0; i < phraseCount; ++i)
        phrases.push_back(phrase(static_cast<uint32_t>(i + 1)));
    model.phrases = phrases;
    return model;
}

ISoundTriggerHw::RecognitionConfig recognitionConfig(std::vector<uint8_t> data) {
    ISoundTriggerHw::RecognitionConfig config{};
    config.captureHandle = 21;
    config.captureDevice = ::android::hardware::audio::common::V2_0::AudioDevice::IN_BUILTIN_MIC;
    config.captureRequested = true;
    config.data = data;
    return config;
}

LoadResult loadModel(SoundTriggerHalImpl& service, const ISoundTriggerHw::SoundModel& model,
                     const sp<ISoundTriggerHwCallback>& callback, CallbackCookie cookie) {
    LoadResult result;
    service.loadSoundModel(model, callback, cookie, [&](int32_t status, SoundModelHandle id) {
        result.status = status;
        result.id = id;
        ++result.invocations;
    });
    return result;
}

LoadResult loadPhraseModel(SoundTriggerHalImpl& service,
                           const ISoundTriggerHw::PhraseSoundModel& model,
                           const sp<ISoundTriggerHwCallback>& callback, CallbackCookie cookie) {
    LoadResult result;
    service.loadPhraseSoundModel(model, callback, cookie, [&](int32_t status, SoundModelHandle id) {
        result.status = status;
        result.id = id;
        ++result.invocations;
    });
    return result;
}

PropertiesResult queryProperties(SoundTriggerHalImpl& service) {
    PropertiesResult result;
    service.getProperties([&](int32_t status, const ISoundTriggerHw::Properties& properties) {
        result.status = status;
        result.properties = properties;
        ++result.invocations;
    });
    return result;
}

size_t heapBytesInUse() { return mallinfo2().uordblks; }

ServiceTest::ServiceTest() {
    device().reset();
    setenv(kModulePathVariable, fakeModuleDir().c_str(), 1);
}

// The fake's build puts its module file there; the folder is compiled in, so the tests find it
// however they are started.
std::string ServiceTest::fakeModuleDir() { return EARSHOT_FAKE_MODULE_DIR; }

sp<SoundTriggerHalImpl> ServiceTest::makeService() { return new SoundTriggerHalImpl(); }

void ServiceTest::expectUnbound(SoundTriggerHalImpl& service) {
    const std::vector<DeviceCall> before = device().calls();

    const PropertiesResult properties = queryProperties(service);
    EXPECT_EQ(properties.status, -19);
    EXPECT_EQ(properties.invocations, 1);
    EXPECT_EQ(properties.properties, ISoundTriggerHw::Properties{});

    sp<RecordingCallback> callback = makeCallback();
    const LoadResult generic = loadModel(service, soundModel(), callback, 1);
    EXPECT_EQ(generic.status, -19);
    EXPECT_EQ(generic.invocations, 1);
    const LoadResult keyPhrase = loadPhraseModel(service, phraseSoundModel(2), callback, 2);
    EXPECT_EQ(keyPhrase.status, -19);
    EXPECT_EQ(keyPhrase.invocations, 1);
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(service), 0u);

    for (SoundModelHandle handle : {0, 1, 2, generic.id, keyPhrase.id, -1}) {
        SCOPED_TRACE("model handle " + std::to_string(handle));
        EXPECT_EQ(service.unloadSoundModel(handle), -19);
        EXPECT_EQ(service.startRecognition(handle, recognitionConfig()), -19);
        EXPECT_EQ(service.stopRecognition(handle), -19);
    }
    EXPECT_EQ(service.stopAllRecognitions(), -19);

    EXPECT_EQ(device().calls().size(), before.size()) << "an unbound service called the device";
}

}  // namespace testing
}  // namespace earshot
