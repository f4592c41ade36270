/*
 * Makes a uniquely named directory on construction and deletes it with its contents on
 * destruction.
 */
#include "tests/common/temp_directory.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gantry_test_XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    // mkdtemp gives null on failure; the empty path then keeps the destructor from removing
    // anything.
    path_ = made != nullptr ? std::string(made) + "/" : std::string();
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ + name, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
