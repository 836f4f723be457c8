/*
 * Replaces the process's logger with a function that copies each message into one list shared by
 * the process and guarded by a lock. Readers get copies of the list, so they may go on using them
 * while messages arrive. Since the list is not a member, a second LogCapture would empty the first
 * one's lines.
 */
#include "LogCapture.h"

#include <log/log.h>
#include <utils/Mutex.h>

namespace earshot {
namespace testing {

namespace {

using android::Mutex;

// The logger is a plain function, so what it collects lives here.
Mutex gLock;
std::vector<LogLine> gLines GUARDED_BY(gLock);

void captureLine(const struct __android_log_message* message) {
    // The message is copied before the lock is taken, which is then held only for the append. A
    // null tag or text becomes "", as a std::string cannot be made from null.
    LogLine line;
    line.priority = message->priority;
    line.tag = message->tag != nullptr ? message->tag : "";
    line.message = message->message != nullptr ? message->message : "";
    line.structSize = message->struct_size;
    line.bufferId = message->buffer_id;
    line.fileIsNull = message->file == nullptr;
    line.line = message->line;
    Mutex::Autolock lock(gLock);
    gLines.push_back(std::move(line));
}

}  // namespace

bool operator==(const LogLine& a, const LogLine& b) {
    return a.priority == b.priority && a.tag == b.tag && a.message == b.message;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in LogLine's namespace.
void PrintTo(const LogLine& line, std::ostream* os) {
    *os << "{" << line.priority << ", \"" << line.tag << "\", \"" << line.message << "\"}";
}

LogCapture::LogCapture() {
    // Emptied before the logger is installed, so that no message caught by this capture is lost.
    clear();
    __android_log_set_logger(captureLine);
}

LogCapture::~LogCapture() { __android_log_set_logger(nullptr); }

std::vector<LogLine> LogCapture::lines() const {
    Mutex::Autolock lock(gLock);
    return gLines;
}

std::vector<LogLine> LogCapture::linesWithTag(const std::string& tag) const {
    Mutex::Autolock lock(gLock);
    std::vector<LogLine> selected;
    for (const LogLine& line : gLines) {
        if (line.tag == tag) selected.push_back(line);
    }
    return selected;
}

void LogCapture::clear() {
    Mutex::Autolock lock(gLock);
    gLines.clear();
}

}  // namespace testing
}  // namespace earshot
