/*
 * Checks reading and changing settings kept as sections of key=value lines. ProfileText holds the
 * bytes and does lookups and edits in memory, while ProfileFile moves them from and to disk; a
 * change reaches the file only through Save. Edits must leave every byte outside the affected line
 * alone, so that comments, spelling and line endings of a hand-edited file survive. The file tests
 * work in temporary folders and also cover links, permissions, failed writes and the wording of
 * errors.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/profile.h"
#include "temp_folder.h"

namespace {

using tav::ProfileFile;
using tav::ProfileText;
using tavtest::ReadBytes;
using tavtest::TempFolder;
using tavtest::WriteBytes;

// Replaces each newline with the given ending. A last line without a newline stays without one,
// which keeps that edge case in the converted text.
std::string WithEndings(std::string lfText, const std::string& ending) {
    std::string out;
    for (char c : lfText) {
        if (c == '\n') {
            out += ending;
        } else {
            out += c;
        }
    }
    return out;
}

// Sorted because directory_iterator gives no fixed order. Comparing the whole list also catches
// leftover files under names the test does not know.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A key's value as an int, or def when it is missing or no integer.
int IntOf(const ProfileText& text, const char* section, const char* key, int def) {
    const auto value = text.Find(section, key);
    return value ? tav::ParseProfileInt(*value).value_or(def) : def;
}

// A missing file gives an empty text here, so tests that care about the difference call
// LoadIfPresent themselves.
ProfileText Loaded(const std::string& path) {
    auto loaded = ProfileFile(path).LoadIfPresent();
    return loaded ? std::move(loaded->text) : ProfileText();
}

// Blanks around the number and one sign are allowed, and nothing else may follow the digits: 12abc
// gives no value rather than 12. The range is that of a 32-bit int, so 2147483647 passes and
// 2147483648 does not. The lowest value is spelled -2147483647 - 1 because 2147483648 alone does
// not fit an int.
TEST(ParseProfileInt, AcceptsOnlyWholeDecimalNumbers) {
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"12", 12},
        {"0", 0},
        {"-2500", -2500},
        {"+7", 7},
        {" \t42 ", 42},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"99999999999", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {"1 2", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tav::ParseProfileInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

// A hand-edited file: other letter case, blanks, comments, an unknown
// section, keys before any section, non-integer values, duplicate keys and
// a second section of the same name.
constexpr const char* kHandEdited =
    "; written by hand\n"
    "language=3000\n"
    "[ Environment ]\n"
    "  Language = 2000  \n"
    "\n"
    "[unknown]\n"
    "sndvolume=-1\n"
    "[SOUNDS]\n"
    "SndVolume=-2500\n"
    "tavelasounds=12abc\n"
    "dup=1\n"
    "DUP=2\n"
    ";braillekeys=1\n"
    "# speed=9\n"
    "empty=\n"
    "plus=+7\n"
    "big=99999999999\n"
    "path=C:\\x=y\n"
    "[sounds]\n"
    "late=4\n"
    "[keyboard]\n"
    "braillekeys\n"
    "=5\n"
    "[Voice]\n"
    "person = Anna  Novak \n"
    "pitch=abc";

// Most defaults differ from what a wrong reading would give, so an error shows. Key dup must give
// 1, from the first of two keys; late must give its default 6, because only the first [sounds]
// section is searched; big does not fit an int and gives 5. A line without an equals sign is no
// key, and "=5" has no name, so looking up an empty key finds nothing.
TEST(ProfileFileRead, ReadsAHandEditedFileWithEitherLineEnding) {
    const struct {
        const char* section;
        const char* key;
        int def;
        int expected;
    } ints[] = {
        {"environment", "language", 1000, 2000},
        {"ENVIRONMENT", "LANGUAGE", 1000, 2000},
        {"unknown", "sndvolume", 0, -1},
        {"sounds", "sndvolume", 0, -2500},
        {"sounds", "tavelasounds", 1, 1},
        {"sounds", "dup", 0, 1},
        {"sounds", "braillekeys", 0, 0},
        {"sounds", "speed", 3, 3},
        {"sounds", "empty", 9, 9},
        {"sounds", "plus", 0, 7},
        {"sounds", "big", 5, 5},
        {"sounds", "late", 6, 6},
        {"keyboard", "braillekeys", 0, 0},
        {"keyboard", "", 8, 8},
        {"voice", "pitch", 0, 0},
        {"voice", "missing", 255, 255},
        {"missing", "language", 1000, 1000},
    };
    // Blanks are trimmed only at the ends of a value, so the two inside the person's name stay.
    // The line is split at its first equals sign, which leaves x=y in the path. An empty value
    // counts as found and does not give way to the default.
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } strings[] = {
        {"voice", "person", "Anna  Novak"},
        {"sounds", "path", "C:\\x=y"},
        {"sounds", "empty", ""},
        {"sounds", "nothing", "default"},
        {"voice", "pitch", "abc"},
    };
    for (const char* ending : {"\r\n", "\n"}) {
        TempFolder folder;
        const std::string path = folder.File("tavela.ini");
        const std::string bytes = WithEndings(kHandEdited, ending);
        WriteBytes(path, bytes);
        const ProfileText file = Loaded(path);
        for (const auto& c : ints) {
            EXPECT_EQ(IntOf(file, c.section, c.key, c.def), c.expected)
                << c.section << "/" << c.key << " with ending " << (ending[0] == '\r' ? "CRLF" : "LF");
        }
        for (const auto& c : strings) {
            EXPECT_EQ(file.Find(c.section, c.key).value_or("default"), c.expected)
                << c.section << "/" << c.key << " with ending " << (ending[0] == '\r' ? "CRLF" : "LF");
        }
        // Loading must not tidy up the file, whatever its spacing or line endings.
        EXPECT_EQ(ReadBytes(path), bytes) << "reading changed the file";
    }
}

// A missing folder counts as a missing file when reading: neither throws. The last path shows this
// with a folder that does not exist.
TEST(ProfileFileRead, MissingFileIsNoneAndIsNotCreated) {
    TempFolder folder;
    EXPECT_FALSE(ProfileFile(folder.File("tavela.ini")).LoadIfPresent());
    EXPECT_FALSE(std::filesystem::exists(folder.File("tavela.ini")));
    EXPECT_FALSE(ProfileFile(folder.File("gone/tavela.ini")).LoadIfPresent());
}

// Set changes the first matching key of the first matching section, whatever the letter case. A
// replaced value takes trailing blanks with it, but the text up to the equals sign stays. A new
// key goes after the section's last key, or right below the header if there is none, so it lands
// before blank lines and comments that may belong to the next section. A new section is set off by
// one blank line, unless the text already ends with one. Without any line ending to copy, CRLF is
// used.
TEST(ProfileTextSet, ChangesOnlyItsOwnKey) {
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"value replaced, spelling and spacing of the key kept",
         "[Environment]\r\nLanguage = 2000  \r\n", "environment", "language", "1000",
         "[Environment]\r\nLanguage = 1000\r\n"},
        {"section of other case reused", "[VOICE]\r\nperson=x\r\n", "Voice", "SAPI5", "1",
         "[VOICE]\r\nperson=x\r\nSAPI5=1\r\n"},
        {"key of other case replaced", "[voice]\nSapi5=1\n", "Voice", "SAPI5", "0",
         "[voice]\nSapi5=0\n"},
        {"only the first of duplicate keys written", "[s]\na=1\nA=2\n", "s", "a", "3",
         "[s]\na=3\nA=2\n"},
        {"only the first of duplicate sections written", "[s]\na=1\n[S]\nb=2\n", "s", "b", "3",
         "[s]\na=1\nb=3\n[S]\nb=2\n"},
        {"new key after the last key, before blank lines and comments",
         "[a]\nx=1\n\n; about b\n[b]\ny=2\n", "a", "z", "3",
         "[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n"},
        {"new key in a section that has none", "[a]\r\n[b]\r\n", "a", "k", "v",
         "[a]\r\nk=v\r\n[b]\r\n"},
        {"new key in a last section without a line ending", "[a]\nx=1", "a", "k", "v",
         "[a]\nx=1\nk=v\n"},
        {"new section at the end, line ending of the file", "[a]\nx=1", "sounds", "sndvolume",
         "-2500", "[a]\nx=1\n\n[sounds]\nsndvolume=-2500\n"},
        {"new section after a blank last line", "[a]\r\nx=1\r\n\r\n", "b", "k", "v",
         "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
        {"new section in a file with no line ending yet", "[a]", "b", "k", "v",
         "[a]\r\n\r\n[b]\r\nk=v\r\n"},
        {"keys before any section are not the section's", "k=1\n[a]\n", "a", "k", "2",
         "k=1\n[a]\nk=2\n"},
        {"commented-out key is not the key", "[a]\n;k=1\n", "a", "k", "2", "[a]\nk=2\n;k=1\n"},
        {"unknown sections, comments and mixed endings untouched",
         "; top\r\n[x]\nq=1\r\n[a]\r\nk=old\n[y]\r\nz=2", "a", "k", "new",
         "; top\r\n[x]\nq=1\r\n[a]\r\nk=new\n[y]\r\nz=2"},
        {"value holding an equals sign", "[a]\nk=1\n", "a", "k", "x=y", "[a]\nk=x=y\n"},
        {"empty value", "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n"},
    };
    for (const auto& c : cases) {
        ProfileText text(c.before);
        text.Set(c.section, c.key, c.value);
        EXPECT_EQ(text.Bytes(), c.after) << c.name;
        // The value is looked up both in the changed object and in a fresh one made from its
        // bytes, so what the object remembers cannot drift from the text it would save.
        EXPECT_EQ(text.Find(c.section, c.key), c.value) << c.name;
        EXPECT_EQ(ProfileText(text.Bytes()).Find(c.section, c.key), c.value) << c.name;
    }
}

// An empty text has no line ending to follow, so CRLF is the default. The later Set with "Voice"
// must join the existing [voice] section instead of starting a second one.
TEST(ProfileFileWrite, ANewFileHasWindowsLineEndings) {
    TempFolder folder;
    ProfileFile file(folder.File("tavela.ini"));
    ProfileText text;
    text.Set("voice", "voiceallowed", "0");
    file.Save(text);
    EXPECT_EQ(ReadBytes(file.Path()), "[voice]\r\nvoiceallowed=0\r\n");
    text.Set("Voice", "pitch", "-3");
    text.Set("environment", "language", "2000");
    file.Save(text);
    EXPECT_EQ(ReadBytes(file.Path()),
              "[voice]\r\nvoiceallowed=0\r\npitch=-3\r\n\r\n[environment]\r\nlanguage=2000\r\n");
}

// The name is in Windows-1250, where Ž and č are single bytes above 0x7F. They must pass through
// unchanged, with no conversion and no trimming by character class.
TEST(ProfileTextSet, StringsComeBackByteForByte) {
    const std::string name = tav::Utf8ToCp1250("Žofie (čeština, ľĺô)");
    ProfileText text;
    text.Set("Voice", "person", name);
    EXPECT_EQ(text.Find("voice", "PERSON"), name);
    EXPECT_EQ(text.Bytes(), "[Voice]\r\nperson=" + name + "\r\n");
}

// A line break in a value would start a line of its own, here a [keyboard] header. An equals sign
// in a key would split the line too early, a closing bracket would end the section name, and an
// empty key could not be found again. The last check shows that a refused Set leaves the text as
// it was.
TEST(ProfileTextSet, ValuesThatWouldSpillOntoAnotherLineAreRefused) {
    ProfileText text("[Voice]\r\nperson=a\r\n");
    EXPECT_THROW(text.Set("Voice", "person", "b\r\n[keyboard]"), tav::Error);
    EXPECT_THROW(text.Set("Voice", "na=me", "b"), tav::Error);
    EXPECT_THROW(text.Set("Vo]ice", "person", "b"), tav::Error);
    EXPECT_THROW(text.Set("Voice", "", "b"), tav::Error);
    EXPECT_EQ(text.Bytes(), "[Voice]\r\nperson=a\r\n");
}

TEST(ProfileFileWrite, ReplacesTheFileAtomicallyAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string path = folder.File("tavela.ini");
    WriteBytes(path, "[a]\nk=1\n");
    ::chmod(path.c_str(), 0640);
    ProfileFile file(path);
    ProfileText text = Loaded(path);
    // Repeated saves show that one save does not get in the way of the next; the last value
    // written is 4.
    for (int i = 0; i < 5; ++i) {
        text.Set("a", "k", std::to_string(i));
        file.Save(text);
    }
    EXPECT_EQ(ReadBytes(path), "[a]\nk=4\n");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"tavela.ini"});
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions, which must still be the 0640
    // set above and not the defaults of a newly created file.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Renaming a new file onto the link's path would replace the link and leave the real file old.
// Save must therefore follow the link and change its target.
TEST(ProfileFileWrite, WritesThroughALinkToTheFileItNames) {
    TempFolder folder;
    const std::string real = folder.File("real.ini");
    const std::string link = folder.File("tavela.ini");
    WriteBytes(real, "[a]\nk=1\n");
    std::filesystem::create_symlink(real, link);
    ProfileText text = Loaded(link);
    text.Set("a", "k", "2");
    ProfileFile(link).Save(text);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(real), "[a]\nk=2\n");
}

// A full disk, simulated by a file size limit below the new file's size:
// the write fails, and the old file is still whole.
TEST(ProfileFileWrite, AFailedWriteLeavesTheOldFileWhole) {
    TempFolder folder;
    const std::string path = folder.File("tavela.ini");
    // This text is 218 bytes and the added pitch line makes it 227, both well over the limit of
    // 100 set below, so the write cannot finish.
    const std::string before = "[Voice]\r\nperson=" + std::string(200, 'x') + "\r\n";
    WriteBytes(path, before);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with EFBIG instead.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    tight.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    std::string message;
    // The error is caught and kept as text so that the limit and the handler, which hold for the
    // whole process, are restored before anything is checked. If nothing is thrown, message stays
    // empty and the checks below fail.
    try {
        ProfileText text = Loaded(path);
        text.Set("Voice", "pitch", "5");
        ProfileFile(path).Save(text);
    } catch (const tav::Error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("the file is too large"), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"tavela.ini"});
}

// Each message must contain the path and end with the reason, followed by the system's words where
// there are any. Reading below a plain file is an error (ENOTDIR), unlike reading from a missing
// folder, which counts as no file. Reading a folder has no system error to quote, while writing to
// one reports EISDIR.
TEST(ProfileFileErrors, NameTheFileAndTheReason) {
    TempFolder folder;
    const std::string plainFile = folder.File("plain");
    WriteBytes(plainFile, "x");
    const std::string aFolder = folder.File("folder.ini");
    std::filesystem::create_directory(aFolder);

    const struct {
        const char* name;
        std::string path;
        bool write;
        const char* reason;  // the user's words
        int systemError;     // the system's words under them, 0 for none
    } cases[] = {
        {"reading a folder", aFolder, false, "it is not a plain file", 0},
        {"writing a folder", aFolder, true, "it is not a plain file", EISDIR},
        {"reading below a plain file", plainFile + "/tavela.ini", false, "the file or folder does not exist", ENOTDIR},
        {"writing below a plain file", plainFile + "/tavela.ini", true, "the file or folder does not exist", ENOTDIR},
        {"writing into a missing folder", folder.File("gone/tavela.ini"), true, "the file or folder does not exist",
         ENOENT},
    };
    for (const auto& c : cases) {
        ProfileFile file(c.path);
        std::string message;
        try {
            if (c.write) {
                file.Save(ProfileText("[environment]\r\nlanguage=2000\r\n"));
            } else {
                file.LoadIfPresent();
            }
        } catch (const tav::Error& e) {
            message = e.what();
        }
        // An operation that does not throw leaves message empty, so this check fails for it too.
        EXPECT_NE(message.find(c.path), std::string::npos) << c.name << ": " << message;
        const std::string reason = "\": " + std::string(c.reason);
        const std::string words = "\nThe system says: " + std::string(std::strerror(c.systemError));
        // For writing a folder, the message must end with the quoted path's closing mark, a colon,
        // "it is not a plain file" and a second line with the system's text for EISDIR. A case
        // with error 0 ends at the reason.
        const std::string ending = c.systemError ? reason + words : reason;
        // The length is compared first because the subtraction is unsigned and would wrap around
        // for a message shorter than the ending.
        EXPECT_TRUE(message.size() >= ending.size() && message.compare(message.size() - ending.size(), ending.size(), ending) == 0)
            << c.name << ": " << message;
    }
    // The failed writes must not create the missing folder, fill the existing one or leave a
    // temporary file behind.
    EXPECT_EQ(FolderEntries(folder.Path()), (std::vector<std::string>{"folder.ini", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(aFolder));
}

// Edits add up in memory, so one Save could write them all. The new lines take the LF ending of
// the existing text, and the new section comes last after a blank line.
TEST(ProfileText, SeveralChangesGoOutInOneText) {
    ProfileText text("[sounds]\ntavelasounds=1\n");
    text.Set("sounds", "tavelasounds", "0");
    text.Set("sounds", "sndvolume", "-10000");
    text.Set("keyboard", "braillekeys", "1");
    EXPECT_EQ(text.Bytes(),
              "[sounds]\ntavelasounds=0\nsndvolume=-10000\n\n[keyboard]\nbraillekeys=1\n");
    EXPECT_EQ(text.Find("SOUNDS", "SNDVOLUME"), "-10000");
    EXPECT_EQ(ProfileText().Bytes(), "");
}

// Keys found together in one pass give what each gives when looked up alone:
// the first section of a name, the first key in it, names in any case.
TEST(ProfileText, KeysFoundTogetherOrAloneGiveTheSameValues) {
    const std::string text =
        "sndvolume=-1\r\n"               // before any section
        "[Sounds]\r\n"
        "  SndVolume = -2500 \r\n"       // blanks and capitals
        "sndvolume=-1\r\n"               // a second key of the name
        "; tavelasounds=0\r\n"           // a comment
        " [ keyboard ] \r\n"
        "braillekeys=1\r\n"
        "[sounds]\r\n"                   // a second section of the name
        "tavelasounds=0\r\n"
        "[voice]\r\n"
        "person=Eva\r\n";
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"sounds", "sndvolume"}, {"sounds", "tavelasounds"}, {"KEYBOARD", "braillekeys"},
        {"Voice", "PERSON"},     {"voice", "pitch"},         {"missing", "key"}};
    // The second entry is missing although tavelasounds=0 appears twice: once in a comment, and
    // once in the second [sounds] section, which is not searched. The pitch entry is missing
    // because [voice] lacks that key, the last because there is no such section.
    const std::vector<std::optional<std::string>> expected = {"-2500", std::nullopt, "1", "Eva", std::nullopt,
                                                              std::nullopt};
    ProfileText together(text);
    // Prefetch looks for all the keys in one pass; the lookups on fresh objects below do without
    // it and serve as the comparison.
    together.Prefetch(keys);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(ProfileText(text).Find(keys[i].first, keys[i].second), expected[i]) << keys[i].second << " alone";
        EXPECT_EQ(together.Find(keys[i].first, keys[i].second), expected[i]) << keys[i].second << " together";
    }
    // A change is seen by later lookups, which need no new pass.
    together.Set("sounds", "sndvolume", "0");
    // Prefetch found no pitch, so Set must also replace a remembered absence, or the lookup below
    // would still report the key as missing.
    together.Set("voice", "pitch", "3");
    EXPECT_EQ(together.Find("SOUNDS", "sndvolume"), "0");
    EXPECT_EQ(together.Find("voice", "pitch"), "3");
    EXPECT_EQ(ProfileText(together.Bytes()).Find("sounds", "sndvolume"), "0");
}

// A text too big for ordinary pages (here 6 MB of short lines) reads and
// changes like a small one.
TEST(ProfileText, AHugeTextReadsAndChangesLikeASmallOne) {
    std::string text = "[sounds]\n";
    while (text.size() < 6'000'000) text += "k=1\n";
    // The last line has no line ending, so adding the keyboard section later must first finish
    // that line.
    text += "sndvolume=-100\n[voice]\nvoiceallowed=0";
    ProfileText huge(text);
    EXPECT_EQ(huge.Find("sounds", "sndvolume"), "-100");
    EXPECT_EQ(huge.Find("voice", "voiceallowed"), "0");
    // The edits go from the end of the text back to an earlier place and then append, so each must
    // find its position again after the text has changed.
    huge.Set("voice", "voiceallowed", "1");
    huge.Set("sounds", "sndvolume", "-200");
    huge.Set("keyboard", "braillekeys", "1");
    std::string expected = text;
    // Both replaced pieces are 14 characters long, and so are their replacements, so the rest of
    // the expected text does not move.
    expected.replace(expected.find("sndvolume=-100"), 14, "sndvolume=-200");
    expected.replace(expected.find("voiceallowed=0"), 14, "voiceallowed=1");
    // The first newline ends the voiceallowed line, and the second makes the blank line before the
    // new section.
    expected += "\n\n[keyboard]\nbraillekeys=1\n";
    EXPECT_EQ(huge.Bytes(), expected);
}

}  // namespace
