#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// A whole INI text, held line by line with each line's own ending, so that
// a write touches only its own key and every other byte stays as it was.
// Section and key names match without regard to ASCII case; the first of
// two sections or keys of the same name is the one read and written.
class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::string_view bytes);

    // The value with the blanks around it removed, if the key is present.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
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

    std::string Bytes() const;

private:
    struct Line {
        std::string text;
        std::string ending;  // "\r\n", "\n", or empty on a last line without one
    };
    std::vector<Line> lines_;
    std::string newLine_ = "\r\n";
};

// A whole decimal number with an optional sign, blanks around it allowed;
// anything else (empty, "12abc", out of range) is not an integer.
std::optional<int> ParseProfileInt(std::string_view text);

// A settings file on disk. Every operation opens the file, works and closes
// it again. A missing file reads as empty; writes replace the file
// atomically (temporary file in the same folder, flushed to disk, renamed
// over), so a crash or a full disk leaves either the old or the new file.
// Failures throw tav::Error naming the file and the reason.
class ProfileFile {
public:
    explicit ProfileFile(std::string path);

    const std::string& Path() const { return path_; }
    bool Exists() const;

    ProfileText Load() const;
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
