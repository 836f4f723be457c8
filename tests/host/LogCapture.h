// Collects the process log for the life of a scope: installs a logger that keeps a copy of
// every message and restores the standard error logger on destruction. One at a time per
// process; messages from any thread are collected.
#ifndef EARSHOT_TESTS_HOST_LOG_CAPTURE_H
#define EARSHOT_TESTS_HOST_LOG_CAPTURE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <log/log.h>

namespace earshot_test {

struct LoggedMessage {
    size_t structSize;
    int32_t bufferId;
    int32_t priority;
    std::string tag;
    bool fileIsNull;
    uint32_t line;
    std::string message;
};

class LogCapture {
  public:
    LogCapture() {
        clear();
        __android_log_set_logger(&LogCapture::collect);
    }
    ~LogCapture() { __android_log_set_logger(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LoggedMessage> messages() const {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex());
        store().clear();
    }

  private:
    static void collect(const struct __android_log_message* m) {
        LoggedMessage copy{m->struct_size,
                           m->buffer_id,
                           m->priority,
                           m->tag ? m->tag : "(null)",
                           m->file == nullptr,
                           m->line,
                           m->message ? m->message : "(null)"};
        std::lock_guard<std::mutex> lock(mutex());
        store().push_back(std::move(copy));
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<LoggedMessage>& store() {
        static std::vector<LoggedMessage> s;
        return s;
    }
};

}  // namespace earshot_test

#endif  // EARSHOT_TESTS_HOST_LOG_CAPTURE_H
