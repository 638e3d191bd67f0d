/*
 * Checks the conversion between UTF-8 and the single-byte code page 1250 in both directions.
 */
#include <gtest/gtest.h>

#include "platform/cp1250.h"

namespace {

TEST(Cp1250, CzechAndSlovakLettersRoundTrip) {
    const std::string utf8 = "Příliš žluťoučký kůň úpěl ďábelské ódy; ľĺôŕ ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ";
    std::string cp = tav::Utf8ToCp1250(utf8);
    EXPECT_EQ(cp.size(), 60u);  // one byte per character
    EXPECT_EQ(tav::Cp1250ToUtf8(cp), utf8);
    // Fixed byte values are checked too, since a round trip would also succeed with a wrong but
    // consistent mapping.
    EXPECT_EQ(static_cast<unsigned char>(tav::Utf8ToCp1250("ř")[0]), 0xF8);
    EXPECT_EQ(static_cast<unsigned char>(tav::Utf8ToCp1250("Ž")[0]), 0x8E);
    EXPECT_EQ(static_cast<unsigned char>(tav::Utf8ToCp1250("§")[0]), 0xA7);
}

TEST(Cp1250, CharactersWithoutAFormBecomeQuestionMarks) {
    // The euro sign does have a byte, 0x80; the literal is split so that b is not read into the
    // hex escape.
    EXPECT_EQ(tav::Utf8ToCp1250("a€b"), std::string("a\x80" "b"));
    EXPECT_EQ(tav::Utf8ToCp1250("日本"), "??");
    EXPECT_EQ(tav::Utf8ToCp1250("x\xC3"), "x?");  // truncated sequence
    EXPECT_EQ(tav::Cp1250ToUtf8(std::string("\x81", 1)), "\xC2\x81");
}

}  // namespace
