// Logging: the platform log as the tool shows it. Warnings and errors of the service and the
// device always reach standard error; informational messages only with --verbose.
#ifndef EARSHOT_TOOLS_SUPPORT_LOGGING_H
#define EARSHOT_TOOLS_SUPPORT_LOGGING_H

#include <string>

namespace earshot {
namespace tool {

// Call once, before the service object is created.
void configureLogging(bool verbose);

// Drops every log message while it exists, then restores the configured logging: for a step
// that repeats one whose messages were already shown. Messages other threads log meanwhile are
// dropped too, so use it only while no device thread can run. Main thread only.
class LogSilence {
  public:
    LogSilence();
    ~LogSilence();
    LogSilence(const LogSilence&) = delete;
    LogSilence& operator=(const LogSilence&) = delete;
};

// Keeps every log message while it exists instead of showing it, then restores the configured
// logging: for a step whose failure the caller reports in words of its own (the loader's reason
// for refusing a module). The same caveats as LogSilence. Main thread only.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages kept so far, "; "-joined, without tags.
    std::string text() const;
};

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SUPPORT_LOGGING_H
