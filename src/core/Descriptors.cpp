/*
 * Goes through the process's own descriptor list on Linux and adds the close-on-exec flag where it
 * is not set yet; elsewhere it does nothing.
 */
#include "core/Descriptors.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#endif

namespace Descriptors {

void MarkAllCloseOnExec() {
#ifdef Q_OS_LINUX
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are no numbers, and the listing's own descriptor, which
        // closedir ends.
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own)
            continue;
        const int flags = fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(folder);
#endif
}

} // namespace Descriptors
