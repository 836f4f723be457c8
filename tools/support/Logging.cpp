#include "tools/support/Logging.h"

#include <log/log.h>
#include <utils/Mutex.h>
#include <utils/ThreadAnnotations.h>

#include "tools/support/DropCount.h"

namespace earshot {
namespace tool {

namespace {

// Written by configureLogging and read by LogSilence, both on the main thread only.
__android_logger_function gLogger = __android_log_stderr_logger;

void quietLogger(const struct __android_log_message* message) {
    noteLogMessage(message);
    if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
}

void silentLogger(const struct __android_log_message*) {}

// What a LogCapture has kept. The logger may run on any thread that logs.
android::Mutex gCapturedLock;
std::string gCaptured GUARDED_BY(gCapturedLock);

void capturingLogger(const struct __android_log_message* message) {
    android::Mutex::Autolock lock(gCapturedLock);
    if (!gCaptured.empty()) gCaptured += "; ";
    gCaptured += message->message != nullptr ? message->message : "";
}

void verboseLogger(const struct __android_log_message* message) {
    noteLogMessage(message);
    __android_log_stderr_logger(message);
}

}  // namespace

void configureLogging(bool verbose) {
    gLogger = verbose ? verboseLogger : quietLogger;
    __android_log_set_logger(gLogger);
}

LogSilence::LogSilence() { __android_log_set_logger(silentLogger); }

LogSilence::~LogSilence() { __android_log_set_logger(gLogger); }

LogCapture::LogCapture() {
    {
        android::Mutex::Autolock lock(gCapturedLock);
        gCaptured.clear();
    }
    __android_log_set_logger(capturingLogger);
}

LogCapture::~LogCapture() { __android_log_set_logger(gLogger); }

std::string LogCapture::text() const {
    android::Mutex::Autolock lock(gCapturedLock);
    return gCaptured;
}

}  // namespace tool
}  // namespace earshot
