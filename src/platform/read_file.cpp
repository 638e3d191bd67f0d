#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"

namespace tav {

int OpenPlainFile(const std::string& path, int& error, std::uint64_t* size) {
    error = 0;
    struct stat info {};
    // A device is not even opened: opening some has effects of its own.
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = kNotAPlainFile;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISREG(info.st_mode) ? errno : kNotAPlainFile;
        ::close(fd);
        return -1;
    }
    // Reads of a plain file never wait anyway; the flag goes so nothing else sees it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

}  // namespace tav
