#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "runtime/runtime.h"

namespace tav {
namespace {

[[noreturn]] void FailToRead(const std::string& path, int error) {
    throw Error(TextId::FileUnreadable, {{path, ReportPiece::Kind::Path}, {std::strerror(error)}});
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

private:
    int fd_;
};

}  // namespace

void Runtime::LoadRamImage(const std::string& path) {
    state.ramImage.fill(0);
    unreadableImage_.clear();
    // A file that is there but cannot be read keeps the user's bytes: the end
    // must not replace it with the zeros loaded instead.
    auto fail = [&](int error) {
        unreadableImage_ = path;
        unreadableReason_ = std::strerror(error);
        FailToRead(path, error);
    };
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) return;
        fail(errno);
    }
    size_t filled = 0;
    while (filled < state.ramImage.size()) {
        const ssize_t got = ::read(file.get(), state.ramImage.data() + filled, state.ramImage.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            state.ramImage.fill(0);
            fail(error);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
}

void Runtime::SaveRamImage(const std::string& path) const {
    if (!unreadableImage_.empty() && unreadableImage_ == path) {
        throw Error(TextId::MemoryImageKept, {{path, ReportPiece::Kind::Path}, {unreadableReason_}});
    }
    ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(state.ramImage.data()),
                                                 state.ramImage.size()));
}

uint8_t Runtime::Peek(double address) const {
    if (std::isnan(address)) return 0;
    const int64_t a = TruncateToInteger(address);
    if (a < 0 || a >= static_cast<int64_t>(state.ramImage.size())) return 0;
    return state.ramImage[static_cast<size_t>(a)];
}

}  // namespace tav
