// Preloaded into a program under test: writes one line to the file named by
// GANTRY_TEST_FS_LOG for each fsync ("fsync PATH") and each rename ("rename FROM TO") the
// program makes, so a test can see that a file was synced before it was put in place.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

void Log(const std::string& line) {
    const char* name = getenv("GANTRY_TEST_FS_LOG");
    if (name == nullptr) return;
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

std::string PathOf(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    return n < 0 ? "?" : std::string(path, static_cast<size_t>(n));
}

// A name as the host sees it from this process: relative names from their directory.
std::string Absolute(int directory, const char* name) {
    if (name[0] == '/') return name;
    char cwd[PATH_MAX];
    if (directory != AT_FDCWD) return PathOf(directory) + "/" + name;
    return std::string(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") + "/" + name;
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    Log("fsync " + PathOf(fd));
    return Next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
    Log("rename " + Absolute(AT_FDCWD, from) + " " + Absolute(AT_FDCWD, to));
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    Log("rename " + Absolute(fromDirectory, from) + " " + Absolute(toDirectory, to));
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDirectory, from, toDirectory,
                                                                         to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags) {
    Log("rename " + Absolute(fromDirectory, from) + " " + Absolute(toDirectory, to));
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromDirectory, from, toDirectory, to, flags);
}
}
