#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "platform/error.h"

namespace tav {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i];
        unsigned char y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The section a header line opens, if the line is one.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    return Trim(line.substr(0, line.find(']')));
}

// The name of the key a line holds, if it holds one.
std::optional<std::string_view> KeyName(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' ||
        trimmed.front() == '[') {
        return std::nullopt;
    }
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view name = Trim(trimmed.substr(0, equals));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

void CheckStorable(std::string_view section, std::string_view key, std::string_view value) {
    const bool sectionOk = !section.empty() && Trim(section) == section && !HasLineBreak(section) &&
                           section.find(']') == std::string_view::npos;
    const bool keyOk = !key.empty() && Trim(key) == key && !HasLineBreak(key) &&
                       key.find('=') == std::string_view::npos && key.front() != '[' &&
                       key.front() != ';' && key.front() != '#';
    if (!sectionOk || !keyOk || HasLineBreak(value)) {
        throw Error("Cannot store key \"" + std::string(key) + "\" of section \"" +
                    std::string(section) + "\" on one line of a settings file.");
    }
}

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void Fail(const char* verb, const std::string& path, int error) {
    throw Error(std::string("Cannot ") + verb + " the file \"" + path + "\": " + Reason(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closing reports the last deferred write error on some file systems.
    int Close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

ProfileText::ProfileText(std::string_view bytes) {
    bool endingSeen = false;
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        if (newline == std::string_view::npos) {
            lines_.push_back({std::string(bytes), {}});
            break;
        }
        std::string_view text = bytes.substr(0, newline);
        std::string ending = "\n";
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            ending = "\r\n";
        }
        if (!endingSeen) {
            newLine_ = ending;
            endingSeen = true;
        }
        lines_.push_back({std::string(text), std::move(ending)});
        bytes.remove_prefix(newline + 1);
    }
}

std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const Line& line : lines_) {
        if (auto header = HeaderName(line.text)) {
            // Only the first section of the name counts, as for writing.
            if (inSection) {
                return std::nullopt;
            }
            inSection = SameName(*header, section);
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (auto name = KeyName(line.text); name && SameName(*name, key)) {
            std::string_view value = line.text;
            value.remove_prefix(value.find('=') + 1);
            return std::string(Trim(value));
        }
    }
    return std::nullopt;
}

std::string ProfileText::ReadString(std::string_view section, std::string_view key,
                                    const std::string& def) const {
    return Find(section, key).value_or(def);
}

int ProfileText::ReadInt(std::string_view section, std::string_view key, int def) const {
    if (auto value = Find(section, key)) {
        return ParseProfileInt(*value).value_or(def);
    }
    return def;
}

bool ProfileText::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInt(section, key, def ? 1 : 0) != 0;
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    CheckStorable(section, key, value);
    const std::string entry = std::string(key) + "=" + std::string(value);

    std::size_t header = lines_.size();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (auto name = HeaderName(lines_[i].text); name && SameName(*name, section)) {
            header = i;
            break;
        }
    }

    if (header == lines_.size()) {
        if (!lines_.empty()) {
            if (lines_.back().ending.empty()) {
                lines_.back().ending = newLine_;
            }
            if (!Trim(lines_.back().text).empty()) {
                lines_.push_back({{}, newLine_});
            }
        }
        lines_.push_back({"[" + std::string(section) + "]", newLine_});
        lines_.push_back({entry, newLine_});
        return;
    }

    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < lines_.size() && !HeaderName(lines_[i].text); ++i) {
        auto name = KeyName(lines_[i].text);
        if (!name) {
            continue;
        }
        if (SameName(*name, key)) {
            // Keep the key's spelling and the spacing around "=" as they are.
            std::string& text = lines_[i].text;
            std::size_t valueStart = text.find('=') + 1;
            while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) {
                ++valueStart;
            }
            text.replace(valueStart, std::string::npos, value);
            return;
        }
        lastKey = i;
    }

    if (lines_[lastKey].ending.empty()) {
        lines_[lastKey].ending = newLine_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), Line{entry, newLine_});
}

void ProfileText::SetInt(std::string_view section, std::string_view key, int value) {
    Set(section, key, std::to_string(value));
}

void ProfileText::SetBool(std::string_view section, std::string_view key, bool value) {
    Set(section, key, value ? "1" : "0");
}

std::string ProfileText::Bytes() const {
    std::string bytes;
    for (const Line& line : lines_) {
        bytes += line.text;
        bytes += line.ending;
    }
    return bytes;
}

std::optional<int> ParseProfileInt(std::string_view text) {
    text = Trim(text);
    if (text.size() > 1 && text.front() == '+' && text[1] >= '0' && text[1] <= '9') {
        text.remove_prefix(1);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

bool ProfileFile::Exists() const {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

ProfileText ProfileFile::Load() const {
    Descriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        Fail("read", path_, errno);
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail("read", path_, errno);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return ProfileText(bytes);
}

void ProfileFile::Save(const ProfileText& text) const {
    namespace fs = std::filesystem;
    fs::path target(path_);
    std::error_code ignored;
    // Replacing a link would cut it off from the file it points to.
    if (fs::is_symlink(target, ignored)) {
        fs::path resolved = fs::weakly_canonical(target, ignored);
        if (!ignored) {
            target = resolved;
        }
    }
    struct stat previous {};
    const bool hadFile = ::stat(target.c_str(), &previous) == 0;

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string stem = "." + target.filename().string() + ".tmp" + std::to_string(::getpid());
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / (stem + "-" + std::to_string(attempt));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99)) {
            Fail("write", path_, errno);
        }
    }
    Descriptor file(fd);
    if (hadFile) {
        // Best effort: the new file keeps the old one's permissions and owner.
        (void)::fchmod(fd, previous.st_mode & 07777);
        (void)::fchown(fd, previous.st_uid, previous.st_gid);
    }

    const std::string bytes = text.Bytes();
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0 || file.Close() != 0 ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        Fail("write", path_, error);
    }

    // The rename itself reaches the disk only with the folder.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        (void)::fsync(directory.get());
    }
}

int ProfileFile::ReadInt(std::string_view section, std::string_view key, int def) const {
    return Load().ReadInt(section, key, def);
}

bool ProfileFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return Load().ReadBool(section, key, def);
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    const std::string& def) const {
    return Load().ReadString(section, key, def);
}

void ProfileFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) const {
    ProfileText text = Load();
    text.Set(section, key, value);
    Save(text);
}

void ProfileFile::WriteInt(std::string_view section, std::string_view key, int value) const {
    WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
    WriteString(section, key, value ? "1" : "0");
}

}  // namespace tav
