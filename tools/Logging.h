// Logging: the platform log as the tool shows it. Warnings and errors of the service and the
// device always reach standard error; informational messages only with --verbose.
#ifndef EARSHOT_TOOLS_LOGGING_H
#define EARSHOT_TOOLS_LOGGING_H

namespace earshot {
namespace tool {

// Call once, before the service object is created.
void configureLogging(bool verbose);

}  // namespace tool
}  // namespace earshot

#endif  // EARSHOT_TOOLS_LOGGING_H
