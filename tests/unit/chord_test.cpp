/*
 * Plays key presses and releases through KeyState and ChordState and checks the texts that come
 * out. A press updates the held keys and then captures their dots into the chord; the first
 * release turns those dots into text and empties them, so later releases of the same chord give an
 * empty string. A prefix stays in the chord state between chords, and the main window and the
 * input dialog differ in what cancels it. The fixture holds the table, the keys and the chord that
 * these steps share.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "keyboard/chord.h"

namespace {

using tav::BrailleTables;
using tav::ChordState;
using tav::KeyState;

// F, D, S, J, K and L are dots 1 to 6 in that order. A and Bksp are keys without a dot. A script
// name that is missing here makes at() throw.
const std::map<std::string, int> kKeys = {
    {"F", tav::vk::F}, {"D", tav::vk::D}, {"S", tav::vk::S}, {"J", tav::vk::J},
    {"K", tav::vk::K}, {"L", tav::vk::L}, {"A", 65},         {"Sp", tav::vk::Space},
    {"Bksp", 8},
};

class Chords : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = std::filesystem::path(::testing::TempDir()) /
                          ("chord_test_" + std::to_string(getpid()) + ".tbt");
        // Dots 1 and 12 have an entry without a prefix and under both prefixes, so the text shows
        // which prefix was in force: dot 1 gives a, A or 1.
        std::ofstream(path, std::ios::binary) << "[prefixes]\r\n#cap=6\r\n#num=3456\r\n"
                                                 "[characters]\r\na=1\r\nb=12\r\nl=123\r\nk=13\r\n,=2\r\n"
                                                 "[#cap]\r\nA=1\r\nB=12\r\n"
                                                 "[#num]\r\n1=1\r\n2=12\r\n";
        tables.LoadBrailleTable(path.string());
    }

    // "+F" presses F (key press with capture), "*F" is an auto-repeat of a held
    // F, "-F" releases it (completion). Returns the text of every release, as
    // the main window decodes, or as the input dialog does (a preview at each
    // press, the commit at each release).
    std::vector<std::string> Play(const std::string& script, bool dialog = false) {
        std::vector<std::string> released;
        std::istringstream tokens(script);
        std::string token;
        while (tokens >> token) {
            const int key = kKeys.at(token.substr(1));
            if (token[0] == '-') {
                // The released key leaves the held set first, yet the chord is still whole,
                // because it is decoded from the dots captured at the last press.
                keys.Release(key);
                released.push_back(dialog ? CommitChord(chord, tables) : CompleteChord(chord, tables));
            } else {
                // Capture reads the keys held at that moment, so the press has to be recorded
                // first. A repeated key takes the same path and captures the same dots again.
                keys.Press(key);
                CaptureChord(chord, keys);
                if (dialog) PreviewChord(chord, tables);
            }
        }
        return released;
    }

    BrailleTables tables;
    KeyState keys;
    ChordState chord;
};

TEST_F(Chords, KeyScripts) {
    // Each release gives one text. In +L -L +F +A -A -F the A is ignored beside F, so its release
    // completes dot 1 as a capital, and releasing F then gives an empty string.
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> released;
        std::string prefixAfter;
    } cases[] = {
        {"F and D together, F released first", "+F +D -F -D", {"b", ""}, ""},
        {"F and D together, D released first", "+F +D -D -F", {"b", ""}, ""},
        {"F then D, one after the other", "+F -F +D -D", {"a", ","}, ""},
        {"F, D and S held with auto-repeat", "+F +D +S *S *S *S -S -D -F", {"l", "", ""}, ""},
        {"space bar alone", "+Sp -Sp", {" "}, ""},
        {"space bar held with F", "+Sp +F -F -Sp", {"a", ""}, ""},
        {"capital sign for one letter", "+L -L +F -F +F -F", {"", "A", "a"}, ""},
        {"number sign until the space", "+S +J +K +L -L -K -J -S +F -F +F +D -D -F +Sp -Sp +F -F",
         {"", "", "", "", "1", "2", "", " ", "a"}, ""},
        {"space cancels a pending capital", "+L -L +Sp -Sp +F -F", {"", " ", "a"}, ""},
        {"other letter key cancels a pending prefix", "+L -L +A -A +F -F", {"", "", "a"}, ""},
        {"other letter key beside a dot key is ignored", "+L -L +F +A -A -F", {"", "A", ""}, ""},
        {"unknown chord keeps the prefix", "+S +J +K +L -S -J -K -L +K -K", {"", "", "", "", ""}, "#num"},
    };
    for (const Case& c : cases) {
        // A prefix or held key left from the previous case would change the texts of the next.
        keys.Clear();
        chord = {};
        EXPECT_EQ(Play(c.script), c.released) << c.name;
        EXPECT_EQ(chord.currentPrefix, c.prefixAfter) << c.name;
        EXPECT_EQ(chord.chordDots, "") << c.name;
    }
}

// The one prefix rule, in both windows that take chords: a key press with no
// dot key (an erase, a letter) cancels the prefix the main window decodes
// under; the input dialog decodes from the prefix committed at its last
// release, which only a chord changes.
TEST_F(Chords, PrefixAfterAKeyWithoutDotsInEachWindow) {
    // In +L -L +Bksp -Bksp +F -F both windows have #cap after the first release. Pressing Bksp
    // clears currentPrefix, so the main window types a; savedPrefix still holds #cap, so the
    // dialog types A.
    struct Case {
        const char* name;
        const char* script;
        std::string mainWindow;  // the texts released, joined
        std::string dialog;
        std::string dialogPrefixAfter;
    } cases[] = {
        {"capital sign, an erase, a letter", "+L -L +Bksp -Bksp +F -F", "a", "A", ""},
        {"capital sign, a letter that is no dot key, a letter", "+L -L +A -A +F -F", "a", "A", ""},
        {"number sign, an erase, two cells", "+S +J +K +L -L -K -J -S +Bksp -Bksp +F -F +F +D -D -F", "ab", "12",
         "#num"},
        {"capital sign, then the space chord", "+L -L +Sp -Sp +F -F", " a", " a", ""},
        {"number sign, then the space chord", "+S +J +K +L -L -K -J -S +Sp -Sp +F -F", " a", " a", ""},
        {"capital sign used up by its letter", "+L -L +F -F +A -A +F -F", "Aa", "Aa", ""},
    };
    auto joined = [](const std::vector<std::string>& texts) {
        std::string all;
        for (const auto& text : texts) all += text;
        return all;
    };
    for (const Case& c : cases) {
        keys.Clear();
        chord = {};
        EXPECT_EQ(joined(Play(c.script)), c.mainWindow) << c.name << ", main window";
        keys.Clear();
        chord = {};
        EXPECT_EQ(joined(Play(c.script, true)), c.dialog) << c.name << ", input dialog";
        EXPECT_EQ(chord.savedPrefix, c.dialogPrefixAfter) << c.name << ", input dialog";
    }
}

TEST_F(Chords, AutoRepeatKeepsTheCapturedDots) {
    Play("+F +D +S *S *S");
    EXPECT_EQ(chord.chordDots, "123");
}

TEST_F(Chords, CaptureReadsTheDotKeysInAscendingOrder) {
    // Dots come out by number and not in the order of presses, so L then F gives 16. The space
    // counts only when no dot key is held.
    struct Case {
        std::vector<std::string> down;
        std::string dots;
        bool prefixKept;
    } cases[] = {
        {{"F"}, "1", true},
        {{"L", "F"}, "16", true},
        {{"K", "J", "S", "D", "F", "L"}, "123456", true},
        {{"J", "D"}, "24", true},
        {{"Sp", "F"}, "1", true},
        {{"A", "K"}, "5", true},
        {{"Sp"}, " ", false},
        {{"A"}, "", false},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        keys.Clear();
        std::string label;
        for (const std::string& key : c.down) {
            keys.Press(kKeys.at(key));
            label += key + " ";
        }
        // The old dots must be overwritten even when no key is held, and the old prefix may
        // survive only if a dot key is.
        chord.chordDots = "stale";
        chord.currentPrefix = "#num";
        CaptureChord(chord, keys);
        EXPECT_EQ(chord.chordDots, c.dots) << label;
        EXPECT_EQ(chord.currentPrefix, c.prefixKept ? "#num" : "") << label;
    }
}

}  // namespace
