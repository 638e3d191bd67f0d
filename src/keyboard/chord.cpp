/*
 * Collects the dot keys held down into a string and has the braille tables decode it. Capture at a
 * press must come before decoding at a release, which empties the string.
 */
#include "keyboard/chord.h"

#include <array>

namespace tav {
namespace {

constexpr std::array<int, 6> kDotKeys = {vk::F, vk::D, vk::S, vk::J, vk::K, vk::L};

}  // namespace

void CaptureChord(ChordState& chord, const KeyState& keys) {
    chord.chordDots.clear();
    // Going through the keys in dot order keeps the digits ascending, as DecodeChord compares
    // whole strings: F and J down give "14" whichever came first.
    for (std::size_t dot = 0; dot < kDotKeys.size(); ++dot) {
        if (keys.IsDown(kDotKeys[dot])) chord.chordDots += static_cast<char>('1' + dot);
    }
    if (!chord.chordDots.empty()) return;
    if (keys.IsDown(vk::Space)) chord.chordDots.push_back(' ');
    chord.currentPrefix.clear();
}

std::string CompleteChord(ChordState& chord, const BrailleTables& tables) {
    std::string text = tables.DecodeChord(chord.chordDots, chord.currentPrefix);
    chord.chordDots.clear();
    return text;
}

std::string PreviewChord(ChordState& chord, const BrailleTables& tables) {
    // Starting again from the committed prefix lets a preview be repeated without using up a
    // capital sign.
    chord.currentPrefix = chord.savedPrefix;
    return tables.DecodeChord(chord.chordDots, chord.currentPrefix);
}

std::string CommitChord(ChordState& chord, const BrailleTables& tables) {
    std::string text = PreviewChord(chord, tables);
    chord.savedPrefix = chord.currentPrefix;
    chord.chordDots.clear();
    return text;
}

}  // namespace tav
