#include "Logging.h"

#include <log/log.h>

namespace earshot {
namespace tool {

namespace {

// Written by configureLogging and read by LogSilence, both on the main thread only.
__android_logger_function gLogger = __android_log_stderr_logger;

void quietLogger(const struct __android_log_message* message) {
    if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
}

void silentLogger(const struct __android_log_message*) {}

}  // namespace

void configureLogging(bool verbose) {
    gLogger = verbose ? __android_log_stderr_logger : quietLogger;
    __android_log_set_logger(gLogger);
}

LogSilence::LogSilence() { __android_log_set_logger(silentLogger); }

LogSilence::~LogSilence() { __android_log_set_logger(gLogger); }

}  // namespace tool
}  // namespace earshot
