#include "Logging.h"

#include <log/log.h>

namespace earshot {
namespace tool {

namespace {

void quietLogger(const struct __android_log_message* message) {
    if (message->priority >= ANDROID_LOG_WARN) __android_log_stderr_logger(message);
}

}  // namespace

void configureLogging(bool verbose) {
    __android_log_set_logger(verbose ? __android_log_stderr_logger : quietLogger);
}

}  // namespace tool
}  // namespace earshot
