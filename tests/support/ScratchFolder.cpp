/*
 * Makes a unique folder with mkdtemp and deletes it with the object. An empty mPath records that
 * it could not be made; write and the destructor then do nothing.
 */
#include "ScratchFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace earshot {
namespace testing {

ScratchFolder::ScratchFolder() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "earshot-XXXXXX").string();
    // On an error the temporary path is empty, which would leave the pattern relative to the
    // working directory.
    if (error) pattern = "/tmp/earshot-XXXXXX";
    // mkdtemp fills in the six X's in place, so pattern itself becomes the path.
    if (mkdtemp(pattern.data()) != nullptr) mPath = pattern;
}

ScratchFolder::~ScratchFolder() {
    if (mPath.empty()) return;
    std::error_code error;
    // The error_code form does not throw, as a destructor must not.
    std::filesystem::remove_all(mPath, error);
}

std::string ScratchFolder::file(const std::string& name) const { return mPath + "/" + name; }

bool ScratchFolder::write(const std::string& name, const std::string& bytes) const {
    if (mPath.empty()) return false;
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error still shows in the result.
    out.close();
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testing
}  // namespace earshot
