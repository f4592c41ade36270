#include "platform/door_reach.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/host/clock.h"
#include "platform/host/presenter.h"

bool SysopKeyboardPresent() {
    return PresenterKind() == ConsoleKind::Terminal || ClockInUse().Scripted();
}

std::string HostUserName() {
    const uid_t uid = geteuid();
    if (const passwd* user = getpwuid(uid); user != nullptr) return user->pw_name;
    return "uid " + std::to_string(uid);
}

bool HostMayWriteDirectory(const std::string& path) {
    // Search and write, as creating the temporary and renaming it over the wall need; checked
    // for the effective user, whose rights the saves will have.
    return faccessat(AT_FDCWD, path.empty() ? "." : path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}
