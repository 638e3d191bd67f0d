#include "platform/profile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <algorithm>

#include "platform/atomic_file.h"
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

[[noreturn]] void Fail(const char* verb, const std::string& path, int error) {
    throw Error(std::string("Cannot ") + verb + " the file \"" + path + "\": " + std::strerror(error));
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return out;
}

// One line of a text: [begin, end) without its ending, next is where the
// following line starts; hasEnding says whether the line ended in "\n".
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    bool hasEnding = false;
};

// Calls visit(line, text) for each line in order until it returns false.
template <typename Visit>
void ForEachLine(const ProfileBytes& bytes, Visit&& visit) {
    const char* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    while (pos < size) {
        const void* found = std::memchr(data + pos, '\n', size - pos);
        LineSpan line;
        line.begin = pos;
        if (found == nullptr) {
            line.end = line.next = size;
        } else {
            const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            line.end = newline;
            line.next = newline + 1;
            line.hasEnding = true;
            if (line.end > line.begin && data[line.end - 1] == '\r') --line.end;
        }
        if (!visit(line, std::string_view(data + line.begin, line.end - line.begin))) return;
        pos = line.next;
    }
}

// The first non-blank character of a line, or 0 for a blank line.
char FirstVisible(std::string_view line) {
    for (char c : line) {
        if (kBlanks.find(c) == std::string_view::npos) return c;
    }
    return 0;
}

}  // namespace

void* AllocateTextBuffer(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) return ::operator new(bytes);
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* buffer = std::aligned_alloc(kHugePage, rounded);
    if (buffer == nullptr) throw std::bad_alloc();
    (void)::madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

void FreeTextBuffer(void* buffer, std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) {
        ::operator delete(buffer);
    } else {
        std::free(buffer);
    }
}

ProfileText ProfileText::Adopt(ProfileBytes bytes) {
    ProfileText text;
    text.bytes_ = std::move(bytes);
    const auto newline = text.bytes_.find('\n');
    if (newline != std::string::npos) {
        text.newLine_ = newline > 0 && text.bytes_[newline - 1] == '\r' ? "\r\n" : "\n";
    }
    return text;
}

void ProfileText::Prefetch(const std::vector<std::pair<std::string, std::string>>& keys) const {
    struct Wanted {
        std::string section;
        std::string key;
        std::optional<std::string> value;
        bool done = false;
    };
    std::vector<Wanted> wanted;
    std::vector<std::string> sections;  // distinct, lower case
    for (const auto& [section, key] : keys) {
        std::string lowerSection = Lower(section), lowerKey = Lower(key);
        if (known_.count({lowerSection, lowerKey})) continue;
        wanted.push_back({lowerSection, lowerKey, std::nullopt, false});
        if (std::find(sections.begin(), sections.end(), lowerSection) == sections.end()) {
            sections.push_back(lowerSection);
        }
    }
    if (wanted.empty()) return;
    // A line whose first letter starts no wanted key is passed over unparsed.
    std::string firstLetters;
    for (const Wanted& w : wanted) {
        if (!w.key.empty()) firstLetters += w.key.front();
    }

    // Only the first section of a name counts: 0 not seen yet, 1 inside it, 2 past it.
    std::vector<int> phase(sections.size(), 0);
    std::size_t sectionsLeft = sections.size();
    long current = -1;
    ForEachLine(bytes_, [&](const LineSpan&, std::string_view text) {
        const char first = FirstVisible(text);
        if (first == '[') {
            if (current >= 0) {
                phase[static_cast<std::size_t>(current)] = 2;
                current = -1;
                if (--sectionsLeft == 0) return false;
            }
            const std::string_view name = *HeaderName(text);
            for (std::size_t i = 0; i < sections.size(); ++i) {
                if (phase[i] == 0 && SameName(name, sections[i])) {
                    phase[i] = 1;
                    current = static_cast<long>(i);
                    break;
                }
            }
            return true;
        }
        if (current < 0 || first == 0) return true;
        const char lower = first >= 'A' && first <= 'Z' ? static_cast<char>(first + ('a' - 'A')) : first;
        if (firstLetters.find(lower) == std::string::npos) return true;
        auto name = KeyName(text);
        if (!name) return true;
        for (Wanted& w : wanted) {
            if (!w.done && w.section == sections[static_cast<std::size_t>(current)] && SameName(*name, w.key)) {
                std::string_view value = text;
                value.remove_prefix(value.find('=') + 1);
                w.value = std::string(Trim(value));
                w.done = true;
            }
        }
        return true;
    });
    for (Wanted& w : wanted) known_[{w.section, w.key}] = std::move(w.value);
}

std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const {
    const std::pair<std::string, std::string> name{Lower(section), Lower(key)};
    auto it = known_.find(name);
    if (it == known_.end()) {
        Prefetch({name});
        it = known_.find(name);
    }
    return it->second;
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

    bool seen = false;      // the section's first header has been passed
    bool replaced = false;
    LineSpan last;          // the file's last line
    LineSpan lastKey;       // the section's header or its last key line
    ForEachLine(bytes_, [&](const LineSpan& line, std::string_view text) {
        last = line;
        if (FirstVisible(text) == '[') {
            if (seen) return false;
            if (SameName(*HeaderName(text), section)) {
                seen = true;
                lastKey = line;
            }
            return true;
        }
        if (!seen) return true;
        auto name = KeyName(text);
        if (!name) return true;
        if (SameName(*name, key)) {
            // Keep the key's spelling and the spacing around "=" as they are.
            std::size_t valueStart = line.begin + text.find('=') + 1;
            while (valueStart < line.end && (bytes_[valueStart] == ' ' || bytes_[valueStart] == '\t')) ++valueStart;
            bytes_.replace(valueStart, line.end - valueStart, value);
            replaced = true;
            return false;
        }
        lastKey = line;
        return true;
    });

    if (!replaced && !seen) {
        std::string tail;
        if (!bytes_.empty()) {
            if (!last.hasEnding) tail += newLine_;
            if (FirstVisible(std::string_view(bytes_).substr(last.begin, last.end - last.begin)) != 0) tail += newLine_;
        }
        tail += "[" + std::string(section) + "]" + newLine_ + entry + newLine_;
        bytes_ += tail;
    } else if (!replaced) {
        std::string insert;
        if (!lastKey.hasEnding) insert += newLine_;
        insert += entry + newLine_;
        bytes_.insert(lastKey.next, insert);
    }
    known_[{Lower(section), Lower(key)}] = std::string(Trim(value));
}

void ProfileText::SetInt(std::string_view section, std::string_view key, int value) {
    Set(section, key, std::to_string(value));
}

void ProfileText::SetBool(std::string_view section, std::string_view key, bool value) {
    Set(section, key, value ? "1" : "0");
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

std::optional<ProfileText> ProfileFile::LoadIfPresent() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        Fail("read", path_, errno);
    }
    Descriptor file(fd);
    // One allocation of the file's size, read into directly: a 100 MB file
    // costs one pass of the kernel's copy, not a chain of reallocations.
    ProfileBytes bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    }
    std::size_t filled = 0;
    char more[65536];
    for (;;) {
        // Into the sized buffer first; whatever the file grew by since, after it.
        const bool inBuffer = filled < bytes.size();
        const ssize_t got = inBuffer ? ::read(fd, bytes.data() + filled, bytes.size() - filled)
                                     : ::read(fd, more, sizeof more);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("read", path_, errno);
        }
        if (got == 0) break;
        if (inBuffer) {
            filled += static_cast<std::size_t>(got);
        } else {
            bytes.append(more, static_cast<std::size_t>(got));
            filled = bytes.size();
        }
    }
    bytes.resize(filled);
    return ProfileText::Adopt(std::move(bytes));
}

ProfileText ProfileFile::Load() const {
    return LoadIfPresent().value_or(ProfileText());
}

void ProfileFile::Save(const ProfileText& text) const {
    ReplaceFileAtomically(path_, text.Bytes());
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
