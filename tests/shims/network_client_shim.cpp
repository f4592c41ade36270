// Preloaded into the door: its file system behaves as a network file system's client can.
// Once the door has opened the wall's lock (MOONPLAN.LCK), its opens of MOONPLAN.DAT
//   GANTRY_TEST_STALE_WALL=PATH   open PATH instead: a copy of the wall from before another
//                                 host's last save, still in this client's cache;
//   GANTRY_TEST_CUT_WALL=N        read only N bytes before the end: a read cut short at a
//                                 size the client took from an older file;
//   GANTRY_TEST_OPEN_ERRNO=E      fail with errno E (ESTALE right after another host's rename);
// for the first GANTRY_TEST_STALE_OPENS opens (every one when unset). And always
//   GANTRY_TEST_LOCK_ERRNO=E      byte-range locks on the file named GANTRY_TEST_LOCK_FILE
//                                 (MOONPLAN.LCK when unset) fail with errno E (ESTALE, EIO,
//                                 ENOLCK ...), as a lost or stale client's locks do.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int MaxFd = 4096;
bool cutShort[MaxFd];    // descriptors whose reads end early
long readBudget[MaxFd];  // the bytes such a descriptor may still read
bool armed = false;
long opensLeft = -1;

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* Setting(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string BaseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

std::string PathOf(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    return n < 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

struct Opening {
    const char* Path;
    long Cut = -1;
    int Error = 0;
};

// What an open of `path` opens, as this client would.
Opening Redirect(const char* path, int flags) {
    Opening opening{path};
    std::string base = BaseName(path);
    if (base == "MOONPLAN.LCK") {
        if (!armed) {
            armed = true;
            if (const char* count = Setting("GANTRY_TEST_STALE_OPENS")) opensLeft = atol(count);
        }
        return opening;
    }
    if (!armed || base != "MOONPLAN.DAT" || (flags & O_CREAT) || opensLeft == 0) return opening;
    if (opensLeft > 0) --opensLeft;
    if (const char* stale = Setting("GANTRY_TEST_STALE_WALL")) opening.Path = stale;
    if (const char* cut = Setting("GANTRY_TEST_CUT_WALL")) opening.Cut = atol(cut);
    if (const char* error = Setting("GANTRY_TEST_OPEN_ERRNO")) opening.Error = atoi(error);
    return opening;
}

int Opened(int fd, const Opening& opening) {
    if (fd >= 0 && opening.Error != 0) {
        Next<int (*)(int)>("close")(fd);
        errno = opening.Error;
        return -1;
    }
    if (fd >= 0 && fd < MaxFd) {
        cutShort[fd] = opening.Cut >= 0;
        if (cutShort[fd]) {
            off_t end = lseek(fd, 0, SEEK_END);
            lseek(fd, 0, SEEK_SET);
            readBudget[fd] = end > opening.Cut ? end - opening.Cut : 0;
        }
    }
    return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

bool LockCommand(int command) {
    return command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK ||
           command == F_SETLK || command == F_SETLKW || command == F_GETLK;
}

int LockError(int fd, int command) {
    const char* error = Setting("GANTRY_TEST_LOCK_ERRNO");
    if (error == nullptr || !LockCommand(command)) return 0;
    const char* file = Setting("GANTRY_TEST_LOCK_FILE");
    return BaseName(PathOf(fd).c_str()) == (file != nullptr ? file : "MOONPLAN.LCK") ? atoi(error) : 0;
}

// fcntl's third argument is an int or a pointer; passed on as a pointer-sized word either way.
int PassFcntl(const char* name, int fd, int command, void* argument) {
    if (int error = LockError(fd, command)) {
        errno = error;
        return -1;
    }
    return Next<int (*)(int, int, ...)>(name)(fd, command, argument);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    Opening opening = Redirect(path, flags);
    return Opened(Next<int (*)(const char*, int, ...)>("open")(opening.Path, flags, mode), opening);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    Opening opening = Redirect(path, flags);
    return Opened(Next<int (*)(const char*, int, ...)>("open64")(opening.Path, flags, mode), opening);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    Opening opening = Redirect(path, flags);
    return Opened(Next<int (*)(int, const char*, int, ...)>("openat")(directory, opening.Path, flags, mode),
                  opening);
}

ssize_t read(int fd, void* buffer, size_t count) {
    if (fd >= 0 && fd < MaxFd && cutShort[fd]) {
        if (static_cast<long>(count) > readBudget[fd]) count = static_cast<size_t>(readBudget[fd]);
        ssize_t n = Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
        if (n > 0) readBudget[fd] -= n;
        return n;
    }
    return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

int close(int fd) {
    if (fd >= 0 && fd < MaxFd) cutShort[fd] = false;
    return Next<int (*)(int)>("close")(fd);
}

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return PassFcntl("fcntl", fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return PassFcntl("fcntl64", fd, command, argument);
}
}
