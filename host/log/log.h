/*
 * The process log. Messages go to the installed logger, by default one line a message on
 * standard error in the brief form "<letter>/<tag>(<pid>): <message>". Thread-safe: any thread
 * may log or replace the logger at any time.
 */
#ifndef EARSHOT_HOST_LOG_LOG_H
#define EARSHOT_HOST_LOG_LOG_H

#include <stddef.h>
#include <stdint.h>

#include <EarshotExport.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT = 1,
    ANDROID_LOG_VERBOSE = 2,
    ANDROID_LOG_DEBUG = 3,
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
    ANDROID_LOG_FATAL = 7,
    ANDROID_LOG_SILENT = 8,
} android_LogPriority;

#define LOG_ID_MAIN 0

/* One message as a logger receives it; the pointers live only during the logger's call. */
struct __android_log_message {
    size_t struct_size; /* sizeof(struct __android_log_message) */
    int32_t buffer_id;
    int32_t priority;
    const char* tag;
    const char* file; /* may be null */
    uint32_t line;
    const char* message;
};

typedef void (*__android_logger_function)(const struct __android_log_message* log_message);

/* Formats a message and hands it to the logger. Returns 1. */
EARSHOT_EXPORT int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

/*
 * Logs at fatal priority "Assertion failed: <cond>: <message>" (without the parts that are
 * null), then aborts the process.
 */
EARSHOT_EXPORT void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...)
    __attribute__((noreturn, format(printf, 3, 4)));

/* Replaces the process's logger; null restores the standard error logger. */
EARSHOT_EXPORT void __android_log_set_logger(__android_logger_function logger);

/* The standard error logger. */
EARSHOT_EXPORT void __android_log_stderr_logger(const struct __android_log_message* log_message);

#ifdef __cplusplus
}
#endif

#ifndef LOG_TAG
#define LOG_TAG NULL
#endif

#define ALOGV(...) ((void)__android_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, __VA_ARGS__))
#define ALOGD(...) ((void)__android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__))
#define ALOGI(...) ((void)__android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__))
#define ALOGW(...) ((void)__android_log_print(ANDROID_LOG_WARN, LOG_TAG, __VA_ARGS__))
#define ALOGE(...) ((void)__android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__))

/* Stops the process with the condition's text and the message when cond holds. */
#define LOG_ALWAYS_FATAL_IF(cond, ...) \
    ((__builtin_expect(!!(cond), 0)) ? __android_log_assert(#cond, LOG_TAG, __VA_ARGS__) : (void)0)

#define LOG_ALWAYS_FATAL(...) __android_log_assert(NULL, LOG_TAG, __VA_ARGS__)

#endif /* EARSHOT_HOST_LOG_LOG_H */
