// Commands: the earshot tool's subcommands. Each returns the process's exit code: 0 success,
// 1 failure (with the failed status and its meaning on standard error), 2 usage.
#ifndef EARSHOT_TOOLS_COMMANDS_H
#define EARSHOT_TOOLS_COMMANDS_H

#include "modules/reference/format/ModelFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace earshot {
namespace tool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct PropertiesOptions {
    bool json = false;
    std::string modulePath;  // The folder the module must come from; empty for the loader's own.
};
int runProperties(const PropertiesOptions& options);

struct EnrollOptions {
    std::string output;
    std::vector<std::string> samples;
    std::vector<std::string> phrases;  // "ID:TEXT:LOCALE[:USERS]", users comma-separated.
    uint32_t defaultConfidence = reference::kDefaultConfidence;
};
int runEnroll(const EnrollOptions& options);

struct ListenCommandOptions {
    std::string model;
    // Instead of a reference model file: a device's own model data, its kind ("generic" or
    // "keyphrase") and, for a key-phrase model, its phrases ("ID:TEXT:LOCALE[:USERS]").
    std::string modelData;
    std::string kind;
    std::vector<std::string> phrases;
    std::string input;   // A file, "-", "fd:N" or "alsa:NAME"; empty: EARSHOT_REFERENCE_INPUT.
    std::string format;  // Raw PCM layout of "-" and "fd:N"; empty: EARSHOT_REFERENCE_FORMAT.
    std::optional<uint32_t> confidence;
    bool restart = false;
    bool json = false;
    double forSeconds = 0.0;
    std::string modulePath;
};
int runListen(const ListenCommandOptions& options);

struct DevicesOptions {
    bool json = false;
};
int runDevices(const DevicesOptions& options);

struct DemoOptions {
    std::string dataDir;
    bool json = false;
    bool realtime = false;
    std::string modulePath;
};
int runDemo(const DemoOptions& options);

struct CheckModuleOptions {
    std::vector<std::string> models;  // --model files, each replacing a built-in model.
    std::string only;                 // Comma-separated check names; empty for all.
    bool json = false;
    std::string junit;  // JUnit report file; empty for none.
    double seconds = 2.0;
    uint32_t timeoutMs = 5000;
    bool listMarkdown = false;  // Print the README's list of the checks and stop.
};
int runCheckModule(const CheckModuleOptions& options);
struct ServeOptions {
    std::string uri = "tcp://127.0.0.1:10400";
    std::vector<std::string> models;
    std::string modelDir;
    std::optional<uint32_t> confidence;
    std::string modulePath;  // The folder the module must come from; empty for the loader's own.
};
int runServe(const ServeOptions& options);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_COMMANDS_H
