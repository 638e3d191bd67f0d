#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/event_pump.h"
#include "platform/sound_device.h"
#include "runtime/runtime_host.h"

namespace tav {

// Spaces and control characters: what INPUT and the number reader skip and
// a printed line's leading blanks are made of.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The screen cursor: col is the number of characters already used on the
// current line (0 to 80), row the current line (0 to 23).
struct tscrcursor {
    uint8_t col = 0;
    uint8_t row = 0;

    void SetCol(uint8_t c) { col = c; }
    void SetRow(uint8_t r) { row = r; }
    uint8_t GetCol() const { return col; }
    uint8_t GetRow() const { return row; }
};

// The process-wide state of the runtime, read and written by the windows too.
struct RuntimeState {
    static constexpr int kScreenWidth = 80;
    static constexpr int kScreenHeight = 24;
    static constexpr size_t kRamSize = 65536;

    tscrcursor screenCursor;
    uint8_t endMode = 0;
    bool screenPaging = false;
    // The 24 lines of printmemo, code page 1250; a line printed on holds 80 characters.
    std::vector<std::string> screen = std::vector<std::string>(kScreenHeight);
    std::string keyBuffer;
    std::string inputRest;
    uint8_t lastOctave = 1;
    int32_t lastDuration = 1;
    bool noteSounding = false;
    bool deviceSoundsOn = true;
    int soundVolume = 0;
    std::array<uint8_t, kRamSize> ramImage{};
    // The user's locale decimal separator, for writing and reading numbers.
    char decimalSeparator = '.';
};

class Runtime {
public:
    Runtime(RuntimeHost& host, EventPump& pump);

    RuntimeState state;

    // Null means no wave bank is loaded: every wave lookup fails.
    void SetSoundDevice(SoundDevice* device) { sound_ = device; }

    // screen.cpp
    void InitScreen();
    void PrintText(const std::string& text, uint8_t mode);
    void PrintNumber(double x, uint8_t mode);
    void WriteScreen(const std::string& text);
    void ScreenFullWait(int& c, int& r);
    void ClearScreen();
    void ResetRunState();
    // The screen lines, each followed by CR LF.
    std::string ScreenText() const;
    // The line the program is on when it has printed on it, else the line
    // printed last; a blank line gives the one above it. Without trailing blanks.
    std::string CurrentLine() const;

    // input.cpp
    void InputText(std::string& variable, uint8_t mode);
    void InputNumber(double& variable, uint8_t mode);
    std::string TakeKey();

    // sound.cpp
    void Sound(const std::vector<double>& notes, double octave, double duration);
    void Beep();
    void Click(double n);
    void TimerTimer();

    // memory_image.cpp
    // A missing file is no error. Failures throw tav::Error naming the file;
    // the image is then all zeros and the file is remembered as unreadable.
    void LoadRamImage(const std::string& path = "ram.dat");
    // Replaces the file atomically with exactly 65536 bytes. A file that was
    // there but could not be read by the last load is kept: the save writes
    // nothing and throws a tav::Error that says so.
    void SaveRamImage(const std::string& path = "ram.dat") const;
    // Addresses outside 0..65535 read as 0.
    uint8_t Peek(double address) const;

private:
    bool Ask(uint8_t mode, std::string& answer);
    // Null for a wave already reported missing in this session.
    Wave* FindWave(const std::string& name);

    RuntimeHost& host_;
    EventPump& pump_;
    // The image file the last load could not read, and why ("" when it loaded).
    std::string unreadableImage_;
    int unreadableError_ = 0;
    SoundDevice* sound_ = nullptr;
    // Waves the bank lacked when first asked for: each is reported once, then skipped.
    std::set<std::string> missingWaves_;
};

// number_text.cpp
// The general format with 15 significant digits: 50, -2.5, 0.0001, 1E-5, 1.5E20.
std::string NumberText(double x, char decimalSeparator);
// The INPUT number syntax: blanks, sign, digits with at most one separator,
// an optional exponent, blanks. A value beyond the range of a double is not a number.
bool ParseNumber(const std::string& text, char decimalSeparator, double& value);
// Truncation toward zero, saturated to the 64-bit range; NaN gives 0.
int64_t TruncateToInteger(double x);

}  // namespace tav
