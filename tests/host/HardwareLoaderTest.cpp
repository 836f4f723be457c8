/*
 * Checks hw_get_module_by_class and hw_get_module against real shared objects in folders under
 * HOST_LOADER_ROOT, and against damaged files written to scratch folders. Each test puts a folder
 * list in EARSHOT_MODULE_PATH, looks a module up, then checks the result code, the module record
 * and, for refused files, the one error line logged. Output pointers in the failure tests start at
 * a sentinel address, which shows whether a failed lookup wrote to them. The path variable belongs
 * to the whole process, so it is set before any thread starts and cleared after each test. Modules
 * that load are not closed here, so they may still be loaded when later tests run.
 */
#include <hardware/hardware.h>

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <log/log.h>

#include "LogCapture.h"
#include "ScratchFolder.h"

namespace {

using earshot::testing::LogCapture;
using earshot::testing::LogLine;
using earshot::testing::readFile;
using earshot::testing::ScratchFolder;

// Both the first part of the module file names, as in sound_trigger.hosttest.so, and the id a
// module's record must carry to be accepted.
constexpr char kClass[] = "sound_trigger";

std::string folder(const std::string& name) { return std::string(HOST_LOADER_ROOT) + "/" + name; }

std::string modulePath(const std::string& dir, const std::string& file) {
    return folder(dir) + "/" + file;
}

// Sets EARSHOT_MODULE_PATH for the life of a test and unsets it afterwards.
class Loader : public testing::Test {
  protected:
    // gtest runs this even when a fatal assertion ended the test body early, so a path cannot leak
    // into the next test.
    void TearDown() override { unsetenv("EARSHOT_MODULE_PATH"); }

    // Returns void because ASSERT_EQ needs that. A failure here ends only this helper, and the
    // calling test goes on.
    static void setPath(const std::string& path) {
        ASSERT_EQ(setenv("EARSHOT_MODULE_PATH", path.c_str(), 1), 0);
    }

    // A value no lookup stores, to see that a failed lookup leaves the output alone.
    static const struct hw_module_t* untouched() {
        // A function static, so repeated calls give one address. The tests compare that address
        // and not the record's contents.
        static const struct hw_module_t sentinel = {};
        return &sentinel;
    }
};

// Each row sets a folder list and names the module that must win. Module names follow
// "<folder>.<instance or default>", so the name alone tells which file was loaded.
TEST_F(Loader, FindsTheRightFile) {
    // Longer than Linux's PATH_MAX of 4096, so no file can be opened under it. The lookup must
    // pass over this entry and go on to the next folder.
    const std::string overlong(5000, 'x');
    struct Case {
        const char* what;
        std::string path;
        const char* classId;
        const char* inst;
        const char* loadedName;  // the name of the module loaded, null for none
    };
    const Case cases[] = {
        {"instance file", folder("first"), kClass, "hosttest", "first.hosttest"},
        {"default without an instance file", folder("first"), kClass, "absent", "first.default"},
        {"default for a null instance", folder("first"), kClass, nullptr, "first.default"},
        {"folders in list order", folder("second") + ":" + folder("first"), kClass, "hosttest",
         "second.hosttest"},
        // Folder by folder: a folder's default comes before a later folder's instance file.
        {"a folder's default beats a later instance", folder("defaults") + ":" + folder("second"),
         kClass, "hosttest", "defaults.default"},
        {"instance before default in one folder", folder("second") + ":" + folder("defaults"),
         kClass, "hosttest", "second.hosttest"},
        {"first folder that has a default", folder("bad") + ":" + folder("defaults"), kClass,
         "absent", "defaults.default"},
        {"empty entries skipped", ":" + folder("second") + "::" + folder("first") + ":", kClass,
         "hosttest", "second.hosttest"},
        {"trailing slash", folder("second") + "/", kClass, "hosttest", "second.hosttest"},
        {"overlong entry skipped", overlong + ":" + folder("first"), kClass, "hosttest",
         "first.hosttest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPath(c.path);
        const struct hw_module_t* module = untouched();
        // Fatal, since the checks below read through module.
        ASSERT_EQ(hw_get_module_by_class(c.classId, c.inst, &module), 0);
        ASSERT_NE(module, untouched());
        EXPECT_STREQ(module->name, c.loadedName);
        EXPECT_STREQ(module->id, kClass);
        EXPECT_EQ(module->tag, HARDWARE_MODULE_TAG);
        ASSERT_NE(module->dso, nullptr);
        // Looking the symbol up through the stored handle must lead back to this same record,
        // which proves that dso is the handle of the file the record came from.
        EXPECT_EQ(dlsym(module->dso, HAL_MODULE_INFO_SYM_AS_STR), module);
    }
}

// A lookup that finds no file must answer -ENOENT, distinct from the -EINVAL given for a file that
// was found but cannot be used, and must leave the output as it was.
TEST_F(Loader, NothingFoundIsENOENT) {
    struct Case {
        const char* what;
        std::string path;
        const char* classId;
        const char* inst;
    };
    const Case cases[] = {
        {"class nowhere", folder("first") + ":" + folder("second"), "earshot_absent_class",
         "hosttest"},
        {"only empty entries", "::", "earshot_absent_class", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPath(c.path);
        const struct hw_module_t* module = untouched();
        EXPECT_EQ(hw_get_module_by_class(c.classId, c.inst, &module), -ENOENT);
        EXPECT_EQ(module, untouched());
    }
    // The unset variable is a case of its own, outside the table because setPath can only set a
    // value, if need be an empty one.
    unsetenv("EARSHOT_MODULE_PATH");
    const struct hw_module_t* module = untouched();
    EXPECT_EQ(hw_get_module_by_class("earshot_absent_class", nullptr, &module), -ENOENT);
}

TEST_F(Loader, UnusableFileIsEINVALAndUnloaded) {
    struct Case {
        const char* inst;
        std::string path;
        const char* logged;  // a part of the error line
    };
    // The logged part differs by cause: the id found in the record, "(null)" for a null id, the
    // missing symbol's name, or the file's own name when it cannot be loaded.
    const Case cases[] = {
        {"wrongid", folder("bad"), "not_sound_trigger"},
        {"nullid", folder("bad"), "(null)"},
        {"nohmi", folder("bad"), "HMI"},
        {"broken", folder("bad"), "sound_trigger.broken.so"},
        // The first file found is the one loaded: a good default later on does not help.
        {"wrongid", folder("bad") + ":" + folder("first"), "not_sound_trigger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inst);
        setPath(c.path);
        // Made anew for each row, so the single line expected below comes from this row's lookup.
        LogCapture capture;
        const struct hw_module_t* module = untouched();
        EXPECT_EQ(hw_get_module_by_class(kClass, c.inst, &module), -EINVAL);
        EXPECT_EQ(module, untouched());

        const std::vector<LogLine> messages = capture.lines();
        // Fatal, because messages[0] is read next.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(messages[0].tag, "HAL");
        EXPECT_NE(messages[0].message.find(c.logged), std::string::npos) << messages[0].message;

        const std::string file = modulePath("bad", std::string(kClass) + "." + c.inst + ".so");
        // RTLD_NOLOAD gives a handle only if the file is already loaded. A null result therefore
        // shows that the loader closed what it had opened before refusing it.
        EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "left loaded";
    }
}

// What a module file is made of for the refusal tests: a real module's bytes, changed.
struct HostileFile {
    const char* what;
    std::string bytes;   // empty with directory set: a folder in the file's place
    const char* logged;  // how the error line goes on after "<path>: "
    // Rows that stop after logged get false for this flag and the next.
    bool directory = false;
    // The line ends with " of <size>": the file's real size.
    bool endsWithSize = false;
};

// The bytes of a real module with the value at offset replaced.
template <typename T>
std::string patched(std::string bytes, size_t offset, T value) {
    // Input too short to hold the value comes back unchanged, so a patch never writes past the
    // end.
    if (bytes.size() >= offset + sizeof(value)) memcpy(&bytes[offset], &value, sizeof(value));
    return bytes;
}

// The bytes of a real module with every program header made PT_NULL.
std::string withoutLoadableSegments(std::string bytes) {
    // Copied out of the string first, so the loop's count and table offset do not depend on bytes
    // while it is moved through patched and back.
    Elf64_Ehdr header;
    if (bytes.size() < sizeof(header)) return bytes;
    memcpy(&header, bytes.data(), sizeof(header));
    for (size_t i = 0; i < header.e_phnum; ++i) {
        bytes = patched<uint32_t>(
            std::move(bytes),
            header.e_phoff + i * sizeof(Elf64_Phdr) + offsetof(Elf64_Phdr, p_type), PT_NULL);
    }
    return bytes;
}

// Most rows change one header field of a good module, so the check for that field is the one that
// must refuse it. Numbers in the messages come from the row: a 4-byte file cannot hold the 64-byte
// ELF header, hence "byte 64 of 4".
std::vector<HostileFile> hostileFiles() {
    const std::string module = readFile(modulePath("first", "sound_trigger.hosttest.so"));
    // The magic is written as two literals because E is a hex digit and would otherwise be read
    // into the \x7f escape. For the offset UINT64_MAX, adding the table's size would wrap to a
    // small number that looks in range, so the message must give the end as 18446744073709551615,
    // the largest value.
    std::vector<HostileFile> files = {
        {"empty", "", "not an ELF file"},
        {"text", "not a shared object\n", "not an ELF file"},
        {"magic only",
         "\x7f"
         "ELF",
         "truncated: ELF header ends at byte 64 of 4"},
        {"32 bytes of a module", module.substr(0, 32),
         "truncated: ELF header ends at byte 64 of 32"},
        {"32-bit class", patched<uint8_t>(module, EI_CLASS, ELFCLASS32),
         "ELF class 1, not this machine's 2"},
        {"big-endian", patched<uint8_t>(module, EI_DATA, ELFDATA2MSB),
         "ELF data encoding 2, not this machine's 1"},
        {"other machine", patched<uint16_t>(module, offsetof(Elf64_Ehdr, e_machine), EM_AARCH64),
         "ELF machine 183, not this machine's 62"},
        {"executable", patched<uint16_t>(module, offsetof(Elf64_Ehdr, e_type), ET_EXEC),
         "ELF type 2, not a shared object"},
        {"program headers past the end",
         patched<uint64_t>(module, offsetof(Elf64_Ehdr, e_phoff), module.size()),
         "truncated: program header table ends at byte"},
        {"program headers at the largest offset",
         patched<uint64_t>(module, offsetof(Elf64_Ehdr, e_phoff), UINT64_MAX),
         "truncated: program header table ends at byte 18446744073709551615"},
        {"no program headers", patched<uint16_t>(module, offsetof(Elf64_Ehdr, e_phnum), 0),
         "unusable program header count 0"},
        {"odd program header size",
         patched<uint16_t>(module, offsetof(Elf64_Ehdr, e_phentsize), 32),
         "program header entries of 32 bytes, not 56"},
        {"a folder", "", "not a regular file", true},
        {"no loadable segment", withoutLoadableSegments(module), "no loadable segment"},
    };
#ifdef HOST_REFERENCE_MODULE
    // An interrupted copy or install of the reference device.
    const std::string reference = readFile(HOST_REFERENCE_MODULE);
    // The reference must be longer than 60000 bytes: substr clips at the end, so a shorter one
    // would come through whole and not be truncated. The expected text stops before the segment's
    // end, which depends on the build. endsWithSize then checks the other number, " of 700" for
    // the first length.
    for (size_t length : {700, 2000, 20000, 60000}) {
        files.push_back({"reference module cut short", reference.substr(0, length),
                         "truncated: segment ends at byte ", false, true});
    }
#endif
    return files;
}

TEST_F(Loader, RefusesAnyFileThatIsNoWholeSharedObjectOfThisMachine) {
    ASSERT_EQ(sizeof(void*), 8u) << "the cases below are written for 64-bit little-endian x86";
    for (const HostileFile& hostile : hostileFiles()) {
        // The size is in the trace because the cut reference rows share one name.
        SCOPED_TRACE(std::string(hostile.what) + ", " + std::to_string(hostile.bytes.size()) +
                     " bytes");
        ScratchFolder scratch;
        // The name fits the instance "hostile" looked up below, so the search finds this file in
        // the first folder.
        const std::string file = scratch.file("sound_trigger.hostile.so");
        if (hostile.directory) {
            ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
        } else {
            ASSERT_TRUE(scratch.write("sound_trigger.hostile.so", hostile.bytes));
        }
        // A good default later on the path does not help: the first file found is final.
        setPath(scratch.path() + ":" + folder("first"));
        LogCapture capture;
        const struct hw_module_t* module = untouched();
        EXPECT_EQ(hw_get_module_by_class(kClass, "hostile", &module), -EINVAL);
        EXPECT_EQ(module, untouched());

        const std::vector<LogLine> messages = capture.lines();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(messages[0].tag, "HAL");
        const std::string& message = messages[0].message;
        // Only the start of the line is compared, as some rows leave out numbers that depend on
        // the module's build.
        const std::string expected = "couldn't load module " + file + ": " + hostile.logged;
        EXPECT_EQ(message.substr(0, expected.size()), expected);
        if (hostile.endsWithSize) {
            const std::string size = " of " + std::to_string(hostile.bytes.size());
            // Takes the last size.size() characters. The min keeps the start position from going
            // below zero, which would make substr throw when the message is shorter than the
            // suffix.
            EXPECT_EQ(message.substr(message.size() - std::min(message.size(), size.size())), size);
        }
        EXPECT_EQ(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "left loaded";
    }
}

TEST_F(Loader, RefusesBadArgumentsBeforeLookingAtFiles) {
    setPath(folder("first"));
    // With the '/' taken as part of the path, this instance would name a good module.
    const char* const traversal = "trap/../../second/sound_trigger.hosttest";
    // Proves that the path really leads to a readable file: from first/sound_trigger.trap, two
    // steps up reach the root, then second/sound_trigger.hosttest.so. The -EINVAL below must then
    // come from the argument check, not from a missing file.
    ASSERT_EQ(access((folder("first") + "/sound_trigger." + traversal + ".so").c_str(), R_OK), 0);

    struct Case {
        const char* classId;
        const char* inst;
    };
    const Case cases[] = {
        {nullptr, "hosttest"},
        {nullptr, nullptr},
        {"", nullptr},
        {"", "hosttest"},
        {"sound/trigger", nullptr},
        {"/sound_trigger", "hosttest"},
        {"sound_trigger/", "hosttest"},
        {kClass, ""},
        {kClass, "a/b"},
        {kClass, "/"},
        {kClass, traversal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.classId ? c.classId : "(null)") << " " << (c.inst ? c.inst : "(null)"));
        const struct hw_module_t* module = untouched();
        EXPECT_EQ(hw_get_module_by_class(c.classId, c.inst, &module), -EINVAL);
        EXPECT_EQ(module, untouched());
    }
    // A null output pointer is refused as well, even though this class and instance exist on the
    // path.
    EXPECT_EQ(hw_get_module_by_class(kClass, "hosttest", nullptr), -EINVAL);
    EXPECT_EQ(hw_get_module(nullptr, nullptr), -EINVAL);
    const struct hw_module_t* module = untouched();
    EXPECT_EQ(hw_get_module("sound/trigger", &module), -EINVAL);
    EXPECT_EQ(module, untouched());
}

TEST_F(Loader, ReadsTheModulePathAtEveryLookup) {
    // Runs parallel to folders. Going back to "first" in the third round, with the same class and
    // instance throughout, would expose a result remembered from an earlier path.
    const char* const expected[] = {"first.hosttest", "second.hosttest", "first.hosttest"};
    const char* const folders[] = {"first", "second", "first"};
    for (size_t i = 0; i < std::size(folders); ++i) {
        SCOPED_TRACE(i);
        setPath(folder(folders[i]));
        const struct hw_module_t* module = nullptr;
        ASSERT_EQ(hw_get_module_by_class(kClass, "hosttest", &module), 0);
        EXPECT_STREQ(module->name, expected[i]);
    }
}

TEST_F(Loader, SecondLookupGivesTheSameLoadedModule) {
    setPath(folder("second"));
    const struct hw_module_t* first = nullptr;
    const struct hw_module_t* second = nullptr;
    ASSERT_EQ(hw_get_module_by_class(kClass, "hosttest", &first), 0);
    // Saved before the second lookup, because both lookups give the same record. Comparing
    // first->dso with second->dso afterwards would compare a field with itself and miss a changed
    // handle.
    void* const dso = first->dso;
    ASSERT_EQ(hw_get_module_by_class(kClass, "hosttest", &second), 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->dso, dso);

    // Still loaded, and with the handle the loader keeps.
    const std::string file = modulePath("second", "sound_trigger.hosttest.so");
    void* const probe = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe, dso);
    // A successful RTLD_NOLOAD open adds a reference. This gives back only that one, so the
    // loader's own stays.
    dlclose(probe);
}

TEST_F(Loader, GetModuleLoadsTheDefault) {
    setPath(folder("second") + ":" + folder("first"));
    const struct hw_module_t* module = nullptr;
    // No instance is passed, so the default is chosen although "second" also holds an instance
    // file.
    ASSERT_EQ(hw_get_module(kClass, &module), 0);
    EXPECT_STREQ(module->name, "second.default");
}

TEST_F(Loader, ConcurrentLookupsAllGetTheSameModule) {
    setPath(folder("first") + ":" + folder("defaults"));
    constexpr int kThreads = 8;
    constexpr int kLookups = 50;
    // Sized up front and never resized. Thread t writes only slots t * 50 to t * 50 + 49, so the
    // threads need no lock.
    std::vector<const struct hw_module_t*> seen(kThreads * kLookups, nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The two references stay
        // valid since the threads are joined before the test ends.
        threads.emplace_back([t, &seen, &failures] {
            for (int i = 0; i < kLookups; ++i) {
                // "absent" has no instance file, so odd lookups get the default of "first", and
                // threads load two different files at the same time.
                const char* inst = (i % 2 == 0) ? "hosttest" : "absent";
                if (hw_get_module_by_class(kClass, inst, &seen[t * kLookups + i]) != 0) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    // Joining first makes every slot written by the threads visible to the checks below.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    for (size_t k = 0; k < seen.size(); ++k) {
        ASSERT_NE(seen[k], nullptr) << k;
        // kLookups is even, so a slot's parity equals its lookup's parity. Slot 153 is thread 3's
        // lookup 3: odd, so it must hold "first.default" and equal seen[1], the default that
        // thread 0 got.
        EXPECT_STREQ(seen[k]->name, (k % kLookups) % 2 == 0 ? "first.hosttest" : "first.default")
            << k;
        EXPECT_EQ(seen[k], seen[k % 2]) << k;
    }
}

}  // namespace
