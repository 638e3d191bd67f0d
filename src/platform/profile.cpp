/*
 * Loads an INI text, looks keys up in it, edits it in place and writes it out again. LoadIfPresent
 * picks the encoding from the byte-order mark and hands the bytes to ProfileText::Adopt, turning
 * UTF-16 into UTF-8 first; Save reverses that for the encoding it is given. Prefetch and Set both
 * walk the text with ForEachLine and recognise lines with the same helpers, so they agree on which
 * line holds a key. Find answers from known_, which Prefetch fills and Set must keep in step with
 * the bytes.
 */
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
#include "platform/cp1250.h"
#include "platform/utf8.h"
#include "platform/error.h"
#include "platform/read_file.h"

namespace tav {
namespace {

// "\n" is missing because ForEachLine has already split there; a stray "\r" inside a line counts
// as blank.
constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Folds only A to Z, so bytes above 0x7F must match exactly. Lower folds the same letters, and the
// two must stay alike: lines are matched here, but known_ is keyed by Lower.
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
    // Without a "]" find gives npos and the rest of the line is the name, so "[Main" and "[ Main ]
    // x" both open "Main".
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

// Refuses names that would not read back as themselves: blanks at the ends would be trimmed away,
// a "]" would cut the section short, a "=" the key, and a leading ";", "#" or "[" would make the
// line something other than a key. Blanks around a value are allowed, though Find returns it
// without them.
void CheckStorable(std::string_view section, std::string_view key, std::string_view value) {
    const bool sectionOk = !section.empty() && Trim(section) == section && !HasLineBreak(section) &&
                           section.find(']') == std::string_view::npos;
    const bool keyOk = !key.empty() && Trim(key) == key && !HasLineBreak(key) &&
                       key.find('=') == std::string_view::npos && key.front() != '[' &&
                       key.front() != ';' && key.front() != '#';
    if (!sectionOk || !keyOk || HasLineBreak(value)) {
        throw Error(TextId::SettingNotOnOneLine, {{std::string(key), ReportPiece::Kind::Quote},
                                                  {std::string(section), ReportPiece::Kind::Quote}});
    }
}

[[noreturn]] void FailToRead(const std::string& path, int error) {
    throw FileError(TextId::FileUnreadable, path, error);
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
    // The pointer and size are taken once, so a visitor that changes the bytes must return false
    // straight away, as Set does after replacing a value. An empty text gives no visit, and a
    // final "\n" does not produce an extra empty line.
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
            // Only the visible end moves back, not next: "a=1\r\n" at offset 0 has end 3 and next
            // 5, so an edit up to end keeps the line ending.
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

// A line that cannot be read: it holds a NUL byte (a file damaged, or one in
// a form this reader does not know). It is neither a section nor a key.
bool Unreadable(std::string_view line) {
    return line.find('\0') != std::string_view::npos;
}

// UTF-16 (after its mark) as UTF-8; lossless is cleared where the bytes are
// no valid UTF-16 (an odd byte at the end, a lone surrogate), which then
// reads as U+FFFD.
ProfileBytes Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool& lossless) {
    ProfileBytes out;
    // Only a first guess: 100 bytes are 50 units and reserve 75 bytes. Text needing three bytes a
    // unit makes the string grow.
    out.reserve(bytes.size() / 2 * 3 / 2);
    const std::size_t units = bytes.size() / 2;
    if (bytes.size() % 2 != 0) lossless = false;
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            // Each half of a surrogate pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. The extra ++i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
            lossless = false;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// UTF-8 text (valid: it came from Utf16ToUtf8 and UTF-8 edits) as UTF-16.
std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    // Two bytes out for each byte in is the upper limit, reached by ASCII, so the string does not
    // grow again.
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t n = 1;
        // The lead byte gives the length and the top bits; each following byte adds six. C3 A9
        // starts as 3 with n = 2 and becomes (3 << 6) | 0x29 = 0xE9.
        if (b >= 0xF0) { c = b & 0x07; n = 4; }
        else if (b >= 0xE0) { c = b & 0x0F; n = 3; }
        else if (b >= 0xC0) { c = b & 0x1F; n = 2; }
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += n;
        if (c >= 0x10000) {
            c -= 0x10000;
            // The reverse of the pairing in Utf16ToUtf8: 0x1F600 less 0x10000 is 0xF600, which
            // splits into D800 + 0x3D and DC00 + 0x200.
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";

}  // namespace

void* AllocateTextBuffer(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) return ::operator new(bytes);
    // aligned_alloc is given a multiple of the alignment, so 5 MiB becomes 6 MiB. Blocks under 4
    // MiB have already gone to operator new.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* buffer = std::aligned_alloc(kHugePage, rounded);
    if (buffer == nullptr) throw std::bad_alloc();
    (void)::madvise(buffer, rounded, MADV_HUGEPAGE);
    return buffer;
}

// The byte count decides which allocator the block came from, so it must be the count passed to
// AllocateTextBuffer, not the rounded one. The threshold here and there must change together, or a
// block would be released by the wrong function.
void FreeTextBuffer(void* buffer, std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) {
        ::operator delete(buffer);
    } else {
        std::free(buffer);
    }
}

ProfileText ProfileText::Adopt(ProfileBytes bytes, bool utf8) {
    ProfileText text;
    text.bytes_ = std::move(bytes);
    text.utf8_ = utf8;
    // The first line break settles the style for lines added later, even if the file mixes both;
    // with no break the default of newLine_ stays.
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
        // A key remembered as absent is in known_ too and is not searched for again.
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
        if (Unreadable(text)) return true;
        const char first = FirstVisible(text);
        if (first == '[') {
            // The next header closes the current section whatever its name. Phase 2 then keeps a
            // second section of the same name from being entered, and once every wanted section is
            // closed the rest of the text is not walked.
            if (current >= 0) {
                phase[static_cast<std::size_t>(current)] = 2;
                current = -1;
                if (--sectionsLeft == 0) return false;
            }
            // HeaderName has a value here, because the line's first visible character is "[".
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
            // The done flag keeps the first of two equal keys in the text. There is no break after
            // a match, so a key requested twice is filled in both places.
            if (!w.done && w.section == sections[static_cast<std::size_t>(current)] && SameName(*name, w.key)) {
                std::string_view value = text;
                // Cuts at the first "=", as KeyName does, so "path=a=b" has the value "a=b".
                value.remove_prefix(value.find('=') + 1);
                w.value = utf8_ ? Utf8ToCp1250(Trim(value)) : std::string(Trim(value));
                w.done = true;
            }
        }
        return true;
    });
    // Keys that were not found are stored as well, with no value. Find relies on this: after its
    // Prefetch the entry must exist, or it would dereference end().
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

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view cp1250Value) {
    // Checked before anything is touched, so a refused name or value leaves the text and known_ as
    // they were.
    CheckStorable(section, key, cp1250Value);
    const std::string converted = utf8_ ? Cp1250ToUtf8(cp1250Value) : std::string();
    // A view into converted for a Unicode text, so converted has to live as long as value does.
    const std::string_view value = utf8_ ? std::string_view(converted) : cp1250Value;
    const std::string entry = std::string(key) + "=" + std::string(value);

    bool seen = false;      // the section's first header has been passed
    bool replaced = false;
    LineSpan last;          // the file's last line
    LineSpan lastKey;       // the section's header or its last key line
    ForEachLine(bytes_, [&](const LineSpan& line, std::string_view text) {
        // Recorded before the tests below, so that an unreadable last line still counts as the end
        // of the text when a section is appended.
        last = line;
        if (Unreadable(text)) return true;
        if (FirstVisible(text) == '[') {
            // A second header ends the section, so a new key goes into the first section of that
            // name.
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
            // Replaces up to the line's end but not its ending: "Volume = 5\r\n" set to 70 becomes
            // "Volume = 70\r\n". Blanks after the old value go with it. text and the walk's
            // pointer may be stale from here on, hence the immediate return false.
            bytes_.replace(valueStart, line.end - valueStart, value);
            replaced = true;
            return false;
        }
        // Only headers and key lines move this mark, so a new key lands before the comments and
        // blank lines that close a section.
        lastKey = line;
        return true;
    });

    if (!replaced && !seen) {
        std::string tail;
        if (!bytes_.empty()) {
            // Finishes an unended last line, then adds a blank line unless the last one is blank.
            // "[a]\nx=1" given y=2 in section b becomes "[a]\nx=1\n\n[b]\ny=2\n".
            if (!last.hasEnding) tail += newLine_;
            if (FirstVisible(std::string_view(bytes_).substr(last.begin, last.end - last.begin)) != 0) tail += newLine_;
        }
        tail += "[" + std::string(section) + "]" + newLine_ + entry + newLine_;
        bytes_ += tail;
    } else if (!replaced) {
        std::string insert;
        // Only the text's last line can lack an ending; next is then the size of the text, and the
        // insertion starts with the missing line break.
        if (!lastKey.hasEnding) insert += newLine_;
        insert += entry + newLine_;
        bytes_.insert(lastKey.next, insert);
    }
    // Trimmed to match what a fresh lookup would read from the text. This also overwrites an
    // earlier "absent" entry.
    known_[{Lower(section), Lower(key)}] = std::string(Trim(cp1250Value));
}

std::optional<int> ParseProfileInt(std::string_view text) {
    text = Trim(text);
    // from_chars accepts "-" but not "+", so the plus is removed here, and only before a digit:
    // "+5" is 5, while "+-5" keeps its plus and is refused.
    if (text.size() > 1 && text.front() == '+' && text[1] >= '0' && text[1] <= '9') {
        text.remove_prefix(1);
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The parse must use up the whole text: "12abc" stops after 12 and is refused. Too large a
    // number comes back as an error code.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::optional<LoadedProfile> ProfileFile::LoadIfPresent() const {
    int error = 0;
    std::uint64_t size = 0;
    const int fd = OpenPlainFile(path_, error, &size);
    if (fd < 0) {
        if (error == ENOENT) return std::nullopt;
        FailToRead(path_, error);
    }
    Descriptor file(fd);
    // One allocation of the file's size, read into directly: a 100 MB file
    // costs one pass of the kernel's copy, not a chain of reallocations.
    ProfileBytes bytes;
    // The size is only a starting point, as the loop reads until read returns 0. A file reported
    // as empty is collected wholly through the append branch.
    if (size > 0) bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    char more[65536];
    for (;;) {
        // Into the sized buffer first; whatever the file grew by since, after it.
        const bool inBuffer = filled < bytes.size();
        const ssize_t got = inBuffer ? ::read(fd, bytes.data() + filled, bytes.size() - filled)
                                     : ::read(fd, more, sizeof more);
        if (got < 0) {
            if (errno == EINTR) continue;
            FailToRead(path_, errno);
        }
        if (got == 0) break;
        if (inBuffer) {
            filled += static_cast<std::size_t>(got);
        } else {
            bytes.append(more, static_cast<std::size_t>(got));
            // Keeps filled equal to the size, so later reads stay in the append branch.
            filled = bytes.size();
        }
    }
    // Drops the unfilled tail if the file turned out shorter than its reported size.
    bytes.resize(filled);

    LoadedProfile loaded;
    const std::string_view view(bytes.data(), bytes.size());
    if (view.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        loaded.encoding = ProfileEncoding::Utf8;
        // view still points into bytes, so it must not be used after this erase.
        bytes.erase(0, kUtf8Mark.size());
        loaded.text = ProfileText::Adopt(std::move(bytes), true);
    } else if (view.substr(0, 2) == kUtf16LEMark || view.substr(0, 2) == kUtf16BEMark) {
        const bool bigEndian = view.substr(0, 2) == kUtf16BEMark;
        loaded.encoding = bigEndian ? ProfileEncoding::Utf16BE : ProfileEncoding::Utf16LE;
        // The conversion clears loaded.writable when the UTF-16 is damaged. bytes must stay in
        // place until it is done, as view reads from it.
        loaded.text = ProfileText::Adopt(Utf16ToUtf8(view.substr(2), bigEndian, loaded.writable), true);
    } else {
        loaded.text = ProfileText::Adopt(std::move(bytes));
    }
    return loaded;
}

// The encoding should be the one LoadIfPresent reported: a Unicode text is held as UTF-8, and
// saving it as Cp1250 would write those bytes without a mark, to be read as code page 1250 next
// time. Save cannot see LoadedProfile::writable, so the caller has to check it first.
void ProfileFile::Save(const ProfileText& text, ProfileEncoding encoding) const {
    switch (encoding) {
        case ProfileEncoding::Cp1250:
            ReplaceFileAtomically(path_, text.Bytes());
            return;
        case ProfileEncoding::Utf8:
            ReplaceFileAtomically(path_, std::string(kUtf8Mark) + std::string(text.Bytes()));
            return;
        case ProfileEncoding::Utf16LE:
            ReplaceFileAtomically(path_, std::string(kUtf16LEMark) + Utf8ToUtf16(text.Bytes(), false));
            return;
        case ProfileEncoding::Utf16BE:
            ReplaceFileAtomically(path_, std::string(kUtf16BEMark) + Utf8ToUtf16(text.Bytes(), true));
            return;
    }
}

}  // namespace tav
