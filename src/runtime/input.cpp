/*
 * Reads typed values for a running program. One dialog answer may hold several values separated by
 * commas: a call takes the first and leaves the remainder in state.inputRest, which later calls
 * use up before asking again, unless mode 0 or 2 discards it. Text and number input share that
 * remainder, but only text input understands quotes. Key polling is separate and works on
 * state.keyBuffer.
 */
#include "runtime/runtime.h"

#include "platform/string_table.h"

namespace tav {
namespace {

std::string Trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool StartsWith(const std::string& text, char c) { return !text.empty() && text.front() == c; }

}  // namespace

bool Runtime::Ask(uint8_t mode, std::string& answer) {
    if (mode == 1 || mode == 2) PrintText(host_.LocalText(TextNumber(TextId::EnterData)), 0);
    answer.clear();
    return host_.ShowInputDialog(answer);
}

void Runtime::InputText(std::string& variable, uint8_t mode) {
    std::string& rest = state.inputRest;
    if (mode == 0 || mode == 2) rest.clear();
    if (rest.empty()) {
        std::string answer;
        if (Ask(mode, answer)) {
            rest = Trimmed(answer);
            // In a fresh answer a leading comma means that the first value is empty: ",5" gives ""
            // and leaves "5" for the next call.
            if (StartsWith(rest, ',')) {
                variable.clear();
                rest.erase(0, 1);
                return;
            }
        }
    }
    // Reached with nothing to read when the dialog was closed without OK or the answer was blank;
    // the variable then keeps its value.
    if (rest.empty()) return;

    // A remainder can start with the comma that followed a quoted value: "a,b",c typed with those
    // quotes gives a,b and leaves ,c behind. That comma only separates, so it is dropped.
    if (StartsWith(rest, ',')) rest.erase(0, 1);
    rest = Trimmed(rest);
    if (!StartsWith(rest, '"')) {
        const size_t comma = rest.find(',');
        if (comma != std::string::npos) {
            variable = rest.substr(0, comma);
            rest = Trimmed(rest.substr(comma + 1));
        } else {
            variable = rest;
            rest.clear();
        }
        return;
    }
    rest.erase(0, 1);
    const size_t quote = rest.find('"');
    if (quote != std::string::npos) {
        variable = rest.substr(0, quote);
        rest = Trimmed(rest.substr(quote + 1));
    } else {
        // Without a closing quote the value takes everything left, commas included.
        variable = rest;
        rest.clear();
    }
}

void Runtime::InputNumber(double& variable, uint8_t mode) {
    std::string& rest = state.inputRest;
    if (mode == 0 || mode == 2) rest.clear();
    const std::string saved = rest;
    bool shown = false;
    for (;;) {
        bool valid = true;
        if (rest.empty()) {
            std::string answer;
            if (Ask(mode, answer)) {
                shown = true;
                // Confirming an empty dialog gives 0, while closing it otherwise leaves the
                // variable as it was.
                if (answer.empty()) variable = 0;
                rest = Trimmed(answer);
                if (StartsWith(rest, ',')) {
                    variable = 0;
                    rest.erase(0, 1);
                    return;
                }
            }
        }
        if (!rest.empty()) {
            if (StartsWith(rest, ',')) rest.erase(0, 1);
            rest = Trimmed(rest);
            double value = 0;
            const size_t comma = rest.find(',');
            if (comma != std::string::npos) {
                if (ParseNumber(rest.substr(0, comma), state.decimalSeparator, value))
                    variable = value;
                else
                    valid = false;
                rest = Trimmed(rest.substr(comma + 1));
            } else {
                if (rest.empty())
                    variable = 0;
                else if (ParseNumber(rest, state.decimalSeparator, value))
                    variable = value;
                else
                    valid = false;
                rest.clear();
            }
        }
        if (valid) return;
        if (!shown) {
            // A bad value left over from an earlier answer cannot be typed again.
            variable = 0;
            return;
        }
        // This point is reached only after a dialog was shown, which requires an empty remainder
        // on entry. Restoring it therefore drops what followed the bad value, and the loop asks
        // again.
        rest = saved;
        PrintText(host_.LocalText(TextNumber(TextId::PleaseRetype)), 0);
    }
}

std::string Runtime::TakeKey() {
    // Pending events run first so that key presses still queued can reach the buffer before it is
    // taken.
    pump_.ProcessPending();
    std::string key = std::move(state.keyBuffer);
    // A moved-from string has unspecified content, so it is cleared explicitly.
    state.keyBuffer.clear();
    return key;
}

}  // namespace tav
