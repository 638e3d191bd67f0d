#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/error.h"

namespace tav {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw Error(TextId::FileUnwritable, {{path, ReportPiece::Kind::Path}, {std::strerror(error)}});
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int Descriptor::Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ignored;
    // Replacing a link would cut it off from the file it points to.
    if (fs::is_symlink(target, ignored)) {
        fs::path resolved = fs::weakly_canonical(target, ignored);
        if (!ignored) target = resolved;
    }
    struct stat previous {};
    const bool hadFile = ::stat(target.c_str(), &previous) == 0;

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = "." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "-";
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // A name left by a crashed process with a recycled id is simply skipped.
        temporary = folder / (stem + std::to_string(temporaryCounter++));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) Fail(path, errno);
    }
    Descriptor file(fd);
    if (hadFile) {
        // Best effort: the new file keeps the old one's permissions and owner.
        (void)::fchmod(fd, previous.st_mode & 07777);
        (void)::fchown(fd, previous.st_uid, previous.st_gid);
    }

    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0 || file.Close() != 0 ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail(path, error);
    }

    // The rename itself reaches the disk only with the folder.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) (void)::fsync(directory.get());
}

}  // namespace tav
