// LogCapture: collects the process log while it lives, so tests can check the exact lines that
// the library and the platform log, and every field a logger is handed. It installs its logger with __android_log_set_logger and puts the
// standard error logger back when destroyed. One LogCapture at a time; the lines may be read
// from any thread, and messages may arrive from any thread.
#ifndef EARSHOT_TESTS_SUPPORT_LOG_CAPTURE_H
#define EARSHOT_TESTS_SUPPORT_LOG_CAPTURE_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace earshot {
namespace testing {

// One message as the logger received it. A test states the first three; the rest record the
// message record's other fields for the log's own tests.
struct LogLine {
    int priority = 0;
    std::string tag;
    std::string message;
    size_t structSize = 0;
    int32_t bufferId = 0;
    bool fileIsNull = true;
    uint32_t line = 0;
};

// Compares priority, tag and message.
bool operator==(const LogLine& a, const LogLine& b);
void PrintTo(const LogLine& line, std::ostream* os);

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // The lines logged under tag, in order.
    std::vector<LogLine> linesWithTag(const std::string& tag) const;
    void clear();
};

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_SUPPORT_LOG_CAPTURE_H
