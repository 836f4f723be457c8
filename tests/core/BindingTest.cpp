// Binding the service object to the device when its first strong reference is taken, and
// letting go of the device when the last one goes.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hardware/hardware.h>

#include "ScratchFolder.h"
#include "ServiceTest.h"

namespace earshot {
namespace testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Renders the address with %p so that an expected log line can contain a pointer known only at run
// time. snprintf never writes past the 32 bytes; on a 64-bit system "0x" and 16 digits take 18 of
// them.
std::string pointerText(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

using BindingTest = ServiceTest;

// One row of the version table. The refusal text also selects the branch of the test: null means
// the service must bind, a text means it must refuse the device and log exactly that.
struct VersionCase {
    uint32_t version;
    // The error line a refused version logs; null for an accepted version.
    const char* refusal;
    // Whether the device has a close entry; without one, nothing may call it.
    bool offersClose = true;
};

class DeviceVersionTest : public ServiceTest, public ::testing::WithParamInterface<VersionCase> {};

// Makes a service on a device of the row's version, checks the bound or refused state, then
// destroys the service and checks how many closes the device has seen over its whole life.
TEST_P(DeviceVersionTest, BindsVersionsOneZeroToOneThreeOnly) {
    const VersionCase row = GetParam();
    // The script must be in place before makeService(), because the device is opened while the
    // service is being made.
    device().updateScript([&](FakeDeviceScript& script) {
        script.version = row.version;
        script.offersClose = row.offersClose;
    });
    // The total for the service's whole life. An accepted device is closed at destruction and a
    // refused one during binding, so the sum is 1 in both cases, or 0 without a close entry.
    const size_t expectedCloses = row.offersClose ? 1 : 0;

    sp<SoundTriggerHalImpl> service = makeService();

    const std::vector<DeviceCall> opens = device().callsOf(DeviceOp::kOpen);
    // An assertion that ends the test here, since the next check reads opens[0].
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].interfaceName, "sound_trigger_hw_if");
    if (row.refusal == nullptr) {
        EXPECT_THAT(serviceLog(),
                    ElementsAre(LogLine{kInfo, kTag,
                                        "onFirstRef() mModuleName primary mHwDevice " +
                                            pointerText(device().device())}));
        EXPECT_EQ(device().callCount(DeviceOp::kClose), 0u);
        // A query that gets through to the device shows that the binding can be used, which the
        // log line alone would not.
        EXPECT_EQ(queryProperties(*service).status, 0);
        EXPECT_EQ(device().callCount(DeviceOp::kGetProperties), 1u);
    } else {
        EXPECT_THAT(serviceLog(), ElementsAre(LogLine{kError, kTag, row.refusal}));
        const std::vector<DeviceCall> closes = device().callsOf(DeviceOp::kClose);
        ASSERT_EQ(closes.size(), expectedCloses);
        if (row.offersClose) {
            // Close must get the address of the common header inside the very device that open
            // handed out.
            EXPECT_EQ(closes[0].device, &device().device()->common);
        }
        expectUnbound(*service);
    }

    // Counted after the checks above, which may call the device themselves, so the difference
    // covers destruction alone. A refused device with a close entry must add nothing here,
    // although expectedCloses is 1: its close has already happened.
    const size_t callsBeforeDestruction = device().calls().size();
    service.clear();
    // A bound object closes its device once; a refused one has nothing left to close.
    EXPECT_EQ(device().calls().size(),
              callsBeforeDestruction + (row.refusal == nullptr ? expectedCloses : 0));
    EXPECT_EQ(device().callCount(DeviceOp::kClose), expectedCloses);
}

// The rows stand on both sides of the accepted range: 00ff and 0104 are refused, 0100 to 0103 are
// accepted. 0x00010100 has 0x0100 in its low 16 bits, so a comparison that dropped the upper bits
// would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(
    VersionTable, DeviceVersionTest,
    ::testing::Values(VersionCase{0x00FF, "wrong sound trigger hw device version 00ff"},
                      VersionCase{0x0100, nullptr}, VersionCase{0x0101, nullptr},
                      VersionCase{0x0102, nullptr}, VersionCase{0x0103, nullptr},
                      VersionCase{0x0104, "wrong sound trigger hw device version 0104"},
                      VersionCase{0x0200, "wrong sound trigger hw device version 0200"},
                      VersionCase{0x00010100, "wrong sound trigger hw device version 10100"},
                      VersionCase{0x0103, nullptr, false},
                      VersionCase{0x0104, "wrong sound trigger hw device version 0104", false}),
    [](const ::testing::TestParamInfo<VersionCase>& row) {
        // Test names must be unique, and 0103 and 0104 each appear twice, so the rows without a
        // close entry get a suffix. Even eight hex digits give 7 + 8 + 12 = 27 characters, which
        // fit with the terminating null.
        char name[32];
        snprintf(name, sizeof(name), "Version%04x%s", row.param.version,
                 row.param.offersClose ? "" : "WithoutClose");
        return std::string(name);
    });

// The folder the loader searches after EARSHOT_MODULE_PATH: beside the host library, as an
// install lays it out. For the build tree's library that is a folder of the build tree, so
// whatever is installed on the machine does not reach these tests.
std::string loaderInstallFolder() {
    Dl_info info;
    // Asks the dynamic linker which library file the loader function came from, so the folder
    // follows the library this test really runs with. dladdr reports failure as 0; the empty
    // result is what the caller asserts against.
    if (dladdr(reinterpret_cast<void*>(&hw_get_module_by_class), &info) == 0) return "";
    char resolved[PATH_MAX];
    // Resolves symbolic links and relative parts, so that the folder is the one where the library
    // file really lies. A buffer supplied to realpath must hold PATH_MAX bytes.
    if (realpath(info.dli_fname, resolved) == nullptr) return "";
    std::string library = resolved;
    // Keeps the slash, so that "/a/b/libx.so" becomes "/a/b/" and the relative module folder can
    // be appended directly.
    return library.substr(0, library.rfind('/') + 1) + EARSHOT_MODULE_DIR_FROM_LIBDIR;
}

TEST_F(BindingTest, MissingModuleIsLoggedAndNoOpenIsAttempted) {
    const std::string installFolder = loaderInstallFolder();
    ASSERT_FALSE(installFolder.empty());
    // Checks the precondition of the test: a module in the install folder could be loaded in place
    // of the missing one, and the expected failure would not occur.
    for (const char* file : {"sound_trigger.primary.so", "sound_trigger.default.so"}) {
        const std::string installed = installFolder + "/" + file;
        ASSERT_NE(access(installed.c_str(), F_OK), 0)
            << installed << " is there: the build tree's own module folder should be empty";
    }
    ScratchFolder empty;
    ASSERT_FALSE(empty.path().empty());
    // The last argument replaces a value that is already set. The loader reads the variable while
    // the service is being made, so this has to come first.
    setenv("EARSHOT_MODULE_PATH", empty.path().c_str(), 1);

    sp<SoundTriggerHalImpl> service = makeService();

    EXPECT_THAT(serviceLog(), ElementsAre(LogLine{kError, kTag,
                                                  std::string("couldn't load sound trigger module "
                                                              "sound_trigger.primary (") +
                                                      strerror(ENOENT) + ")"}));
    EXPECT_THAT(device().calls(), IsEmpty());
    expectUnbound(*service);
    service.clear();
    // Destroying a service that never bound must not reach the device either.
    EXPECT_THAT(device().calls(), IsEmpty());
}

TEST_F(BindingTest, ModuleFileCutShortIsRefusedAndLeavesTheServiceUnbound) {
    const std::string module = readFile(fakeModuleDir() + "/sound_trigger.primary.so");
    // Ensures that both lengths below really shorten the file. With a module of 1500 bytes,
    // substr(0, 2000) would return it whole.
    ASSERT_GT(module.size(), 2000u);
    // An interrupted copy: both lengths end inside a loadable segment of the module file.
    for (size_t length : {700, 2000}) {
        SCOPED_TRACE(length);
        ScratchFolder scratch;
        ASSERT_TRUE(scratch.write("sound_trigger.primary.so", module.substr(0, length)));
        setenv("EARSHOT_MODULE_PATH", scratch.path().c_str(), 1);
        // Drops the lines of the previous round; otherwise the second length would find two loader
        // lines instead of one.
        mLog.clear();

        sp<SoundTriggerHalImpl> service = makeService();

        // Stops before the segment's end, a number that depends on how the module was built. The
        // file length that follows it is known and is checked separately, as " of 700" or " of
        // 2000".
        const std::string refusal = "couldn't load module " +
                                    scratch.file("sound_trigger.primary.so") +
                                    ": truncated: segment ends at byte ";
        const std::vector<LogLine> loader = mLog.linesWithTag("HAL");
        ASSERT_EQ(loader.size(), 1u);
        EXPECT_EQ(loader[0].priority, kError);
        EXPECT_EQ(loader[0].message.substr(0, refusal.size()), refusal);
        EXPECT_NE(loader[0].message.find(" of " + std::to_string(length)), std::string::npos)
            << loader[0].message;
        // The loader explains the damage under its own tag, while the service adds a single line
        // with the error number it got back, here EINVAL rather than the ENOENT of a missing file.
        EXPECT_THAT(serviceLog(),
                    ElementsAre(LogLine{kError, kTag,
                                        std::string("couldn't load sound trigger module "
                                                    "sound_trigger.primary (") +
                                            strerror(EINVAL) + ")"}));
        EXPECT_THAT(device().calls(), IsEmpty());
        expectUnbound(*service);
    }
}

// One way for opening to fail. The script is a plain function pointer, so the lambdas in the table
// cannot capture anything.
struct OpenFailureCase {
    const char* name;
    // Breaks the module or its open.
    void (*script)(FakeDeviceScript& script);
    // How often the module's open is reached: never when the module has no open to call.
    size_t opens;
    // The complete message, including the reason in parentheses, since the log line is compared as
    // a whole.
    const char* log;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name
// instead of its raw bytes.
void PrintTo(const OpenFailureCase& row, std::ostream* os) { *os << row.name; }

class OpenFailureTest : public ServiceTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, IsLoggedAndTheDeviceIsNeverClosed) {
    const OpenFailureCase row = GetParam();
    device().updateScript(row.script);

    sp<SoundTriggerHalImpl> service = makeService();

    EXPECT_THAT(serviceLog(), ElementsAre(LogLine{kError, kTag, row.log}));
    EXPECT_EQ(device().callCount(DeviceOp::kOpen), row.opens);
    expectUnbound(*service);
    service.clear();
    EXPECT_EQ(device().callCount(DeviceOp::kClose), 0u);
    // After destruction the opens are still the only calls, so neither a close nor any other
    // request got through.
    EXPECT_EQ(device().calls().size(), row.opens);
}

// A negated error number is logged as its text, as -EIO is. A module without methods or open gives
// the text of EINVAL, and success without a device pointer that of ENODEV. Other results appear as
// numbers. INT_MIN has no positive counterpart in an int, so negating it would overflow; INT_MIN +
// 1 can be negated, to 2147483647, but names no error.
INSTANTIATE_TEST_SUITE_P(
    OpenFailures, OpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"NothingStored",
                        [](FakeDeviceScript& script) { script.openResult = -ENOMEM; }, 1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(Cannot allocate memory)"},
        OpenFailureCase{"DevicePointerStored",
                        [](FakeDeviceScript& script) {
                            script.openResult = -EIO;
                            // Open fails and still leaves a pointer behind. The result decides, so
                            // that pointer must be neither used nor closed.
                            script.openStoresDeviceOnFailure = true;
                        },
                        1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(Input/output error)"},
        OpenFailureCase{"ModuleWithoutMethods",
                        [](FakeDeviceScript& script) { script.moduleHasMethods = false; }, 0,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(Invalid argument)"},
        OpenFailureCase{"MethodsWithoutOpen",
                        [](FakeDeviceScript& script) { script.moduleHasOpen = false; }, 0,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(Invalid argument)"},
        OpenFailureCase{"SuccessWithoutDevicePointer",
                        [](FakeDeviceScript& script) { script.openStoresDeviceOnSuccess = false; },
                        1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(No such device)"},
        // Results that are no negated error number are shown as they are.
        OpenFailureCase{"ResultWithoutNegation",
                        [](FakeDeviceScript& script) { script.openResult = INT_MIN; }, 1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(unknown error -2147483648)"},
        OpenFailureCase{"PositiveResult", [](FakeDeviceScript& script) { script.openResult = EIO; },
                        1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(unknown error 5)"},
        OpenFailureCase{"NegativeResultNamingNoError",
                        [](FakeDeviceScript& script) { script.openResult = -4000; }, 1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(unknown error -4000)"},
        OpenFailureCase{"LargestErrorMagnitude",
                        [](FakeDeviceScript& script) { script.openResult = INT_MIN + 1; }, 1,
                        "couldn't open sound trigger hw device in sound_trigger.primary "
                        "(unknown error -2147483647)"}),
    CaseName());

TEST_F(BindingTest, DirectLoadIntoAnUnboundServiceReachesNoDeviceAndKeepsNoClient) {
    device().updateScript([](FakeDeviceScript& script) { script.openResult = -EIO; });
    sp<SoundTriggerHalImpl> service = makeService();
    // Taken after the failed open, which is itself a recorded call.
    const size_t callsBefore = device().calls().size();
    const ISoundTriggerHw::SoundModel generic = soundModel();
    const ISoundTriggerHw::PhraseSoundModel keyPhrase = phraseSoundModel(2);

    // Runs the load with a plain model and with the common part embedded in a phrase model.
    for (const ISoundTriggerHw::SoundModel* model : {&generic, &keyPhrase.common}) {
        sp<SoundTriggerHalImpl::SoundModelClient> client =
            new SoundTriggerHalImpl::SoundModelClient_2_0(7, 8, makeCallback());

        // -19 is -ENODEV on Linux.
        EXPECT_EQ(service->doLoadSoundModel(*model, client), -19);

        // The local variable is the one expected holder; an entry left in the registry would raise
        // the count to 2.
        EXPECT_EQ(client->getStrongCount(), 1) << "the refused client was kept";
        EXPECT_EQ(client->mHalHandle.load(), 0);
    }
    EXPECT_EQ(SoundTriggerHalImplTestPeer::registeredCount(*service), 0u);
    EXPECT_EQ(device().calls().size(), callsBefore) << "an unbound service called the device";
}

TEST_F(BindingTest, DestroyingABoundServiceOnlyClosesTheDevice) {
    sp<SoundTriggerHalImpl> service = makeService();
    service.clear();

    const std::vector<DeviceCall> calls = device().calls();
    // Exactly two calls leave no room for a stop or an unload between open and close.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, DeviceOp::kOpen);
    EXPECT_EQ(calls[1].op, DeviceOp::kClose);
    EXPECT_EQ(calls[1].device, &device().device()->common);
}

TEST_F(BindingTest, DestroyingAServiceWithLoadedModelsClosesBeforeReleasingClients) {
    // Declared before the service, so they outlive the clients it holds.
    std::atomic<uint64_t> firstRelease{0};
    std::atomic<int> released{0};
    sp<SoundTriggerHalImpl> service = makeService();
    auto onDestroy = [&] {
        uint64_t expected = 0;
        // Only the first release is stored: the exchange succeeds while the value is 0 and fails
        // afterwards. The number comes from the sequence that also numbers device calls, so it can
        // be compared with that of the close.
        firstRelease.compare_exchange_strong(expected,
                                             FakeSoundTriggerDevice::takeSequenceNumber());
        ++released;
    };
    {
        // These references end with the block. If the test kept them, destroying the service would
        // not destroy the callbacks and released would stay 0.
        sp<RecordingCallback> generic = new RecordingCallback(onDestroy);
        sp<RecordingCallback> keyPhrase = new RecordingCallback(onDestroy);
        const LoadResult first = loadModel(*service, soundModel(), generic, 1);
        const LoadResult second = loadPhraseModel(*service, phraseSoundModel(1), keyPhrase, 2);
        ASSERT_EQ(first.status, 0);
        ASSERT_EQ(second.status, 0);
        // Leaves one recognition running, so that destruction meets both an idle and an active
        // model.
        ASSERT_EQ(service->startRecognition(second.id, recognitionConfig()), 0);
    }
    ASSERT_EQ(released, 0) << "the registry should be the clients' only holder";

    service.clear();

    const std::vector<DeviceCall> closes = device().callsOf(DeviceOp::kClose);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(released, 2);
    // A greater number means later: a close numbered 12 and a first release numbered 13 would
    // pass.
    EXPECT_GT(firstRelease.load(), closes[0].sequence) << "a client was released before close";
    EXPECT_EQ(device().callCount(DeviceOp::kUnloadSoundModel), 0u);
    EXPECT_EQ(device().callCount(DeviceOp::kStopRecognition), 0u);
    EXPECT_EQ(device().callCount(DeviceOp::kStopAllRecognitions), 0u);
}

}  // namespace
}  // namespace testing
}  // namespace earshot
