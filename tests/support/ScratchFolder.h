// ScratchFolder: a folder of its own under the system's temporary folder, made when the object
// is and removed with everything in it when it goes, for tests that need files on disk (module
// files, installs). Its name is unique, so tests may run in parallel. One thread at a time.
#ifndef EARSHOT_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define EARSHOT_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <cstddef>
#include <string>

namespace earshot {
namespace testing {

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's absolute path; empty if it could not be made.
    const std::string& path() const { return mPath; }
    // path() + "/" + name.
    std::string file(const std::string& name) const;

    // Writes bytes to the file name in the folder, replacing it; false on failure.
    bool write(const std::string& name, const std::string& bytes) const;

  private:
    std::string mPath;
};

// The whole content of the file at path, or an empty string when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace testing
}  // namespace earshot

#endif  // EARSHOT_TESTS_SUPPORT_SCRATCH_FOLDER_H
