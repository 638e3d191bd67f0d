/*
 * Checks the lookups that turn a language base (1000 Czech, 2000 English, 3000 Slovak) and a text
 * number into a string in code page 1250. Expected texts are mostly written as UTF-8 and converted
 * before comparison, so this source has to stay UTF-8. Numbered texts are found by adding base and
 * number, while a text without a number is chosen by matching the base exactly. The remaining
 * tests cover the language list, the localizer's changeable base and the removal of accelerator
 * markers from captions.
 */
#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "platform/string_table.h"

namespace {

using tav::TResourceLocalizer;

TEST(LoadText, ReturnsTheTextOfBasePlusOffset) {
    const struct {
        int base;
        int offset;
        const char* utf8;
    } cases[] = {
        {1000, 0, "Čeština"},
        {2000, 0, "English"},
        {3000, 0, "Slovenčina"},
        {2000, 25, "ready"},
        {1000, 25, "hotovo"},
        {3000, 32, "stĺpec"},
        {1000, 24, "czech"},
        {2000, 24, "english"},
        {3000, 24, "slovak"},
        {1000, 46, "&Braillská klávesnice"},
        {2000, 46, "&Braille keyboard"},
        {3000, 46, "&Braillská klávesnica"},
        {2000, 18, "The voice is turned off. You can turn it on in the Sounds dialog, menu Settings"},
        {3000, 40, "Nie je možné povoliť hlas. Žiadne hlasy nie sú k dispozícii."},
        {2000, 43, "Can't find the voice specified in the ini file:"},
        // The id is a plain sum: no check that the base names a language.
        {1001, 24, "hotovo"},
        {1001, -1, "Čeština"},
        {0, 2025, "ready"},
        {2500, -500, "English"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TResourceLocalizer::LoadText(c.base, c.offset), tav::Utf8ToCp1250(c.utf8))
            << "base " << c.base << " offset " << c.offset;
    }
}

TEST(LoadText, IsEmptyForIdsOutsideTheTable) {
    // Probes the edges of each block of texts (999, 1047, 1999, 2047) and sums that don't fit an
    // int. INT_MIN is spelt -2147483647 - 1 because 2147483648 is too large for an int literal.
    const struct {
        int base;
        int offset;
    } cases[] = {
        {1000, 47}, {2000, 47}, {3000, 47}, {4000, 0}, {1500, 0}, {0, 0},
        {999, 0},   {1000, -1}, {-1000, 0}, {0, 999}, {1000, 999}, {5000, 0},
        {2147483647, 1}, {-2147483647 - 1, -1}, {2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TResourceLocalizer::LoadText(c.base, c.offset), "")
            << "base " << c.base << " offset " << c.offset;
    }
}

TEST(LoadText, KeepsCzechAndSlovakLettersAsCodePage1250Bytes) {
    EXPECT_EQ(TResourceLocalizer::LoadText(1000, 27), "Pou\x9E\xEDvat hlas SA&PI5");
    EXPECT_EQ(TResourceLocalizer::LoadText(3000, 27), "Pou\x9E\xEDva\x9D hlas SA&PI5");
    EXPECT_EQ(TResourceLocalizer::LoadText(3000, 32), "st\xE5pec");
    // The literal is split because a hex escape takes every hex digit after it: the d and e of
    // "dek" would otherwise join \xE1.
    EXPECT_EQ(TResourceLocalizer::LoadText(1000, 29), "pr\xE1zdn\xFD \xF8\xE1" "dek");
    EXPECT_EQ(TResourceLocalizer::LoadText(3000, 6).substr(0, 9), "Vykonan\xE9 ");
}

TEST(LoadText, EveryTextHasACodePage1250Form) {
    // A letter outside the code page would come out as '?'.
    for (int base : {1000, 2000, 3000}) {
        // The numbers run from 0 to 46 inclusive, 47 texts per language; a text added at the end
        // needs this bound raised, and the 47s in the test above too.
        for (int n = 0; n <= 46; ++n) {
            const std::string text = TResourceLocalizer::LoadText(base, n);
            EXPECT_FALSE(text.empty()) << base + n;
            EXPECT_LE(text.size(), 255u) << base + n;
            // This also rules out a genuine question mark in a text, since it can't be told from a
            // failed conversion.
            EXPECT_EQ(text.find('?'), std::string::npos) << base + n;
        }
    }
}

TEST(ListLanguages, ListsTheThreeLanguagesInOrderOfBase) {
    // The stale entry shows that the list is replaced, not appended to: with appending, the size
    // would be 4.
    std::vector<TResourceLocalizer::Language> list = {{"stale", 7}};
    TResourceLocalizer::ListLanguages(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, tav::Utf8ToCp1250("Čeština"));
    EXPECT_EQ(list[0].base, 1000);
    EXPECT_EQ(list[1].name, "English");
    EXPECT_EQ(list[1].base, 2000);
    EXPECT_EQ(list[2].name, tav::Utf8ToCp1250("Slovenčina"));
    EXPECT_EQ(list[2].base, 3000);
}

TEST(Localizer, FetchesTextsOfTheLanguageInForceAtTheMomentOfUse) {
    tav::Localizer localizer;
    // A new localizer starts in Czech: number 25 gives the text of id 1025.
    EXPECT_EQ(localizer.Text(25), "hotovo");
    localizer.languageBase = 2000;
    EXPECT_EQ(localizer.Text(25), "ready");
    localizer.languageBase = 4000;
    EXPECT_EQ(localizer.Text(24), "");
}

TEST(LocalizedText, ANumberedNameIsLoadTextOfItsNumberEvenForABaseThatNamesNoLanguage) {
    // Base 1001 gives ids 1026 and 1047, so one lookup finds a text and the other is empty; both
    // functions must agree either way.
    for (int base : {1000, 2000, 3000, 1001, 4000, 0}) {
        EXPECT_EQ(tav::LocalizedText(base, tav::TextId::Ready), TResourceLocalizer::LoadText(base, 25)) << base;
        EXPECT_EQ(tav::LocalizedText(base, tav::TextId::BrailleKeyboardItem), TResourceLocalizer::LoadText(base, 46))
            << base;
    }
}

TEST(LocalizedText, ATextWithoutANumberFollowsTheBaseAndFallsBackToEnglish) {
    const char* const czech = "Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.";
    const char* const english = "Can't use the SAPI5 voice, the system's speech service is not available.";
    const char* const slovak = "Nie je možné použiť hlas SAPI5. Systémová služba reči nie je k dispozícii.";
    const struct {
        int base;
        const char* utf8;
    } cases[] = {
        {1000, czech}, {2000, english}, {3000, slovak},
        // Not a language: the numbered texts go empty, this one stays readable.
        {4000, english}, {1001, english}, {2999, english}, {0, english}, {-1000, english},
    };
    // 1001 and 2999 get English, so the base is neither rounded to a language nor summed with the
    // number.
    for (const auto& c : cases) {
        EXPECT_EQ(tav::LocalizedText(c.base, tav::TextId::SystemVoiceRefused), tav::Utf8ToCp1250(c.utf8))
            << "base " << c.base;
    }
    // No id reaches it: the numbered texts end at 46.
    EXPECT_EQ(TResourceLocalizer::LoadText(1000, tav::TextNumber(tav::TextId::SystemVoiceRefused)), "");
}

TEST(SpokenCaption, DropsAcceleratorMarkersAndKeepsADoubledOne) {
    // Markers are read from left to right: in "&&&x" the first two make one "&", and the third is
    // dropped as the marker of x.
    struct {
        const char* caption;
        const char* spoken;
    } cases[] = {
        {"&Ok", "Ok"},
        {"Zvolit hl&as", "Zvolit hlas"},
        {"Rock && roll", "Rock & roll"},
        {"&&&x", "&x"},
        {"ends with &", "ends with "},
        {"no marker", "no marker"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tav::SpokenCaption(c.caption), c.spoken) << c.caption;
}

}  // namespace
