// The espeak-ng voice enumerator and the engine's attributes and tags, as the
// engine binding probes and drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "audio_libraries.h"
#include "espeak_test_support.h"
#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/espeak/espeak_engine.h"
#include "platform/espeak/espeak_voices.h"
#include "platform/openal/openal_stream.h"

namespace {

using namespace tavtest;
using tav::VoiceAttribute;

class EspeakVoicesTest : public ::testing::Test {
protected:
    // The variables are set before the libraries are prepared because OpenAL Soft reads them when
    // it starts up. Its null driver mixes without a sound card, so these tests run on a machine
    // that has none.
    static void SetUpTestSuite() {
        ::unsetenv("ALSOFT_CONF");
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        tavtest::PrepareAudioLibraries();
    }

    // Collects the whole list through the Reset/Next pair. Reset comes first so that a second call
    // starts from the first voice again instead of the end, where Next returned false.
    std::vector<tav::VoiceMode> Enumerate() {
        std::vector<tav::VoiceMode> modes;
        voices.Reset();
        tav::VoiceMode mode;
        while (voices.Next(mode)) modes.push_back(mode);
        return modes;
    }

    // Declared before voices, which is constructed with it. Members are destroyed in reverse
    // order, so the pump is still there while voices shuts down.
    ThreadedTestPump pump;
    tav::EspeakVoices voices{pump, tav::OpenOpenAlOutput};
};

// The cast to unsigned char matters: names hold code page 1250 bytes above 127, which are negative
// where char is signed, and std::tolower is undefined for those.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(EspeakVoicesTest, CzechComesFirstThenSlovakThenEnglishThenTheRestByName) {
    // The order depends on the language, so it is looked up in the library's own voice list by
    // identifier. The at() call in group throws if a mode has an id the library does not list.
    std::map<std::string, std::string> languageOf;
    for (const tav::EspeakVoiceInfo& v : tav::EspeakLibrary::Instance().Voices()) languageOf[v.identifier] = v.language;

    std::vector<tav::VoiceMode> modes = Enumerate();
    ASSERT_GT(modes.size(), 50u);
    EXPECT_EQ(modes[0].id, "zlw/cs");
    EXPECT_EQ(modes[0].name, "Czech");
    EXPECT_EQ(modes[1].id, "zlw/sk");
    EXPECT_EQ(modes[1].name, "Slovak");

    // Ranks a voice 0 to 3 by language. A code counts only when it is exact or followed by a
    // hyphen: "en" and "en-us" give 2, while "ens" gives 3.
    auto group = [&](const tav::VoiceMode& m) {
        const std::string& language = languageOf.at(m.id);
        if (language == "cs" || language.rfind("cs-", 0) == 0) return 0;
        if (language == "sk" || language.rfind("sk-", 0) == 0) return 1;
        if (language == "en" || language.rfind("en-", 0) == 0) return 2;
        return 3;
    };
    int english = 0;
    // Comparing neighbours is enough to prove the whole order. Ranks may not fall, and within one
    // rank the lower-cased names must rise strictly, which also rules out two equal names side by
    // side. Starting at 1 leaves modes[0] out of the English count, but that one is expected to be
    // Czech.
    for (size_t i = 1; i < modes.size(); ++i) {
        SCOPED_TRACE(modes[i - 1].name + " / " + modes[i].name);
        ASSERT_LE(group(modes[i - 1]), group(modes[i]));
        if (group(modes[i - 1]) == group(modes[i])) {
            EXPECT_LT(Lower(modes[i - 1].name), Lower(modes[i].name));
        }
        english += group(modes[i]) == 2;
    }
    EXPECT_GE(english, 5);
}

TEST_F(EspeakVoicesTest, ListsEachSpeakableVoiceOnceWithAReadableName) {
    std::vector<tav::VoiceMode> first = Enumerate();
    std::vector<tav::VoiceMode> second = Enumerate();  // the list filled a second time
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].id, second[i].id);

    // The shell prints the program's path when it finds mbrola and nothing otherwise, so the
    // search in the output tells whether it is installed.
    const bool mbrolaInstalled = RunCommand("command -v mbrola").find("mbrola") != std::string::npos;
    std::vector<std::string> names;
    for (const tav::VoiceMode& m : first) {
        SCOPED_TRACE(m.id);
        if (!mbrolaInstalled) {
            // rfind with position 0 can match only at the very start, so it returns 0 exactly when
            // the id begins with "mb/".
            EXPECT_NE(m.id.rfind("mb/", 0), 0u) << "an mbrola voice without mbrola";
        }
        EXPECT_FALSE(m.name.empty());
        // A question mark is what VoiceNameToCp1250 leaves for a character it can neither keep nor
        // fold.
        EXPECT_EQ(m.name.find('?'), std::string::npos) << m.name;
        EXPECT_NE(m.name.back(), ' ');
        names.push_back(Lower(m.name));
    }
    // Sorting brings equal names together for adjacent_find. The names were lower-cased above, so
    // two that differ only in case count as the same.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "names must tell voices apart";
    // The library's name carries a macron; finding the plain spelling shows that folding also
    // reaches the enumerated list.
    EXPECT_NE(std::find(names.begin(), names.end(), "maori"), names.end());
}

TEST_F(EspeakVoicesTest, EveryListedVoiceCanBeSelected) {
    for (const tav::VoiceMode& m : Enumerate()) {
        SCOPED_TRACE(m.id);
        std::unique_ptr<tav::VoiceEngine> engine;
        EXPECT_NO_THROW(engine = voices.Select(m.id));
        EXPECT_NE(engine, nullptr);
    }
}

TEST_F(EspeakVoicesTest, SelectRefusesModesNotListed) {
    // The last entry is a display name: selection goes by id, so even the name of a listed voice
    // is refused.
    for (const char* id : {"mb/mb-cz2", "", "zlw/xx", "Czech"}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(voices.Select(id), tav::Error);
    }
}

TEST(EspeakVoiceOrder, OrdersAndNamesATableOfVoices) {
    // The table mixes the awkward cases: codes that merely begin like a preferred one ("cse",
    // "ens"), a trailing space, accented letters outside code page 1250, a lower-case name and two
    // voices both called Polish. The order of the input differs from the expected one.
    const std::vector<tav::EspeakVoiceInfo> input = {
        {"gmw/en-US", "English (America)", "en-us"}, {"zlw/pl", "Polish", "pl"},
        {"zlw/cs", "Czech", "cs"},                   {"mb/mb-cz2", "czech-mbrola-2", "cs"},
        {"zlw/sk", "Slovak", "sk"},                  {"art/eo", "esperanto", "eo"},
        {"poz/mi", "Māori", "mi"},                   {"gmw/en", "English (Great Britain)", "en-gb"},
        {"iro/chr", "Cherokee ", "chr-US-Qaaa-x-west"}, {"x/pl2", "Polish", "pl"},
        {"x/cse", "Csx", "cse"},                     {"gmq/nb", "Norwegian Bokmål", "nb"},
        {"x/ensk", "Englishman", "ens"},
    };
    // "cse" and "ens" land among the rest, where case is ignored, so "esperanto" sorts between
    // Englishman and Maori. The first Polish keeps its name and the second gets its id in
    // brackets. The mbrola voice stays, since ordering does not filter.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"zlw/cs", "Czech"},
        {"mb/mb-cz2", "czech-mbrola-2"},
        {"zlw/sk", "Slovak"},
        {"gmw/en-US", "English (America)"},
        {"gmw/en", "English (Great Britain)"},
        {"iro/chr", "Cherokee"},
        {"x/cse", "Csx"},
        {"x/ensk", "Englishman"},
        {"art/eo", "esperanto"},
        {"poz/mi", "Maori"},
        {"gmq/nb", "Norwegian Bokmal"},
        {"zlw/pl", "Polish"},
        {"x/pl2", "Polish (x/pl2)"},
    };
    std::vector<tav::VoiceMode> modes = tav::OrderVoiceModes(input);
    // Must stop the test on a mismatch, because the loop below indexes modes up to the size of
    // expected.
    ASSERT_EQ(modes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(modes[i].id, expected[i].first) << "position " << i;
        EXPECT_EQ(modes[i].name, expected[i].second) << "position " << i;
    }
}

TEST(EspeakVoiceOrder, NamesKeepCodePage1250LettersAndFoldTheRest) {
    // Every letter here exists in code page 1250, so the result must equal the plain conversion,
    // with nothing folded.
    EXPECT_EQ(tav::VoiceNameToCp1250("Čeština Ľudo"), tav::Utf8ToCp1250("Čeština Ľudo"));
    EXPECT_EQ(tav::VoiceNameToCp1250("Bokmål Æsir ø"), "Bokmal Asir o");
    EXPECT_EQ(tav::VoiceNameToCp1250("Māori"), "Maori");
    // One question mark for each character, not for each of its three UTF-8 bytes.
    EXPECT_EQ(tav::VoiceNameToCp1250("日本"), "??");
}

// The binding learns each range by writing 0 and the largest value and reading back.
TEST_F(EspeakVoicesTest, AttributesProbeToTheirRanges) {
    struct Case {
        VoiceAttribute attribute;
        // The value written to find the top, which is not the top itself: 0xFFFF written to Pitch
        // reads back as 100.
        uint32_t highestWritten;
        uint32_t current, lowest, highest;
    } cases[] = {
        {VoiceAttribute::Speed, 0xFFFFFFFF, 175, 80, 450},
        {VoiceAttribute::Pitch, 0xFFFF, 50, 0, 100},
        {VoiceAttribute::Volume, 0xFFFFFFFF, 0xFFFF, 0, 0xFFFF},
    };
    std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
    // The cases share one engine, and each ends by writing the starting value back. SetAttribute
    // must report success even when it clamps: 0 written to Speed returns true and reads back as
    // 80.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.attribute));
        EXPECT_EQ(engine->GetAttribute(c.attribute), c.current);
        EXPECT_TRUE(engine->SetAttribute(c.attribute, 0));
        EXPECT_EQ(engine->GetAttribute(c.attribute), c.lowest);
        EXPECT_TRUE(engine->SetAttribute(c.attribute, c.highestWritten));
        EXPECT_EQ(engine->GetAttribute(c.attribute), c.highest);
        EXPECT_TRUE(engine->SetAttribute(c.attribute, c.current));
        EXPECT_EQ(engine->GetAttribute(c.attribute), c.current);
    }
    // The volume control shows bits 8-15: the whole 0..255 span, at its top.
    EXPECT_EQ((tav::EspeakEngine::kVolumeHighest >> 8) & 0xFF, 255u);
    EXPECT_EQ((tav::EspeakEngine::kVolumeDefault >> 8) & 0xFF, 255u);
}

TEST_F(EspeakVoicesTest, TagsSetAndClampTheAttributes) {
    // Rows with a missing backslash, an unknown name, or an empty, negative or non-numeric value
    // expect the default, as the tag is ignored. 4294967296000 is 1000 times 2^32, so a value
    // wrapped to 32 bits would be 0 and clamp to 80 instead of 450. In "\junk\Spd=210\" the
    // backslash that ends the junk also opens the tag. The last two rows inject the same string
    // and read a different attribute each, to show that both tags took effect.
    struct Case {
        const char* tag;
        VoiceAttribute attribute;
        uint32_t expected;
    } cases[] = {
        {"\\Spd=180\\", VoiceAttribute::Speed, 180},
        {"\\spd=181\\", VoiceAttribute::Speed, 181},
        {"\\Spd=10\\", VoiceAttribute::Speed, 80},
        {"\\Spd=4294967296000\\", VoiceAttribute::Speed, 450},
        {"\\Pit=70\\", VoiceAttribute::Pitch, 70},
        {"\\Pit=65535\\", VoiceAttribute::Pitch, 100},
        {"\\Vol=51200\\", VoiceAttribute::Volume, 51200},
        {"\\Vol=65280\\", VoiceAttribute::Volume, 65280},
        {"\\Vol=70000\\", VoiceAttribute::Volume, 0xFFFF},
        {"\\Vol=0\\", VoiceAttribute::Volume, 0},
        {"\\Pit=-5\\", VoiceAttribute::Pitch, 50},
        {"\\Spd=\\", VoiceAttribute::Speed, 175},
        {"\\Spd=1x0\\", VoiceAttribute::Speed, 175},
        {"Spd=200", VoiceAttribute::Speed, 175},
        {"\\Rate=200\\", VoiceAttribute::Speed, 175},
        {"\\Spd=200", VoiceAttribute::Speed, 175},
        {"x\\Spd=200\\", VoiceAttribute::Speed, 200},
        {"\\junk\\Spd=210\\", VoiceAttribute::Speed, 210},
        {"\\Pit=20\\\\Spd=300\\", VoiceAttribute::Speed, 300},
        {"\\Pit=20\\\\Spd=300\\", VoiceAttribute::Pitch, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // A fresh engine for each row keeps an earlier tag from leaking in; the rows with ignored
        // tags rely on the defaults 175 and 50.
        std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
        engine->Inject(c.tag);
        EXPECT_EQ(engine->GetAttribute(c.attribute), c.expected);
    }
}

// Texts already queued keep the values they were queued with. A text ahead
// that is longer than synthesis may run ahead of playback keeps the synthesis
// busy while the tag comes, so the last two texts are both still waiting then;
// only the one queued after the tag is faster. Lengths agree to a few
// samples: espeak-ng carries a little state from text to text.
TEST_F(EspeakVoicesTest, TagsApplyToTextsQueuedAfterThem) {
    const std::string text = tav::Utf8ToCp1250("dobrý den");
    const std::string longText = tav::Utf8ToCp1250("mysli si číslo od jedné do sta");
    std::unique_ptr<tav::VoiceEngine> engine = voices.Select("zlw/cs");
    HandOffCounter handed(voices.Audio());
    // Count what synthesis handed on until it falls quiet, then cut the playback.
    auto synthesized = [&](const std::function<void()>& speak) {
        const size_t before = handed.Samples();
        speak();
        // The loop ends once a whole 150 ms wait brings no new samples, so seen is then the final
        // count and seen minus before is this call's share.
        size_t seen = before;
        do {
            seen = handed.Samples();
            pump.RunFor(std::chrono::milliseconds(150));
        } while (handed.Samples() != seen);
        engine->Reset();
        return static_cast<double>(seen - before);
    };

    const double longLength = synthesized([&] { engine->Speak(longText); });
    const double normal = synthesized([&] { engine->Speak(text); });
    engine->Inject("\\Spd=450\\");
    const double fast = synthesized([&] { engine->Speak(text); });
    // Guards the sum below: if the two lengths were close, it could not tell which speed a text
    // was spoken at.
    ASSERT_LT(fast, normal * 2 / 3);

    // The engine is still at 450 from the measurement above, so the normal speed has to be
    // restored before the combined run.
    engine->Inject("\\Spd=175\\");
    const double together = synthesized([&] {
        engine->Speak(longText);
        engine->Speak(text);
        engine->Inject("\\Spd=450\\");
        engine->Speak(text);
    });
    // Were the tag to reach the text queued before it, the total would fall short by normal minus
    // fast, which the assertion above puts at more than a third of normal.
    const double expected = longLength + normal + fast;
    EXPECT_NEAR(together, expected, 0.005 * expected) << "long " << longLength << ", normal " << normal << ", fast "
                                                       << fast;
}

}  // namespace
