/*
 * Turns a key and the state of the answer around it into lists of steps for the caller to carry
 * out. A key-down is judged on the answer before the edit, while the character to be erased can
 * still be read, and its steps are split into those for now and those for after the edit. A key-up
 * is judged on the caret's new place. What lasts between calls is the edge mark, which the caller
 * owns and the key-up rules update.
 */
#include "keyboard/answer_keys.h"

#include "platform/key_state.h"
#include "platform/words.h"

namespace tav {

namespace {

using Kind = AnswerStep::Kind;

// The character at the caret; code 0 at the end, as the echo has always said it.
std::string CharAt(const std::string& answer, int caret) {
    const bool inside = caret >= 0 && caret < static_cast<int>(answer.size());
    return std::string(1, inside ? answer[caret] : '\0');
}

}  // namespace

AnswerKeyDown AnswerKeyDownSteps(const std::string& answer, int caret, const AnswerKey& key, bool brailleKeysOn) {
    AnswerKeyDown down;
    const int length = static_cast<int>(answer.size());
    if (key.virtualKey == vk::Back || key.virtualKey == vk::Delete) {
        // Backspace takes the character before the caret, Delete the one at it. In "abc",
        // Backspace at caret 0 gives -1 and Delete at caret 3 gives 3; both lie outside the answer
        // and beep.
        const int erased = key.virtualKey == vk::Back ? caret - 1 : caret;
        down.now.push_back({Kind::Click, ""});
        if (erased >= 0 && erased < length) {
            down.after.push_back({Kind::SpeakKey, std::string(1, answer[erased])});
        } else {
            down.now.push_back({Kind::Beep, ""});
        }
    } else if (key.virtualKey == vk::Up && key.alt) {
        down.after.push_back({Kind::ReadAnswer, answer});
    } else if (!brailleKeysOn) {
        // A key that types nothing (a dead key among them) says nothing.
        down.after.push_back({Kind::SpeakKey, key.typed});
    }

    // Tested apart from the chain above, so the screen opens with the braille keys on too, and
    // after an echo pushed there.
    if ((key.virtualKey == vk::Up || key.virtualKey == vk::Down) && !key.alt) {
        down.after.push_back({Kind::OpenVirtualScreen, ""});
    }
    if (key.virtualKey == vk::F4 && key.alt) down.after.push_back({Kind::EndAtOnce, ""});

    if (brailleKeysOn && !key.typed.empty()) {
        down.chord = true;
        // Control keys (Backspace, Enter) still edit.
        down.editActs = static_cast<unsigned char>(key.typed[0]) < 32;
    }
    return down;
}

std::vector<AnswerStep> AnswerKeyUpSteps(const std::string& answer, int caret, const AnswerKey& key,
                                         bool& edgeReached) {
    std::vector<AnswerStep> steps;
    const int length = static_cast<int>(answer.size());
    switch (key.virtualKey) {
        case vk::Left:
            if (answer.empty()) {
                // An empty answer has no character to speak and its caret is at the start already;
                // marking the edge here makes even the first Left beep below.
                edgeReached = true;
            } else if (key.ctrl) {
                steps.push_back({Kind::SpeakWord, WordFrom(answer, caret)});
            } else {
                steps.push_back({Kind::SpeakKey, CharAt(answer, caret)});
            }
            // In "abc" the Left that brings the caret to 0 speaks "a" and sets the mark; the next
            // one speaks "a" again and beeps.
            if (caret > 0) {
                edgeReached = false;
            } else if (edgeReached) {
                steps.push_back({Kind::Beep, ""});
            } else {
                edgeReached = true;
            }
            break;
        case vk::Right:
            if (caret < length) {
                if (key.ctrl) {
                    steps.push_back({Kind::SpeakWord, WordFrom(answer, caret)});
                } else {
                    edgeReached = false;
                    steps.push_back({Kind::SpeakKey, CharAt(answer, caret)});
                }
            } else if (!edgeReached) {
                edgeReached = true;
                steps.push_back({Kind::Click, ""});
            } else {
                steps.push_back({Kind::Click, ""});
                steps.push_back({Kind::Beep, ""});
            }
            break;
        case vk::Home:
            steps.push_back({Kind::SpeakKey, CharAt(answer, caret)});
            break;
        case vk::End:
            steps.push_back({Kind::Click, ""});
            steps.push_back({Kind::Beep, ""});
            break;
        default:
            break;
    }
    return steps;
}

}  // namespace tav
