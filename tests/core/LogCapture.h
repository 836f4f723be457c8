// LogCapture: collects the process log while it lives, so tests can check the exact lines the
// service object logs. It installs its logger with __android_log_set_logger and puts the
// standard error logger back when destroyed. One LogCapture at a time; the lines may be read
// from any thread, and messages may arrive from any thread.
#ifndef EARSHOT_TESTS_CORE_LOG_CAPTURE_H
#define EARSHOT_TESTS_CORE_LOG_CAPTURE_H

#include <ostream>
#include <string>
#include <vector>

namespace earshot {
namespace testing {

struct LogLine {
    int priority = 0;
    std::string tag;
    std::string message;
};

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

#endif  // EARSHOT_TESTS_CORE_LOG_CAPTURE_H
