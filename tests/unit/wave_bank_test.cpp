/*
 * Checks the wave bank, a single file that packs named sounds, from its byte layout up to the bank
 * shipped with the program. Most tests serialize a small bank in memory, cut or patch its bytes,
 * and compare the exact error message from parsing. Those byte positions follow from the two
 * sample waves, so changing a sample name or its data shifts the offsets used in several tests.
 * The later tests write real files in a temporary folder and read the shipped bank from the data
 * folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/wave_bank.h"

namespace {

using tav::WaveBankEntry;

// Takes ints so that values such as 0xFF can be listed without a narrowing error, and appends them
// one by one so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

std::vector<WaveBankEntry> TwoWaves() {
    // The explicit length 7 keeps the bytes from the zero onwards; without it the string would end
    // after "RIFF".
    return {{"first", false, std::string("RIFF\0\x01\x02", 7)}, {"second", true, "RIFFxxxxWAVEdata"}};
}

// The message of the error that parsing these bytes raises, or "" if none.
std::string ParseError(const std::string& bytes, const std::string& fileName = "sounds.dat") {
    // An empty result means the bytes were accepted. Only tav::Error is caught, so another
    // exception type fails the calling test.
    try {
        tav::ParseWaveBank(bytes, fileName);
    } catch (const tav::Error& e) {
        return e.what();
    }
    return "";
}

// A folder for one test, removed with the object. Create it inside a running test: its name uses
// current_test_info(), which is null outside one.
class TempDir {
public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("tav_wave_bank_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left under the same name, so that file
        // counts start from zero.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(WaveBank, LayoutIsMagicVersionCountThenNamedEntries) {
    std::string bytes = tav::SerializeWaveBank({{"Beep", true, "ab"}});
    // Numbers are little-endian: version 1 and count 1 take four bytes each, the name length 4
    // takes two, the looped flag one and the data length 2 four. With the magic, name and data
    // that makes 29 bytes.
    std::string expected = "TAVWAVES" + Bytes({1, 0, 0, 0, 1, 0, 0, 0, 4, 0}) + "Beep" + Bytes({1, 2, 0, 0, 0}) + "ab";
    EXPECT_EQ(bytes, expected);
}

TEST(WaveBank, EntriesRoundTripWithNamesFlagsAndBinaryData) {
    std::vector<WaveBankEntry> waves = TwoWaves();
    // 70000 bytes need more than a 16-bit data length, and the 300-letter name needs both bytes of
    // its length. As 7 is odd, i * 7 runs through all 256 byte values.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    waves.push_back({std::string(300, 'n'), false, big});
    std::vector<WaveBankEntry> back = tav::ParseWaveBank(tav::SerializeWaveBank(waves), "sounds.dat");
    ASSERT_EQ(back.size(), waves.size());
    for (size_t i = 0; i < waves.size(); ++i) {
        SCOPED_TRACE(waves[i].name);
        EXPECT_EQ(back[i].name, waves[i].name);
        EXPECT_EQ(back[i].looped, waves[i].looped);
        EXPECT_EQ(back[i].data, waves[i].data);
    }
    EXPECT_TRUE(tav::ParseWaveBank(tav::SerializeWaveBank({}), "sounds.dat").empty());
}

TEST(WaveBank, EveryCutShortBankIsReportedAsTruncatedNamingTheWave) {
    const std::string whole = tav::SerializeWaveBank(TwoWaves());
    // Offsets: header 0-15; "first": length 16, name 18, flag 23, size 24, data 28-34;
    // "second": length 35, name 37, flag 43, size 44, data 48-63.
    struct Case {
        // A wave is called by its number until its whole name has been read. Cut at 20, only two
        // letters of "first" are there, so it is wave number 1; cut at 23, the name is complete
        // and only the flag is missing.
        size_t length;
        const char* message;
    } cases[] = {
        {0, "sounds.dat is not a wave bank"},
        {7, "sounds.dat is not a wave bank"},
        {8, "sounds.dat is truncated"},
        {15, "sounds.dat is truncated"},
        {16, "sounds.dat is truncated at wave number 1"},
        {20, "sounds.dat is truncated at wave number 1"},
        {23, "sounds.dat is truncated at wave 'first'"},
        {30, "sounds.dat is truncated at wave 'first'"},
        {35, "sounds.dat is truncated at wave number 2"},
        {44, "sounds.dat is truncated at wave 'second'"},
        {63, "sounds.dat is truncated at wave 'second'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cut at " + std::to_string(c.length));
        EXPECT_EQ(ParseError(whole.substr(0, c.length)), c.message);
    }
    // The table samples the boundaries; this loop tries all 64 shorter lengths, so that no cut
    // passes as a valid bank.
    for (size_t length = 0; length < whole.size(); ++length) {
        EXPECT_NE(ParseError(whole.substr(0, length)), "") << "a bank cut at " << length << " was accepted";
    }
    EXPECT_EQ(ParseError(whole), "");
}

// A damaged bank is told in the language in force: the box names the file as
// it was opened, the voice says the file's name and the wave.
TEST(WaveBank, DamageIsToldInEachLanguage) {
    const std::string cut = tav::SerializeWaveBank(TwoWaves()).substr(0, 30);
    // The error is copied out because the caught object ends with its handler, while the checks
    // below render it once per language.
    std::optional<tav::Error> error;
    try {
        tav::ParseWaveBank(cut, "/usr/share/tavela/sounds.dat");
    } catch (const tav::Error& e) {
        error = e;
    }
    ASSERT_TRUE(error);
    const struct {
        int base;
        const char* shown;
        const char* spoken;
    } cases[] = {
        {1000, "/usr/share/tavela/sounds.dat je zkrácený u zvuku 'first'", "sounds.dat je zkrácený u zvuku 'first'"},
        {2000, "/usr/share/tavela/sounds.dat is truncated at wave 'first'", "sounds.dat is truncated at wave 'first'"},
        {3000, "/usr/share/tavela/sounds.dat je skrátený pri zvuku 'first'", "sounds.dat je skrátený pri zvuku 'first'"},
    };
    for (const auto& c : cases) {
        // Shown and Spoken take the language base when called, so one error can be told in all
        // three languages. Their code page 1250 result is converted back to compare with the UTF-8
        // table.
        EXPECT_EQ(tav::Cp1250ToUtf8(error->Shown(c.base)), c.shown);
        EXPECT_EQ(tav::Cp1250ToUtf8(error->Spoken(c.base)), c.spoken);
    }
}

TEST(WaveBank, ForeignAndDamagedFilesAreRefused) {
    const std::string good = tav::SerializeWaveBank(TwoWaves());
    // Overwrites bytes without changing the length, so the offsets listed in the truncation test
    // still hold: 8 is the version, 12 the count, 16 the first name's length, 23 its flag and 44
    // the second wave's data length.
    auto patched = [&](size_t at, std::string with) { return good.substr(0, at) + with + good.substr(at + with.size()); };
    // Counts of 3 and of 4294967295 must both fail at wave number 3, where the bytes run out.
    // Likewise a data length of 0xFFFFFFFF is refused because only 16 bytes follow it. The empty
    // name is cut off right after its length, yet must be reported as damage, not truncation.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"a WAV file", "RIFF" + Bytes({36, 0, 0, 0}) + "WAVEfmt ", "data.bin is not a wave bank"},
        {"a text file", "[general]\nlanguage=2\n", "data.bin is not a wave bank"},
        {"magic in lower case", "tavwaves" + good.substr(8), "data.bin is not a wave bank"},
        {"a later version", patched(8, Bytes({2})), "data.bin is a wave bank of version 2, which this program cannot read"},
        {"a looped flag that is not 0 or 1", patched(23, Bytes({2})), "data.bin is damaged at wave 'first'"},
        {"a name with a control character", patched(18, "\x01"), "data.bin is damaged at wave number 1"},
        {"an empty name", patched(16, Bytes({0, 0})).substr(0, 18), "data.bin is damaged at wave number 1"},
        {"bytes after the last wave", good + "x", "data.bin has unexpected data after its last wave"},
        {"a count larger than the waves held", patched(12, Bytes({3})), "data.bin is truncated at wave number 3"},
        {"a data length of 4 GiB", patched(44, Bytes({0xFF, 0xFF, 0xFF, 0xFF})), "data.bin is truncated at wave 'second'"},
        {"a count of four billion", patched(12, Bytes({0xFF, 0xFF, 0xFF, 0xFF})), "data.bin is truncated at wave number 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseError(c.bytes, "data.bin"), c.message);
    }
}

TEST(WaveBank, NamesAreUniqueIgnoringCase) {
    // Serializing refuses duplicate names, so the clash is patched in afterwards. "zzzzzz" is as
    // long as "CLICK1", which keeps the stored name length right.
    std::string bank = tav::SerializeWaveBank({{"click1", false, "a"}, {"zzzzzz", false, "b"}});
    bank.replace(bank.find("zzzzzz"), 6, "CLICK1");
    EXPECT_EQ(ParseError(bank), "sounds.dat holds the wave 'CLICK1' twice");

    EXPECT_TRUE(tav::SameWaveName("Snd13", "sND13"));
    EXPECT_FALSE(tav::SameWaveName("snd13", "snd130"));
    EXPECT_FALSE(tav::SameWaveName("click1", "click2"));
}

TEST(WaveBank, EntriesThatCannotBeStoredAreRefused) {
    struct Case {
        const char* what;
        // The name length is stored in two bytes, so 65535 is the longest name and 65536 the first
        // to be refused. The non-ASCII literal is split to keep "ed" out of the hex escape.
        std::vector<WaveBankEntry> waves;
    } cases[] = {
        {"empty name", {{"", false, "x"}}},
        {"space in name", {{"my wave", false, "x"}}},
        {"non-ASCII name", {{"p\xF8" "ed", false, "x"}}},
        {"name over 65535 bytes", {{std::string(65536, 'a'), false, "x"}}},
        {"same name twice", {{"beep", false, "x"}, {"BEEP", false, "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(tav::SerializeWaveBank(c.waves), tav::Error);
    }
}

TEST(WaveBank, FilesAreWrittenWholeAndReadBack) {
    TempDir dir;
    const std::string path = dir.File("sounds.dat");
    tav::WriteWaveBank(path, TwoWaves());
    // The second bank is shorter than the first, so bytes left over from the first write would
    // make the read below fail.
    tav::WriteWaveBank(path, {{"beep", false, "new"}});
    std::vector<WaveBankEntry> back = tav::ReadWaveBank(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "beep");
    EXPECT_EQ(back[0].data, "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "a temporary file was left";

    try {
        tav::ReadWaveBank(dir.File("missing.dat"));
        // Without this line a call that doesn't throw would let the test pass unnoticed.
        ADD_FAILURE() << "a missing bank was read";
    } catch (const tav::Error& e) {
        // rfind with position 0 matches only at the start, so this checks the prefix and leaves
        // the reason after the colon open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read the wave bank " + dir.File("missing.dat") + ": ", 0), 0u)
            << e.what();
    }
    try {
        tav::WriteWaveBank(dir.File("no-such-folder/sounds.dat"), TwoWaves());
        ADD_FAILURE() << "a bank was written into a missing folder";
    } catch (const tav::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder/sounds.dat"), std::string::npos) << e.what();
    }
}

TEST(WaveBank, ShippedBankHoldsEveryWaveTheSystemPlays) {
    const std::vector<WaveBankEntry> waves = tav::ReadWaveBank(std::string(TAV_DATA_DIR) + "/sounds.dat");
    // The names expected are beep, click1 to click16 and snd10 to snd49, 57 in all. They match
    // what tools/wavegen.cpp writes, so a change to its names or ranges belongs here too.
    std::set<std::string> expected = {"beep"};
    for (int n = 1; n <= 16; ++n) expected.insert("click" + std::to_string(n));
    for (int voice = 1; voice <= 4; ++voice) {
        for (int octave = 0; octave <= 9; ++octave) expected.insert("snd" + std::to_string(voice) + std::to_string(octave));
    }
    std::set<std::string> found;
    for (const WaveBankEntry& wave : waves) {
        SCOPED_TRACE(wave.name);
        found.insert(wave.name);
        EXPECT_EQ(wave.looped, wave.name.rfind("snd", 0) == 0) << "only the note loops are looped";
        // 44 bytes is the size of the header wavegen writes before the samples. Stopping here also
        // keeps substr(8, 4) from throwing on data shorter than 8 bytes.
        ASSERT_GE(wave.data.size(), 44u);
        EXPECT_EQ(wave.data.substr(0, 4), "RIFF");
        EXPECT_EQ(wave.data.substr(8, 4), "WAVE");
    }
    // Comparing whole sets catches a missing wave as well as an extra one.
    EXPECT_EQ(found, expected);
}

}  // namespace
