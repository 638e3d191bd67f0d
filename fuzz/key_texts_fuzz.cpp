#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_file.h"
#include "keyboard/braille_table.h"
#include "platform/error.h"

namespace {

bool PlainDecimal(const std::string& text) {
    size_t pos = text.size() > 1 && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (pos == text.size()) return false;
    for (; pos < text.size(); ++pos)
        if (text[pos] < '0' || text[pos] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = tavfuzz::WriteInput("czech.tky", data, size);

    tav::BrailleTables tables;
    try {
        tables.LoadKeyTexts(path);
    } catch (const tav::Error& e) {
        // Only a code that is not an integer stops the loading of a readable file;
        // the message quotes at most 80 bytes, each visible, and names the line.
        const std::string message = e.what();
        const std::string middle = "' is not a valid integer value (" + path + ", line ";
        const size_t at = message.find(middle);
        FUZZ_CHECK(!message.empty() && message[0] == '\'' && at != std::string::npos);
        FUZZ_CHECK(at <= 1 + 80 * 4 + 3);
        for (size_t i = 0; i < at; ++i) FUZZ_CHECK(static_cast<unsigned char>(message[i]) >= 0x20);
        FUZZ_CHECK(message.back() == ')');
    }
    for (int code = 0; code < 256; ++code) {
        const auto text = tables.KeyTextOf(static_cast<unsigned char>(code));
        bool held = false;
        for (const tav::echokeytype& slot : tables.keyTextTable) held = held || slot.code == code;
        FUZZ_CHECK(text.has_value() == held);
    }

    // The first line's code, read by the key-code parser and by the C library.
    const std::string whole(reinterpret_cast<const char*>(data), size);
    const std::string codePart = whole.substr(0, whole.find_first_of("=\r\n"));
    const auto code = tav::ParseKeyCode(codePart);
    if (PlainDecimal(codePart)) {
        errno = 0;
        const long long value = std::strtoll(codePart.c_str(), nullptr, 10);
        const bool fits = errno == 0 && value >= INT32_MIN && value <= INT32_MAX;
        FUZZ_CHECK(code.has_value() == fits);
        if (fits) FUZZ_CHECK(*code == value);
    }
    return 0;
}
