/*
 * Tables check how a key in the answer box is turned into a list of steps, such as a click, a beep
 * or a spoken character. AnswerKeyDownSteps works from the answer and the caret as they are before
 * the edit box acts; AnswerKeyUpSteps works from the caret where the edit box left it. The second
 * also carries an edge mark from one key to the next, so its cases are sequences. Steps are plain
 * values compared by kind and text, and no window or voice is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/answer_keys.h"
#include "platform/key_state.h"

namespace {

using tav::AnswerKey;
using tav::AnswerKeyDownSteps;
using tav::AnswerKeyUpSteps;
using tav::AnswerStep;
using Kind = tav::AnswerStep::Kind;
using Steps = std::vector<AnswerStep>;
namespace vk = tav::vk;

const AnswerStep kClick{Kind::Click, ""};
const AnswerStep kBeep{Kind::Beep, ""};
const AnswerStep kOpenReview{Kind::OpenVirtualScreen, ""};
const AnswerStep kEnd{Kind::EndAtOnce, ""};
// An empty text still makes a step. The tables keep {Echo("")}, an echo of nothing, apart from {},
// no echo at all.
AnswerStep Echo(const std::string& text) { return {Kind::SpeakKey, text}; }
AnswerStep Word(const std::string& text) { return {Kind::SpeakWord, text}; }
AnswerStep ReadAll(const std::string& text) { return {Kind::ReadAnswer, text}; }

// The arguments are not in the order of the AnswerKey fields: `typed` comes second here and last
// there.
AnswerKey Key(int virtualKey, std::string typed = "", bool alt = false, bool ctrl = false) {
    return {virtualKey, alt, ctrl, std::move(typed)};
}
AnswerKey Alt(int virtualKey) { return Key(virtualKey, "", true); }
AnswerKey Ctrl(int virtualKey) { return Key(virtualKey, "", false, true); }

std::string Describe(const Steps& steps) {
    // Indexed by the number of the Kind, so the names have to stay in the order of that enum. A
    // step without text is printed without brackets, as "Click SpeakKey(a) ".
    static const char* names[] = {"Click", "Beep", "SpeakKey", "SpeakWord", "ReadAnswer", "OpenVirtualScreen",
                                  "EndAtOnce"};
    std::string text;
    for (const auto& step : steps) {
        text += std::string(names[static_cast<int>(step.kind)]);
        if (!step.text.empty()) text += "(" + step.text + ")";
        text += " ";
    }
    return text;
}

TEST(AnswerKeys, KeyDown) {
    constexpr int kLetterA = 65;
    // With the caret at 1 in "ab", Backspace echoes "a" and Delete echoes "b", the character that
    // is about to go. On the braille keyboard a key that types something joins the chord. The edit
    // box is kept from acting on a printing one such as f, but still acts on the control
    // characters of Backspace and Enter. A key that types nothing joins no chord.
    struct Case {
        const char* name;
        std::string answer;
        int caret;
        AnswerKey key;
        bool brailleKeysOn;
        Steps now;
        Steps after;
        bool chord;
        bool editActs;
    } cases[] = {
        {"Backspace echoes the character before the caret", "ab", 1, Key(vk::Back, "\b"), false,
         {kClick}, {Echo("a")}, false, true},
        {"Backspace at the start has nothing to erase", "ab", 0, Key(vk::Back, "\b"), false,
         {kClick, kBeep}, {}, false, true},
        {"Backspace in an empty answer", "", 0, Key(vk::Back, "\b"), false, {kClick, kBeep}, {}, false, true},
        {"Delete echoes the character at the caret", "ab", 1, Key(vk::Delete), false, {kClick}, {Echo("b")}, false,
         true},
        {"Delete at the end has nothing to erase", "ab", 2, Key(vk::Delete), false, {kClick, kBeep}, {}, false, true},
        {"Alt+Up reads the whole answer, and opens no review", "a 1,2", 2, Alt(vk::Up), false,
         {}, {ReadAll("a 1,2")}, false, true},
        {"Alt+Up reads an empty answer as empty", "", 0, Alt(vk::Up), false, {}, {ReadAll("")}, false, true},
        {"a letter echoes what it types", "ab", 2, Key(kLetterA, "a"), false, {}, {Echo("a")}, false, true},
        {"a key that types nothing echoes nothing", "ab", 2, Key(vk::Shift), false, {}, {Echo("")}, false, true},
        {"Up opens the virtual screen after its echo", "ab", 1, Key(vk::Up), false,
         {}, {Echo(""), kOpenReview}, false, true},
        {"Down opens it too", "", 0, Key(vk::Down), false, {}, {Echo(""), kOpenReview}, false, true},
        {"Alt+Down opens nothing", "", 0, Alt(vk::Down), false, {}, {Echo("")}, false, true},
        {"Alt+F4 ends at once", "ab", 1, Alt(vk::F4), false, {}, {Echo(""), kEnd}, false, true},
        {"F4 alone ends nothing", "ab", 1, Key(vk::F4), false, {}, {Echo("")}, false, true},

        {"braille keyboard: a dot key joins the chord and types nothing itself", "ab", 1, Key('F', "f"), true,
         {}, {}, true, false},
        {"braille keyboard: Backspace still erases, and the edit box acts", "ab", 2, Key(vk::Back, "\b"), true,
         {kClick}, {Echo("b")}, true, true},
        {"braille keyboard: Enter types a control character the edit box acts on", "ab", 2,
         Key(vk::Return, "\r"), true, {}, {}, true, true},
        {"braille keyboard: a key typing nothing is no chord key", "ab", 2, Key(vk::Shift), true,
         {}, {}, false, true},
        {"braille keyboard: Up opens the review without an echo", "ab", 2, Key(vk::Up), true,
         {}, {kOpenReview}, false, true},
        {"braille keyboard: Alt+Up still reads the answer", "ab", 2, Alt(vk::Up), true,
         {}, {ReadAll("ab")}, false, true},
    };
    for (const auto& c : cases) {
        // The caret is passed as it was before the key; with the position after it, Backspace
        // would echo the wrong character.
        const auto down = AnswerKeyDownSteps(c.answer, c.caret, c.key, c.brailleKeysOn);
        EXPECT_EQ(down.now, c.now) << c.name << ": " << Describe(down.now);
        EXPECT_EQ(down.after, c.after) << c.name << ": " << Describe(down.after);
        EXPECT_EQ(down.chord, c.chord) << c.name;
        EXPECT_EQ(down.editActs, c.editActs) << c.name;
    }
}

TEST(AnswerKeys, KeyUpWalksTheAnswerAndMarksItsEdges) {
    // Each key's release with the caret where the edit box left it, what is
    // done and the edge mark after it; the mark carries from key to key.
    struct Press {
        AnswerKey key;
        int caret;
        Steps steps;
        bool edgeAfter;
    };
    // An arrival at an edge sets the mark, and a beep follows when the mark was already set. In
    // "ab", Left to 0 echoes "a" and marks; Left again echoes "a" and beeps. The end has no
    // character to echo, so Right clicks there. In an empty answer position 0 is an edge at once
    // and the first Left beeps. Words run from the caret to a space or comma: in "one two,three"
    // position 4 gives "two", 8 gives "three", and 3, the space, gives nothing.
    struct Case {
        const char* name;
        std::string answer;
        std::vector<Press> presses;
    } cases[] = {
        {"Left to the start: the first arrival marks, the next beeps",
         "ab",
         {{Key(vk::Left), 1, {Echo("b")}, false},
          {Key(vk::Left), 0, {Echo("a")}, true},
          {Key(vk::Left), 0, {Echo("a"), kBeep}, true}}},
        {"Right to the end: the first arrival clicks, the next clicks and beeps",
         "ab",
         {{Key(vk::Right), 1, {Echo("b")}, false},
          {Key(vk::Right), 2, {kClick}, true},
          {Key(vk::Right), 2, {kClick, kBeep}, true}}},
        {"moving off an edge clears the mark",
         "ab",
         {{Key(vk::Left), 0, {Echo("a")}, true},
          {Key(vk::Right), 1, {Echo("b")}, false},
          {Key(vk::Left), 0, {Echo("a")}, true}}},
        {"a mark made at the end counts at the start",
         "a",
         {{Key(vk::Right), 1, {kClick}, true}, {Key(vk::Left), 0, {Echo("a"), kBeep}, true}}},
        {"an empty answer beeps at every Left, and Right finds the mark made",
         "",
         {{Key(vk::Left), 0, {kBeep}, true}, {Key(vk::Left), 0, {kBeep}, true}, {Key(vk::Right), 0, {kClick, kBeep}, true}}},
        {"Ctrl+Left and Ctrl+Right read the word from the caret",
         "one two,three",
         {{Ctrl(vk::Left), 4, {Word("two")}, false},
          {Ctrl(vk::Right), 8, {Word("three")}, false},
          {Ctrl(vk::Right), 3, {Word("")}, false}}},
        {"Ctrl+Right leaves the mark as it is; at the end it clicks as Right does",
         "ab",
         {{Key(vk::Left), 0, {Echo("a")}, true},
          {Ctrl(vk::Right), 1, {Word("b")}, true},
          {Ctrl(vk::Right), 2, {kClick, kBeep}, true}}},
        {"Ctrl+Left to the start reads the first word and marks the edge",
         "go on",
         {{Ctrl(vk::Left), 0, {Word("go")}, true}, {Ctrl(vk::Left), 0, {Word("go"), kBeep}, true}}},
        {"Home speaks the first character, End clicks and beeps, neither marks",
         "ab",
         {{Key(vk::Home), 0, {Echo("a")}, false}, {Key(vk::End), 2, {kClick, kBeep}, false}}},
        {"Home in an empty answer speaks code 0", "", {{Key(vk::Home), 0, {Echo(std::string(1, '\0'))}, false}}},
        {"other keys do nothing and keep the mark",
         "ab",
         {{Key(vk::Left), 0, {Echo("a")}, true},
          {Key('A', "a"), 1, {}, true},
          {Key(vk::Up), 1, {}, true},
          {Key(vk::Back, "\b"), 0, {}, true}}},
    };
    for (const auto& c : cases) {
        // Reset for each case but not for each key, since the sequences test how the mark carries
        // over.
        bool edgeReached = false;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            const Press& p = c.presses[i];
            // `edgeReached` goes in as the previous key left it and comes back updated, so the
            // presses have to run in order.
            const Steps steps = AnswerKeyUpSteps(c.answer, p.caret, p.key, edgeReached);
            EXPECT_EQ(steps, p.steps) << c.name << ", key " << i + 1 << ": " << Describe(steps);
            EXPECT_EQ(edgeReached, p.edgeAfter) << c.name << ", key " << i + 1;
        }
    }
}

}  // namespace
