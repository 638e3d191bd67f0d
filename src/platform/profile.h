#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// Memory for a text that may be huge: a large block asks the kernel for huge
// pages, so a 100 MB settings file costs some fifty page faults, not 25,000.
void* AllocateTextBuffer(std::size_t bytes);
void FreeTextBuffer(void* buffer, std::size_t bytes);

template <typename T>
struct TextBufferAllocator {
    using value_type = T;
    TextBufferAllocator() = default;
    template <typename U>
    TextBufferAllocator(const TextBufferAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateTextBuffer(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeTextBuffer(p, n * sizeof(T)); }
    friend bool operator==(const TextBufferAllocator&, const TextBufferAllocator&) { return true; }
};

using ProfileBytes = std::basic_string<char, std::char_traits<char>, TextBufferAllocator<char>>;

// How a settings file is stored. Without a byte-order mark it is code page
// 1250, the system's own text; with one it is Unicode, as some editors save
// INI files, and is written back in the same form.
enum class ProfileEncoding { Cp1250, Utf8, Utf16LE, Utf16BE };

// A whole INI text, kept as its bytes, so that a write touches only its own
// key and every other byte stays as it was. Section and key names match
// without regard to ASCII case; the first of two sections or keys of the same
// name is the one read and written. A line that cannot be read (one holding a
// NUL byte) is neither a section nor a key: it is passed over, and the lines
// around it count as if it were not there.
//
// Values come and go in code page 1250 whatever the text's own form: a
// Unicode file is held as UTF-8 and its values converted at Find and Set.
//
// A lookup walks the text once; the values found are remembered, and Prefetch
// finds several keys in one walk, so a huge file (100 MB, millions of lines)
// costs one pass however many keys are read.
class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::string_view bytes) : ProfileText(Adopt(ProfileBytes(bytes))) {}
    // Takes the bytes over without copying them; utf8: they are UTF-8.
    static ProfileText Adopt(ProfileBytes bytes, bool utf8 = false);

    // The value with the blanks around it removed, if the key is present.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Looks the keys up in one pass; their later Finds need no pass.
    void Prefetch(const std::vector<std::pair<std::string, std::string>>& keys) const;

    // Replaces the first such key's value, or adds the key after the last key
    // of its section, or adds the section at the end. New lines take the
    // text's line ending (CRLF when it has none yet). Throws tav::Error when
    // a name or value cannot be stored on one line.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // The text in its working form (UTF-8 for a Unicode file, without a mark).
    std::string_view Bytes() const { return bytes_; }

private:
    ProfileBytes bytes_;
    bool utf8_ = false;
    std::string newLine_ = "\r\n";
    // Values already looked up, by lower-case section and key.
    mutable std::map<std::pair<std::string, std::string>, std::optional<std::string>> known_;
};

// A whole decimal number with an optional sign, blanks around it allowed;
// anything else (empty, "12abc", out of range) is not an integer.
std::optional<int> ParseProfileInt(std::string_view text);

// A settings file as read from disk: its text, the form it is stored in, and
// whether it can be written back in that form without losing a byte (a
// Unicode file that is not valid Unicode cannot).
struct LoadedProfile {
    ProfileText text;
    ProfileEncoding encoding = ProfileEncoding::Cp1250;
    bool writable = true;
};

// A settings file on disk. Writes replace the file atomically
// (ReplaceFileAtomically), so a crash or a full disk leaves either the old or
// the new file. Failures throw tav::Error naming the file and the reason.
class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& Path() const { return path_; }

    // None when there is no file; throws when it is there but cannot be read.
    std::optional<LoadedProfile> LoadIfPresent() const;
    // Writes the text in the given form (with its byte-order mark).
    void Save(const ProfileText& text, ProfileEncoding encoding = ProfileEncoding::Cp1250) const;

private:
    std::string path_;
};

}  // namespace tav
