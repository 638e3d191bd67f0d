#include <string>
#include <vector>

#include "fuzz_file.h"
#include "keyboard/braille_table.h"

namespace {

// Every dot string a chord can produce: empty, the space bar, "1" ... "123456".
std::vector<std::string> AllChords() {
    std::vector<std::string> chords{"", " "};
    for (int mask = 1; mask < 64; ++mask) {
        std::string dots;
        for (int dot = 0; dot < 6; ++dot)
            if (mask & (1 << dot)) dots += static_cast<char>('1' + dot);
        chords.push_back(dots);
    }
    return chords;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> chords = AllChords();
    const std::string& path = tavfuzz::WriteInput("czech.tbt", data, size);

    // A readable file has no invalid lines: loading never throws here.
    tav::BrailleTables tables;
    tables.LoadBrailleTable(path);
    FUZZ_CHECK(tables.prefixCount >= 0 && tables.prefixCount <= tav::BrailleTables::kPrefixSlots);
    FUZZ_CHECK(tables.characterCount >= 0 && tables.characterCount <= tav::BrailleTables::kCharacterFileLimit);

    std::vector<std::string> prefixes{""};
    for (int i = 0; i < tables.prefixCount; ++i) {
        const std::string& name = tables.prefixTable[i].name;
        FUZZ_CHECK(!name.empty() && name[0] == '#');
        prefixes.push_back(name);
    }
    for (int i = 0; i < tables.characterCount; ++i) {
        const std::string& prefix = tables.characterTable[i].prefix;
        FUZZ_CHECK(prefix.empty() || prefix[0] == '#');
    }

    // Every chord under every prefix: the prefix afterwards is empty, the one
    // before, or a prefix of the table; the space always types a space.
    for (const std::string& before : prefixes) {
        for (const std::string& chord : chords) {
            std::string after = before;
            const std::string text = tables.DecodeChord(chord, after);
            bool known = after.empty() || after == before;
            for (const std::string& p : prefixes) known = known || after == p;
            FUZZ_CHECK(known);
            if (chord == " ") FUZZ_CHECK(text == " " && after.empty());
            if (chord.empty()) FUZZ_CHECK(text.empty() && after == before);
            if (after != before && !after.empty()) FUZZ_CHECK(text.empty());
        }
    }

    // Loading again over a full table starts from empty tables.
    tables.LoadBrailleTable(path);
    FUZZ_CHECK(tables.prefixCount == static_cast<int>(prefixes.size()) - 1);
    return 0;
}
