#include <gtest/gtest.h>

#include "platform/cp1250.h"
#include "platform/speechd/ssml.h"

namespace {

struct MarkupCase {
    const char* name;
    const char* markup;
    const char* expected;  // nullptr: not well-formed, spoken as plain text
};

const MarkupCase kCases[] = {
    {"plain words are wrapped", "velké a", "<speak>velké a</speak>"},
    {"empty text", "", "<speak></speak>"},
    {"element with attributes", "<prosody pitch=\"high\" rate='slow'>A</prosody>",
     "<speak><prosody pitch=\"high\" rate='slow'>A</prosody></speak>"},
    {"empty element", "a<break time=\"200ms\"/>b", "<speak>a<break time=\"200ms\"/>b</speak>"},
    {"empty element with space", "<break time=\"1s\" />", "<speak><break time=\"1s\" /></speak>"},
    {"nested elements", "<s><emphasis>x</emphasis> y</s>", "<speak><s><emphasis>x</emphasis> y</s></speak>"},
    {"predefined entities", "a &amp; b &lt; c &gt; &quot;&apos;", "<speak>a &amp; b &lt; c &gt; &quot;&apos;</speak>"},
        {"decimal and hex references", "&#65;&#x10D;", "<speak>&#65;&#x10D;</speak>"},
    {"reference in an attribute", "<say-as interpret-as=\"a&amp;b\">x</say-as>",
     "<speak><say-as interpret-as=\"a&amp;b\">x</say-as></speak>"},
    {"comment", "a<!-- note -->b", "<speak>a<!-- note -->b</speak>"},
    {"cdata", "<![CDATA[a < b & c]]>", "<speak><![CDATA[a < b & c]]></speak>"},
    {"greater-than in text", "a > b", "<speak>a > b</speak>"},
    {"speak root passes unchanged", "<speak>ahoj</speak>", "<speak>ahoj</speak>"},
    {"speak root with space around", "  <speak version=\"1.0\">x</speak>\n", "  <speak version=\"1.0\">x</speak>\n"},
    {"speak beside text is wrapped", "<speak>a</speak> b", "<speak><speak>a</speak> b</speak>"},
    {"two top elements are wrapped", "<s>a</s><s>b</s>", "<speak><s>a</s><s>b</s></speak>"},
    {"non-ASCII element name", "<věta>x</věta>", "<speak><věta>x</věta></speak>"},

    {"bare ampersand", "a & b", nullptr},
    {"bare less-than", "a < b", nullptr},
    {"unknown entity", "&nbsp;", nullptr},
    {"reference without semicolon", "&amp b", nullptr},
    {"reference to a forbidden character", "&#1;", nullptr},
    {"reference beyond Unicode", "&#x110000;", nullptr},
    {"empty character reference", "&#;", nullptr},
    {"upper-case X in a hex reference", "&#X41;", nullptr},
    {"unclosed element", "<s>a", nullptr},
    {"stray end tag", "a</s>", nullptr},
    {"crossed elements", "<a><b></a></b>", nullptr},
    {"end tag of another name", "<a></b>", nullptr},
    {"unquoted attribute", "<a x=1>y</a>", nullptr},
    {"attribute without value", "<a x>y</a>", nullptr},
    {"attributes without space", "<a x='1'y='2'/>", nullptr},
    {"duplicate attribute", "<a x='1' x='2'/>", nullptr},
    {"less-than in attribute", "<a x='<'/>", nullptr},
    {"unterminated attribute", "<a x='1/>", nullptr},
    {"tag cut short", "<a", nullptr},
    {"name starting with a digit", "<1a/>", nullptr},
    {"declaration cannot be wrapped", "<?xml version=\"1.0\"?><speak>a</speak>", nullptr},
    {"processing instruction", "a<?pi x?>", nullptr},
    {"doctype", "<!DOCTYPE speak><speak/>", nullptr},
    {"double dash in a comment", "<!-- a -- b -->", nullptr},
    {"unterminated comment", "<!-- a", nullptr},
    {"unterminated cdata", "<![CDATA[a", nullptr},
    {"cdata end in text", "a ]]> b", nullptr},
    {"control character", "a\x01" "b", nullptr},
};

TEST(SpeechdMarkup, WellFormedFragmentsBecomeSsmlOthersStayPlain) {
    for (const MarkupCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> ssml = tav::ToSsml(c.markup);
        if (c.expected == nullptr) {
            EXPECT_FALSE(ssml.has_value()) << "accepted: " << *ssml;
        } else {
            ASSERT_TRUE(ssml.has_value());
            EXPECT_EQ(*ssml, c.expected);
        }
    }
}

TEST(SpeechdMarkup, KeyTextsFromCodePage1250CheckAfterConversion) {
    // The key-text files hold code page 1250; the check runs on the UTF-8 the service gets.
    const std::string echo = tav::Cp1250ToUtf8(tav::Utf8ToCp1250("<emphasis>velké Č</emphasis>"));
    EXPECT_EQ(tav::ToSsml(echo), std::optional<std::string>("<speak><emphasis>velké Č</emphasis></speak>"));
}

}  // namespace
