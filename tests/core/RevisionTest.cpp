/*
 * Supplies what the revision tests share: a callback that records events, builders for 2.1
 * messages whose payload lies in shared memory, and wrappers around the service's calls. The
 * recording callback reduces 2.0 and 2.1 events to one Delivery form and stores them under a lock,
 * copying the payload while the event is still being delivered. The wrappers turn results handed
 * to a HIDL callback into plain structures that also count how often the callback ran. The device
 * shapes built at the end are the rows for parameterized tests.
 */
#include "RevisionTest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <hidlmemory/mapping.h>

namespace earshot {
namespace testing {

namespace {

using ::android::hardware::kMemfdMemoryName;
using ::android::hardware::mapMemory;

// An empty result has two causes, memory of size 0 or a failed mapping, and mapped is false for
// both. Three bytes of mappable memory give mapped true and a vector of three.
std::vector<uint8_t> bytesOf(const hidl_memory& memory, bool* mapped) {
    *mapped = false;
    if (memory.size() == 0) return {};
    sp<::android::hidl::memory::V1_0::IMemory> mapping = mapMemory(memory);
    if (mapping == nullptr) return {};
    *mapped = true;
    // The inner cast unwraps the HIDL return value into a pointer. The bytes are copied into the
    // vector while mapping is still held, as the pointer is good only that long.
    const auto* start = static_cast<const uint8_t*>(static_cast<void*>(mapping->getPointer()));
    return std::vector<uint8_t>(start, start + memory.size());
}

std::vector<uint8_t> bytesOf(const ::android::hardware::hidl_vec<uint8_t>& data) {
    return std::vector<uint8_t>(data.begin(), data.end());
}

// Sends fd over socket as SCM_RIGHTS; false when it could not.
bool sendDescriptor(int socket, int fd) {
    // A stream socket needs at least one byte of ordinary data to carry a descriptor along, so a
    // dummy byte is sent.
    char byte = 0;
    iovec io{&byte, 1};
    // The buffer is accessed as a cmsghdr and needs that type's alignment. CMSG_SPACE counts the
    // trailing padding and CMSG_LEN below does not: on 64-bit Linux that is 24 against 20 bytes
    // for one int.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    // The return value counts ordinary data only, so success is 1, the dummy byte.
    return sendmsg(socket, &message, 0) == 1;
}

// Returns a new descriptor that belongs to the caller, or -1 if none came.
int receiveDescriptor(int socket) {
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    // A peer that closed its end without sending yields 0 here, which counts as a failure just
    // like an error.
    if (recvmsg(socket, &message, 0) != 1) return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
    return fd;
}

}  // namespace

// Returns a copy made under the lock, so a test can go through it while further events are being
// recorded.
std::vector<RecordingCallback_2_1::Delivery> RecordingCallback_2_1::deliveries() const {
    android::Mutex::Autolock lock(mLock);
    return mDeliveries;
}

// Every callback ends here, so this and deliveries() are the places where mDeliveries needs its
// lock.
Return<void> RecordingCallback_2_1::record(Delivery delivery) {
    android::Mutex::Autolock lock(mLock);
    mDeliveries.push_back(std::move(delivery));
    return ::android::hardware::Void();
}

Return<void> RecordingCallback_2_1::recognitionCallback(const V2_0Callback::RecognitionEvent& event,
                                                        CallbackCookie cookie) {
    // The last three values are the size of the header's own data, whether memory was mapped, and
    // the number of phrase extras. A 2.0 event has no shared memory, so the first two stay 0 and
    // false.
    return record({Kind::k2_0Recognition, cookie, event.model, static_cast<uint32_t>(event.status),
                   bytesOf(event.data), 0, false, 0});
}

Return<void> RecordingCallback_2_1::phraseRecognitionCallback(
    const V2_0Callback::PhraseRecognitionEvent& event, CallbackCookie cookie) {
    return record({Kind::k2_0Phrase, cookie, event.common.model,
                   static_cast<uint32_t>(event.common.status), bytesOf(event.common.data), 0, false,
                   event.phraseExtras.size()});
}

Return<void> RecordingCallback_2_1::soundModelCallback(const V2_0Callback::ModelEvent& event,
                                                       CallbackCookie cookie) {
    return record({Kind::k2_0Model, cookie, event.model, static_cast<uint32_t>(event.status),
                   bytesOf(event.data), 0, false, 0});
}

namespace {

// A 2.1 event's delivery: its header's fields, and the bytes its memory held during the call.
template <typename Header>
RecordingCallback_2_1::Delivery mappedDelivery(RecordingCallback_2_1::Kind kind,
                                               CallbackCookie cookie, const Header& header,
                                               const hidl_memory& data, size_t phraseExtras) {
    // The size of the header's inline data is kept beside the bytes from memory, so a test can
    // tell which of the two ways the payload took.
    RecordingCallback_2_1::Delivery delivery{kind,         cookie,
                                             header.model, static_cast<uint32_t>(header.status),
                                             {},           header.data.size(),
                                             false,        phraseExtras};
    // One call fills both fields: the bytes, and whether there was a mapping to read them from.
    delivery.data = bytesOf(data, &delivery.memoryMapped);
    return delivery;
}

}  // namespace

Return<void> RecordingCallback_2_1::recognitionCallback_2_1(
    const V2_1::ISoundTriggerHwCallback::RecognitionEvent& event, CallbackCookie cookie) {
    return record(mappedDelivery(Kind::kRecognition, cookie, event.header, event.data, 0));
}

Return<void> RecordingCallback_2_1::phraseRecognitionCallback_2_1(
    const V2_1::ISoundTriggerHwCallback::PhraseRecognitionEvent& event, CallbackCookie cookie) {
    // A phrase event nests its header and memory one level deeper, under common, and is the only
    // 2.1 event with extras to count.
    return record(mappedDelivery(Kind::kPhrase, cookie, event.common.header, event.common.data,
                                 event.phraseExtras.size()));
}

Return<void> RecordingCallback_2_1::soundModelCallback_2_1(
    const V2_1::ISoundTriggerHwCallback::ModelEvent& event, CallbackCookie cookie) {
    return record(mappedDelivery(Kind::kModel, cookie, event.header, event.data, 0));
}

// The bytes are written through a temporary mapping. That mapping ends on return, while the memory
// object keeps the shared region and its contents.
hidl_memory memoryWith(const std::vector<uint8_t>& bytes) {
    hidl_memory memory = ::android::hardware::allocateSharedMemory(bytes.size());
    sp<::android::hidl::memory::V1_0::IMemory> mapping = mapMemory(memory);
    if (mapping != nullptr) std::memcpy(mapping->getPointer(), bytes.data(), bytes.size());
    return memory;
}

// Has a child process create and fill a memfd and pass it back over a socket pair, so the returned
// memory originates in another process. Any failure on the way gives an empty hidl_memory, which
// callers can recognize by its size of 0.
hidl_memory memoryFromChild(const std::vector<uint8_t>& bytes) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return hidl_memory();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and _exit.
        const int fd = memfd_create("child-model", MFD_ALLOW_SEALING);
        // The chain stops at the first failure, so the descriptor is sent only once it is fully
        // written and sealed. The seal keeps the file from shrinking under a mapping, and adding
        // it requires MFD_ALLOW_SEALING at creation.
        const bool ok =
            fd >= 0 &&
            write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) == 0 && sendDescriptor(sockets[1], fd);
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // process.
        _exit(ok ? 0 : 1);
    }
    // The parent must close its copy before receiving. Otherwise a child that died without sending
    // would leave the parent blocked, since the socket would still have an open writer.
    close(sockets[1]);
    const int fd = child > 0 ? receiveDescriptor(sockets[0]) : -1;
    close(sockets[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    // If fork failed, status is still 0 and looks like a clean exit; the check of fd is what
    // catches that case.
    if (fd < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return hidl_memory();
    return hidl_memory(kMemfdMemoryName, fd, bytes.size(), /*shouldOwn=*/true);
}

V2_1::ISoundTriggerHw::SoundModel soundModel_2_1(const hidl_memory& data, SoundModelType type) {
    V2_1::ISoundTriggerHw::SoundModel model{};
    // The header is built with no inline data, so the payload travels in the memory alone.
    model.header = soundModel(type, {});
    model.data = data;
    return model;
}

V2_1::ISoundTriggerHw::PhraseSoundModel phraseSoundModel_2_1(const hidl_memory& data,
                                                             size_t phraseCount) {
    // The 2.0 builder makes the phrases and the common part, which are then moved into the places
    // 2.1 gives them.
    const ISoundTriggerHw::PhraseSoundModel plain = phraseSoundModel(phraseCount, {});
    V2_1::ISoundTriggerHw::PhraseSoundModel model{};
    model.common.header = plain.common;
    model.common.data = data;
    model.phrases = plain.phrases;
    return model;
}

V2_1::ISoundTriggerHw::RecognitionConfig recognitionConfig_2_1(const hidl_memory& data) {
    V2_1::ISoundTriggerHw::RecognitionConfig config{};
    config.header = recognitionConfig({});
    config.data = data;
    return config;
}

namespace {

// The lambda writes into a local by reference, which works because HIDL runs a result callback
// before the call returns. A callback that never ran leaves the count untouched.
template <typename Load>
LoadResult runLoad(const Load& load) {
    LoadResult result;
    load([&](int32_t status, SoundModelHandle id) {
        result.status = status;
        result.id = id;
        ++result.invocations;
    });
    return result;
}

}  // namespace

LoadResult loadModel(SoundTriggerHw& service, const ISoundTriggerHw::SoundModel& model,
                     const sp<ISoundTriggerHwCallback>& callback, CallbackCookie cookie) {
    return runLoad([&](auto cb) { service.loadSoundModel(model, callback, cookie, cb); });
}

LoadResult loadModel_2_1(SoundTriggerHw& service, const V2_1::ISoundTriggerHw::SoundModel& model,
                         const sp<V2_1::ISoundTriggerHwCallback>& callback, CallbackCookie cookie) {
    return runLoad([&](auto cb) { service.loadSoundModel_2_1(model, callback, cookie, cb); });
}

LoadResult loadPhraseModel_2_1(SoundTriggerHw& service,
                               const V2_1::ISoundTriggerHw::PhraseSoundModel& model,
                               const sp<V2_1::ISoundTriggerHwCallback>& callback,
                               CallbackCookie cookie) {
    return runLoad([&](auto cb) { service.loadPhraseSoundModel_2_1(model, callback, cookie, cb); });
}

Properties_2_3Result queryProperties_2_3(SoundTriggerHw& service) {
    Properties_2_3Result result;
    service.getProperties_2_3([&](int32_t status, const V2_3::Properties& properties) {
        result.status = status;
        // The reference is good only during the callback, so the properties are copied out.
        result.properties = properties;
        ++result.invocations;
    });
    return result;
}

ParameterResult getParameter(SoundTriggerHw& service, SoundModelHandle handle,
                             V2_3::ModelParameter parameter) {
    ParameterResult result;
    service.getParameter(handle, parameter, [&](int32_t status, int32_t value) {
        result.status = status;
        result.value = value;
        ++result.invocations;
    });
    return result;
}

ParameterResult queryParameter(SoundTriggerHw& service, SoundModelHandle handle,
                               V2_3::ModelParameter parameter) {
    ParameterResult result;
    service.queryParameter(handle, parameter,
                           [&](int32_t status, const V2_3::OptionalModelParameterRange& range) {
                               result.status = status;
                               result.range = range;
                               ++result.invocations;
                           });
    return result;
}

std::string dumpOf(SoundTriggerHw& service) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "";
    // Nothing reads the pipe until debug() returns, so the whole dump has to fit into the pipe's
    // buffer, or the write would block.
    service.debug(pipeFds[1], {});
    // The write end must be closed before the loop; while it is open, read() would wait for more
    // instead of returning 0 at the end of the text.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    close(pipeFds[0]);
    return text;
}

std::vector<DeviceShape> allDeviceShapes() {
    std::vector<DeviceShape> shapes;
    const struct {
        const char* name;
        uint32_t version;
    } versions[] = {{"v1_0", SOUND_TRIGGER_DEVICE_API_VERSION_1_0},
                    {"v1_1", SOUND_TRIGGER_DEVICE_API_VERSION_1_1},
                    {"v1_2", SOUND_TRIGGER_DEVICE_API_VERSION_1_2},
                    {"v1_3", SOUND_TRIGGER_DEVICE_API_VERSION_1_3}};
    // Each version appears with and without the entries, even 1.0 with entries it should not have,
    // so tests can tell a decision by version from one by entry. The names, such as
    // v1_2_withoutEntries, use only characters that test names allow.
    for (const auto& version : versions) {
        shapes.push_back({std::string(version.name) + "_withEntries", version.version, true});
        shapes.push_back({std::string(version.name) + "_withoutEntries", version.version, false});
    }
    return shapes;
}

}  // namespace testing
}  // namespace earshot
