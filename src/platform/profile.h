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

// A whole INI text, kept as its bytes, so that a write touches only its own
// key and every other byte stays as it was. Section and key names match
// without regard to ASCII case; the first of two sections or keys of the same
// name is the one read and written.
//
// A lookup walks the text once; the values found are remembered, and Prefetch
// finds several keys in one walk, so a huge file (100 MB, millions of lines)
// costs one pass however many keys are read.
class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::string_view bytes) : ProfileText(Adopt(ProfileBytes(bytes))) {}
    // Takes the bytes over without copying them.
    static ProfileText Adopt(ProfileBytes bytes);

    // The value with the blanks around it removed, if the key is present.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    // Looks the keys up in one pass; their later Finds need no pass.
    void Prefetch(const std::vector<std::pair<std::string, std::string>>& keys) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& def) const;
    // A missing key or a value that is not a whole decimal int gives def.
    int ReadInt(std::string_view section, std::string_view key, int def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Replaces the first such key's value, or adds the key after the last key
    // of its section, or adds the section at the end. New lines take the
    // text's line ending (CRLF when it has none yet). Throws tav::Error when
    // a name or value cannot be stored on one line.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, int value);
    void SetBool(std::string_view section, std::string_view key, bool value);

    std::string_view Bytes() const { return bytes_; }

private:
    ProfileBytes bytes_;
    std::string newLine_ = "\r\n";
    // Values already looked up, by lower-case section and key.
    mutable std::map<std::pair<std::string, std::string>, std::optional<std::string>> known_;
};

// A whole decimal number with an optional sign, blanks around it allowed;
// anything else (empty, "12abc", out of range) is not an integer.
std::optional<int> ParseProfileInt(std::string_view text);

// A settings file on disk. A missing file reads as empty; writes replace the
// file atomically (ReplaceFileAtomically), so a crash or a full disk leaves
// either the old or the new file. Failures throw tav::Error naming the file
// and the reason. The Read and Write calls each read the whole file anew.
class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& Path() const { return path_; }
    bool Exists() const;

    ProfileText Load() const;
    // None when there is no file; throws when it is there but cannot be read.
    std::optional<ProfileText> LoadIfPresent() const;
    void Save(const ProfileText& text) const;

    int ReadInt(std::string_view section, std::string_view key, int def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           const std::string& def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) const;
    void WriteInt(std::string_view section, std::string_view key, int value) const;
    void WriteBool(std::string_view section, std::string_view key, bool value) const;

private:
    std::string path_;
};

}  // namespace tav
