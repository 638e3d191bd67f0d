#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.h"
#include "runtime/runtime.h"

namespace tav {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error) {
    throw Error(std::string(what) + " " + path + ": " + std::strerror(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Returns close's own error, which on some file systems is the first report of a failed write.
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void Runtime::LoadRamImage(const std::string& path) {
    state.ramImage.fill(0);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return;
        Fail("Cannot read the file", path, errno);
    }
    size_t filled = 0;
    while (filled < state.ramImage.size()) {
        const ssize_t got = ::read(file.get(), state.ramImage.data() + filled, state.ramImage.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot read the file", path, errno);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
}

void Runtime::SaveRamImage(const std::string& path) const {
    // The image goes to a temporary file beside the target and replaces it only
    // when complete, so a crash or a full disk never leaves a truncated image.
    const std::string temporary = path + ".tmp";
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.get() < 0) Fail("Cannot write the file", path, errno);

    auto failAndRemove = [&](int error) {
        file.Close();
        ::unlink(temporary.c_str());
        Fail("Cannot write the file", path, error);
    };
    size_t written = 0;
    while (written < state.ramImage.size()) {
        const ssize_t put = ::write(file.get(), state.ramImage.data() + written, state.ramImage.size() - written);
        if (put < 0) {
            if (errno == EINTR) continue;
            failAndRemove(errno);
        }
        written += static_cast<size_t>(put);
    }
    if (::fsync(file.get()) != 0) failAndRemove(errno);
    if (const int error = file.Close(); error != 0) {
        ::unlink(temporary.c_str());
        Fail("Cannot write the file", path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail("Cannot write the file", path, error);
    }
    // Makes the rename itself durable; a folder that cannot be synced still holds the new file.
    FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
}

uint8_t Runtime::Peek(double address) const {
    if (std::isnan(address)) return 0;
    const int64_t a = TruncateToInteger(address);
    if (a < 0 || a >= static_cast<int64_t>(state.ramImage.size())) return 0;
    return state.ramImage[static_cast<size_t>(a)];
}

}  // namespace tav
