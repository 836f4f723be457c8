#include "tools/check/BlockLender.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <utils/Mutex.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace earshot {
namespace check {

namespace {

// More guarded blocks than any check lends.
constexpr int kMaxGuardedBlocks = 256;
constexpr size_t kBlockAlignment = 4;  // Every request record is 4-byte aligned.
constexpr size_t kTextBytes = 96;
// On x86-64 the page-fault error code's bit 1 says the access was a write.
constexpr unsigned long kPageFaultWriteBit = 2;

// What the signal handler knows of a guarded block. Written before the block is handed out
// and published by gGuardedCount; returned flips once the call has returned.
struct GuardedBlock {
    uintptr_t mapStart;
    uintptr_t blockStart;
    uintptr_t guardStart;  // The block ends here; the guard page follows.
    uintptr_t mapEnd;
    size_t size;  // The bytes lent; the block may end in padding up to guardStart.
    char what[kTextBytes];
    char call[kTextBytes];
    std::atomic<bool> returned;
};

GuardedBlock gGuarded[kMaxGuardedBlocks];
std::atomic<int> gGuardedCount{0};
android::Mutex gGuardedWriters;  // Serialises lenders taking a slot.
int gVerdictFd = -1;
const CallTracker* gTracker = nullptr;

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Async-signal-safe appending into a fixed buffer.
void append(char* out, size_t capacity, size_t* length, const char* text) {
    while (*text != '\0' && *length + 1 < capacity) out[(*length)++] = *text++;
    out[*length] = '\0';
}

// Async-signal-safe appending of a number.
void appendNumber(char* out, size_t capacity, size_t* length, uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < sizeof digits);
    char text[sizeof digits + 1];
    for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    append(out, capacity, length, text);
}

bool wasWrite(void* context) {
#if defined(__x86_64__)
    auto* uc = static_cast<ucontext_t*>(context);
    return (static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_ERR]) & kPageFaultWriteBit) != 0;
#else
    (void)context;
    return false;
#endif
}

void onSegv(int signal, siginfo_t* info, void* context) {
    auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    int count = gGuardedCount.load();
    for (int i = 0; i < count; ++i) {
        const GuardedBlock& block = gGuarded[i];
        if (address < block.mapStart || address >= block.mapEnd) continue;
        bool late = block.returned.load();
        // Before the call returns only the guard page faults.
        if (!late && address < block.guardStart) continue;
        char line[768];
        size_t n = 0;
        append(line, sizeof line, &n, "{\"verdict\":\"FAIL\",\"message\":\"the module ");
        append(line, sizeof line, &n, wasWrite(context) ? "wrote " : "read ");
        append(line, sizeof line, &n, late ? "the " : "past the end of the ");
        append(line, sizeof line, &n, block.what);
        append(line, sizeof line, &n, late ? " after " : " during ");
        append(line, sizeof line, &n, block.call);
        append(line, sizeof line, &n, late ? " returned" : "");
        // For a late touch, the call the faulting thread was in; then the offset from the
        // block's start (past its end for an overrun).
        const Call during = gTracker != nullptr ? gTracker->callOfThisThread() : Call::kNone;
        if (late) {
            append(line, sizeof line, &n, during != Call::kNone ? ", in " : ", outside any call");
            if (during != Call::kNone) append(line, sizeof line, &n, callLabel(during));
        }
        append(line, sizeof line, &n, ", at offset ");
        appendNumber(line, sizeof line, &n,
                     address >= block.blockStart ? address - block.blockStart : 0);
        append(line, sizeof line, &n, " (of ");
        appendNumber(line, sizeof line, &n, block.size);
        append(line, sizeof line, &n, " bytes)\"}\n");
        if (gVerdictFd >= 0) {
            ssize_t ignored = write(gVerdictFd, line, n);
            (void)ignored;
        }
        _exit(0);
    }
    // Not one of ours: the default action ends the child with the signal once this returns and
    // the access is retried (or the raised signal, blocked until now, is delivered).
    struct sigaction defaultAction;
    std::memset(&defaultAction, 0, sizeof defaultAction);
    defaultAction.sa_handler = SIG_DFL;
    sigaction(signal, &defaultAction, nullptr);
    if (info->si_code <= 0) raise(signal);
}

void copyText(char (&out)[kTextBytes], const char* text) {
    std::strncpy(out, text, kTextBytes - 1);
    out[kTextBytes - 1] = '\0';
}

}  // namespace

void installGuardHandler(int verdictFd, const CallTracker* tracker) {
    gVerdictFd = verdictFd;
    gTracker = tracker;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onSegv;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

void* BlockLender::lend(const std::vector<uint8_t>& bytes, const char* what, const char* call) {
    if (mMode == Mode::kGuarded) return lendGuarded(bytes.data(), bytes.size(), what, call);
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (block != nullptr && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

void* BlockLender::lendZeroed(size_t size, const char* what, const char* call) {
    if (mMode == Mode::kGuarded) return lendGuarded(nullptr, size, what, call);
    return std::calloc(1, size == 0 ? 1 : size);
}

void* BlockLender::lendGuarded(const uint8_t* bytes, size_t size, const char* what,
                               const char* call) {
    android::Mutex::Autolock lock(gGuardedWriters);
    int index = gGuardedCount.load();
    if (index >= kMaxGuardedBlocks) return nullptr;
    const size_t page = pageSize();
    size_t padded = (size + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    size_t blockPages = (padded + page - 1) / page;
    if (blockPages == 0) blockPages = 1;
    size_t mapBytes = (blockPages + 1) * page;
    void* map = mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    auto start = reinterpret_cast<uintptr_t>(map);
    uintptr_t guard = start + blockPages * page;
    if (mprotect(reinterpret_cast<void*>(guard), page, PROT_NONE) != 0) {
        munmap(map, mapBytes);
        return nullptr;
    }
    GuardedBlock& block = gGuarded[index];
    block.mapStart = start;
    block.guardStart = guard;
    block.blockStart = guard - padded;
    block.mapEnd = start + mapBytes;
    block.size = size;
    copyText(block.what, what);
    copyText(block.call, call);
    block.returned.store(false);
    if (bytes != nullptr) std::memcpy(reinterpret_cast<void*>(block.blockStart), bytes, size);
    gGuardedCount.store(index + 1);
    return reinterpret_cast<void*>(block.blockStart);
}

void BlockLender::giveBack(void* block) {
    if (mMode == Mode::kHeap) {
        std::free(block);
        return;
    }
    auto address = reinterpret_cast<uintptr_t>(block);
    int count = gGuardedCount.load();
    for (int i = 0; i < count; ++i) {
        GuardedBlock& guarded = gGuarded[i];
        if (guarded.blockStart != address || guarded.returned.load()) continue;
        // Flag first: a touch racing with mprotect must already read as late.
        guarded.returned.store(true);
        mprotect(reinterpret_cast<void*>(guarded.mapStart), guarded.guardStart - guarded.mapStart,
                 PROT_NONE);
        return;
    }
}

}  // namespace check
}  // namespace earshot
