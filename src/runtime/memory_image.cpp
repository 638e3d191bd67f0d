/*
 * Loads, saves and reads the runtime's 64 KiB byte image. Loading and saving are linked: a load
 * that fails on an existing file remembers its path, and a later save to the same path throws
 * instead of writing. Each new load forgets the remembered path before it tries again.
 */
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/read_file.h"
#include "runtime/runtime.h"

namespace tav {
namespace {

[[noreturn]] void FailToRead(const std::string& path, int error) {
    throw FileError(TextId::FileUnreadable, path, error);
}

}  // namespace

void Runtime::LoadRamImage(const std::string& path) {
    // Zeroing first means that a missing file gives an all-zero image and a short file leaves
    // zeros after its last byte.
    state.ramImage.fill(0);
    unreadableImage_.clear();
    // A file that is there but cannot be read keeps the user's bytes: the end
    // must not replace it with the zeros loaded instead.
    auto fail = [&](int error) {
        unreadableImage_ = path;
        unreadableError_ = error;
        FailToRead(path, error);
    };
    int error = 0;
    Descriptor file(OpenPlainFile(path, error));
    if (file.get() < 0) {
        if (error == ENOENT) return;
        fail(error);
    }
    size_t filled = 0;
    // A read may deliver fewer bytes than asked for, so the loop continues behind those received.
    // Bytes beyond the image size are never read.
    while (filled < state.ramImage.size()) {
        const ssize_t got = ::read(file.get(), state.ramImage.data() + filled, state.ramImage.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            // errno is copied before any other call can change it.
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
        throw Error(FileFailureLines(TextId::MemoryImageKept, {{path, ReportPiece::Kind::Path}}, unreadableError_));
    }
    ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(state.ramImage.data()),
                                                 state.ramImage.size()));
}

uint8_t Runtime::Peek(double address) const {
    // NaN needs its own test because truncation turns it into 0, which would read the byte at
    // address 0.
    if (std::isnan(address)) return 0;
    const int64_t a = TruncateToInteger(address);
    if (a < 0 || a >= static_cast<int64_t>(state.ramImage.size())) return 0;
    return state.ramImage[static_cast<size_t>(a)];
}

}  // namespace tav
