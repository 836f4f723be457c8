#include <log/log.h>

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

namespace {

// A formatted message longer than this is cut; the logger always gets a NUL-terminated text.
constexpr size_t kMaxMessage = 4096;
// One stderr line: the prefix, the message and the newline. A longer tag cuts the message.
constexpr size_t kMaxLine = kMaxMessage + 256;

std::atomic<__android_logger_function> gLogger{nullptr};

char priorityLetter(int32_t priority) {
    static const char kLetters[] = "VDIWEF";
    if (priority < ANDROID_LOG_VERBOSE || priority > ANDROID_LOG_FATAL) return '?';
    return kLetters[priority - ANDROID_LOG_VERBOSE];
}

void dispatch(int prio, const char* tag, const char* text) {
    struct __android_log_message message = {};
    message.struct_size = sizeof(message);
    message.buffer_id = LOG_ID_MAIN;
    message.priority = prio;
    // Only file may be null in a message, so a missing tag is passed on as the empty text.
    message.tag = tag != nullptr ? tag : "";
    message.file = nullptr;
    message.line = 0;
    message.message = text;
    __android_logger_function logger = gLogger.load(std::memory_order_acquire);
    if (logger == nullptr) logger = __android_log_stderr_logger;
    logger(&message);
}

// vsnprintf into buffer, which is left holding a NUL-terminated text, cut to fit; a null format
// or a formatting error gives the empty text.
__attribute__((format(printf, 3, 0))) void formatInto(char* buffer, size_t capacity,
                                                      const char* fmt, va_list args) {
    buffer[0] = '\0';
    if (fmt == nullptr) return;
    if (vsnprintf(buffer, capacity, fmt, args) < 0) buffer[0] = '\0';
}

// Appends text to buffer (holding used bytes) without passing capacity - 1; keeps the NUL.
size_t append(char* buffer, size_t used, size_t capacity, const char* text) {
    while (used + 1 < capacity && *text != '\0') buffer[used++] = *text++;
    buffer[used] = '\0';
    return used;
}

}  // namespace

extern "C" {

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    char text[kMaxMessage];
    va_list args;
    va_start(args, fmt);
    formatInto(text, sizeof(text), fmt, args);
    va_end(args);
    dispatch(prio, tag, text);
    return 1;
}

void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...) {
    char text[kMaxMessage];
    size_t used = append(text, 0, sizeof(text), "Assertion failed");
    if (cond != nullptr) {
        used = append(text, used, sizeof(text), ": ");
        used = append(text, used, sizeof(text), cond);
    }
    if (fmt != nullptr) {
        used = append(text, used, sizeof(text), ": ");
        va_list args;
        va_start(args, fmt);
        formatInto(text + used, sizeof(text) - used, fmt, args);
        va_end(args);
    }
    dispatch(ANDROID_LOG_FATAL, tag, text);
    abort();
}

void __android_log_set_logger(__android_logger_function logger) {
    gLogger.store(logger, std::memory_order_release);
}

void __android_log_stderr_logger(const struct __android_log_message* log_message) {
    if (log_message == nullptr) return;
    const char* tag = log_message->tag != nullptr ? log_message->tag : "";
    const char* text = log_message->message != nullptr ? log_message->message : "";

    // The whole line goes out in one write, so lines of concurrent callers never interleave.
    char line[kMaxLine];
    int n = snprintf(line, sizeof(line), "%c/%s(%d): %s\n", priorityLetter(log_message->priority),
                     tag, static_cast<int>(getpid()), text);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n);
    if (length >= sizeof(line)) {
        length = sizeof(line) - 1;
        line[length - 1] = '\n';
    }

    // Logging leaves errno as the caller had it.
    const int savedErrno = errno;
    size_t written = 0;
    while (written < length) {
        const ssize_t w = write(STDERR_FILENO, line + written, length - written);
        if (w < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<size_t>(w);
    }
    errno = savedErrno;
}

}  // extern "C"
