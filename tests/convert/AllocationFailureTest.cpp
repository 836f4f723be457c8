// A request whose block cannot be had stops the process with the conversion's fatal assertion.
// Three ways to get there: a data length that the legacy 32-bit data_size cannot state, a block
// size that would wrap, and a heap that refuses a block of a size that can be stated.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <log/log.h>

#include "ConversionTestSupport.h"

#ifdef EARSHOT_TEST_ASAN
// The heap-exhaustion cases need malloc to answer null rather than have the sanitizer's
// allocator stop the process first.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace earshot_test {
namespace {

enum class Conversion { kGenericModel, kKeyPhraseModel, kRecognitionConfig };
enum class Failure { kDataSizeTooLarge, kBlockSizeWraps, kHeapRefuses };

struct AllocationCase {
    const char* name;
    Conversion conversion;
    Failure failure;
};

size_t dataSizeFor(Failure failure) {
    switch (failure) {
        case Failure::kDataSizeTooLarge:
            return size_t{1} << 40;
        case Failure::kBlockSizeWraps:
            return SIZE_MAX - 4;
        case Failure::kHeapRefuses:
            return size_t{3} << 30;  // fits data_size; more than the limited heap allows
    }
    return 0;
}

size_t recordSizeFor(Conversion conversion) {
    switch (conversion) {
        case Conversion::kGenericModel:
            return sizeof(struct sound_trigger_sound_model);
        case Conversion::kKeyPhraseModel:
            return sizeof(struct sound_trigger_phrase_sound_model);
        case Conversion::kRecognitionConfig:
            return sizeof(struct sound_trigger_recognition_config);
    }
    return 0;
}

// The whole log line the assertion must give, as logToStderrExactly writes it.
std::string expectedLine(const AllocationCase& c) {
    const size_t dataSize = dataSizeFor(c.failure);
    const size_t recordSize = recordSizeFor(c.conversion);
    const size_t asked = c.failure == Failure::kBlockSizeWraps ? SIZE_MAX : recordSize + dataSize;
    std::string condition;
    std::string where;
    switch (c.conversion) {
        case Conversion::kGenericModel:
            condition = "halModel == NULL";
            where = "convertSoundModelToHal GENERIC";
            break;
        case Conversion::kKeyPhraseModel:
            condition = "halKeyPhraseModel == NULL";
            where = "convertSoundModelToHal PHRASE";
            break;
        case Conversion::kRecognitionConfig:
            condition = "halConfig == NULL";
            where = "convertRecognitionConfigToHal";
            break;
    }
    return "priority=7 tag=\\[SoundTriggerHalImpl\\] message=\\[Assertion failed: " + condition +
           ": malloc failed for size " + std::to_string(asked) + " in " + where + "\\]";
}

// Writes every field that matters of a message, so the death test can match them exactly.
void logToStderrExactly(const struct __android_log_message* message) {
    fprintf(stderr, "priority=%d tag=[%s] message=[%s]\n", message->priority, message->tag,
            message->message);
}

// Lets the process map 1 GiB more than it has mapped now, so a 3 GiB block cannot be had.
void limitAddressSpace() {
    unsigned long long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr || fscanf(statm, "%llu", &pages) != 1) abort();
    fclose(statm);
    struct rlimit limit;
    const unsigned long long pageSize = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    limit.rlim_cur = limit.rlim_max = pages * pageSize + (1ull << 30);
    if (setrlimit(RLIMIT_AS, &limit) != 0) abort();
}

// The data vectors claim dataSize bytes of a small buffer: nothing is allocated for them, and
// a conversion that went on to copy would read far past it and die of the wrong signal.
uint8_t gSmallBuffer[16];

void runConversion(SoundTriggerHalImpl* impl, Conversion conversion, size_t dataSize) {
    switch (conversion) {
        case Conversion::kGenericModel: {
            ISoundTriggerHw::SoundModel model{};
            model.type = SoundModelType::GENERIC;
            model.data.setToExternal(gSmallBuffer, dataSize);
            free(impl->convertSoundModelToHal(&model));
            return;
        }
        case Conversion::kKeyPhraseModel: {
            ISoundTriggerHw::PhraseSoundModel model{};
            model.common.type = SoundModelType::KEYPHRASE;
            model.common.data.setToExternal(gSmallBuffer, dataSize);
            model.phrases = hidl_vec<ISoundTriggerHw::Phrase>(1);
            free(impl->convertSoundModelToHal(&model.common));
            return;
        }
        case Conversion::kRecognitionConfig: {
            ISoundTriggerHw::RecognitionConfig config{};
            config.data.setToExternal(gSmallBuffer, dataSize);
            free(impl->convertRecognitionConfigToHal(&config));
            return;
        }
    }
}

class AllocationFailureTest : public ::testing::TestWithParam<AllocationCase> {
  protected:
    sp<SoundTriggerHalImpl> mImpl = makeUnboundImpl();
};

TEST_P(AllocationFailureTest, StopsWithTheConversionsAssertion) {
    const AllocationCase& c = GetParam();
    const size_t dataSize = dataSizeFor(c.failure);
    EXPECT_EXIT(
        {
            __android_log_set_logger(logToStderrExactly);
            if (c.failure == Failure::kHeapRefuses) limitAddressSpace();
            runConversion(mImpl.get(), c.conversion, dataSize);
        },
        ::testing::KilledBySignal(SIGABRT), expectedLine(c));
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, AllocationFailureTest,
    ::testing::Values(
        AllocationCase{"GenericDataSizeTooLarge", Conversion::kGenericModel,
                       Failure::kDataSizeTooLarge},
        AllocationCase{"GenericBlockSizeWraps", Conversion::kGenericModel,
                       Failure::kBlockSizeWraps},
        AllocationCase{"GenericHeapRefuses", Conversion::kGenericModel, Failure::kHeapRefuses},
        AllocationCase{"KeyPhraseDataSizeTooLarge", Conversion::kKeyPhraseModel,
                       Failure::kDataSizeTooLarge},
        AllocationCase{"KeyPhraseBlockSizeWraps", Conversion::kKeyPhraseModel,
                       Failure::kBlockSizeWraps},
        AllocationCase{"KeyPhraseHeapRefuses", Conversion::kKeyPhraseModel, Failure::kHeapRefuses},
        AllocationCase{"ConfigDataSizeTooLarge", Conversion::kRecognitionConfig,
                       Failure::kDataSizeTooLarge},
        AllocationCase{"ConfigBlockSizeWraps", Conversion::kRecognitionConfig,
                       Failure::kBlockSizeWraps},
        AllocationCase{"ConfigHeapRefuses", Conversion::kRecognitionConfig, Failure::kHeapRefuses}),
    CaseName());

}  // namespace
}  // namespace earshot_test
