#pragma once
// A scratch directory for a test's files.
#include <string>

// A fresh directory under the system's temporary directory, removed with the test.
class TempDirectory {
  public:
    TempDirectory();
    ~TempDirectory();
    // The host path, ending in "/".
    const std::string& Path() const { return path_; }
    void WriteFile(const std::string& name, const std::string& bytes) const;

  private:
    std::string path_;
};
