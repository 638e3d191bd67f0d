#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <filesystem>

#include "platform/error.h"

namespace tav {
namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
    throw FileError(TextId::FileUnwritable, path, error);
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

// The stem of the temporary files of the file `name`; each is the stem, the
// writing process's id, "-" and a counter.
std::string TemporaryStem(const std::string& name) { return "." + name + ".tmp"; }

bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The process id in a temporary name of this stem, or 0 for any other name.
pid_t WriterOf(std::string_view name, std::string_view stem) {
    if (name.substr(0, stem.size()) != stem) return 0;
    name.remove_prefix(stem.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash)) || !AllDigits(name.substr(dash + 1))) {
        return 0;
    }
    const long long pid = std::stoll(std::string(name.substr(0, dash)));
    return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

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
    const std::string stem = TemporaryStem(target.filename().string()) + std::to_string(::getpid()) + "-";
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

int RemoveStaleTemporaries(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path target(path);
    if (fs::is_symlink(target, ignored)) {
        fs::path resolved = fs::weakly_canonical(target, ignored);
        if (!ignored) target = resolved;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = TemporaryStem(target.filename().string());
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const pid_t writer = WriterOf(name, stem);
        if (writer == 0 || writer == ::getpid()) continue;
        // A live process with that id may be another copy of the program, saving now.
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

}  // namespace tav
