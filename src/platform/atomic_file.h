#pragma once
#include <string>
#include <string_view>

namespace tav {

// Replaces the file at path with bytes, all or nothing: the bytes go to a new
// file with a name no other writer uses (this process's id and a counter, created
// exclusively) in the same folder, are synced to disk and renamed over the
// target, and the folder is synced. A crash, a full disk or two processes
// saving at once leave either the old file or a whole new one, never a mix; a
// temporary file that a killed save left is removed by the next start
// (RemoveStaleTemporaries).
//
// A link is followed, so the file it names is replaced and the link stays. A
// file that existed keeps its permissions and, where allowed, its owner.
// Throws tav::Error: Cannot write the file "<path>": <reason>.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// Removes the temporary files that a save of the file at path left behind
// when its process was killed: only names of ReplaceFileAtomically's own
// pattern for this file, only plain files, and only when the process that
// wrote one is gone (a live process of that id, perhaps another copy of the
// program saving now, keeps it). Returns how many were removed.
int RemoveStaleTemporaries(const std::string& path);

// Owns an open file descriptor and closes it when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    // Closing reports the last deferred write error on some file systems.
    int Close();

private:
    int fd_;
};

}  // namespace tav
