#pragma once
#include <string>
#include <vector>

namespace tav {

// The built-in texts of the three interface languages. Text N of a language
// is the string whose id is the language's base (1000 Czech, 2000 English,
// 3000 Slovak) plus N; texts are code page 1250 bytes.
class TResourceLocalizer {
public:
    // The string with id base + offset, or empty when there is none; at most
    // 255 characters. The base is not checked, so 1001 gives Czech text N + 1.
    static std::string LoadText(int base, int offset);

    struct Language {
        std::string name;
        int base;
    };
    // The languages in ascending order of base: every base 1000, 2000, ... up
    // to the first one without a text 0, which is the language's own name.
    // The list is cleared first.
    static void ListLanguages(std::vector<Language>& list);
};

// A caption as a voice should read it: "&" marks the accelerator letter for
// the eye only, and "&&" stands for one "&".
std::string SpokenCaption(const std::string& caption);

// The system's own texts by name, with when each is shown or spoken. The
// value of a numbered text is its number N (string base + N of the table):
// programs and files know the texts by these numbers, so they never change.
// Every new text gets a name and a note here.
enum class TextId : int {
    LanguageName = 0,             // the language's own name, an item of the environment dialog's language group
    ProductName = 1,              // main window title after the program's name and " - "; the about box's product name
    ProgramMenu = 2,              // main menu "Program"
    RunItem = 3,                  // Program menu item that runs the program
    SettingsMenu = 4,             // main menu "Settings"
    EnvironmentItem = 5,          // Settings menu item that opens the environment dialog, "..." appended
    RestartToApply = 6,           // message after the environment dialog is confirmed with another language
    OkButton = 7,                 // OK button of the environment, sounds, about and input dialogs
    CancelButton = 8,             // Cancel button of the environment and sounds dialogs
    LanguageGroup = 9,            // caption of the environment dialog's language group
    EnvironmentTitle = 10,        // caption of the environment dialog
    VoiceDialogTitle = 11,        // caption of the voice dialog; spoken when it becomes active
    VoicesLabel = 12,             // voice dialog: label of the voice list
    PitchLabel = 13,              // voice dialog: label of the pitch control
    SpeedLabel = 14,              // voice dialog: label of the speed control
    VolumeLabel = 15,             // voice dialog: label of the volume control
    ChooseVoiceButton = 16,       // voice dialog: the button that takes the chosen voice
    CloseButton = 17,             // Close button of the voice dialog and of the virtual screen
    VoiceNotAllowed = 18,         // message when the Voice item is used while the voice is turned off
    VoiceSelected = 19,           // spoken when the voice dialog is closed with OK
    SoundsItem = 20,              // Settings menu item that opens the sounds dialog, "..." appended
    SoundsTitle = 21,             // caption of the sounds dialog
    UseVoiceCheckBox = 22,        // sounds dialog: the check box that allows the voice
    EnterData = 23,               // caption of the input dialog; printed as the prompt of INPUT
    FileWord = 24,                // the language's word in file names: "<word>.tky", the key-text file read at start-up
    Ready = 25,                   // printed when the program has ended
    ScreenTitle = 26,             // caption of the virtual screen; spoken when it opens
    UseSystemVoiceItem = 27,      // Settings menu item that switches to the system voice
    SoundVolumeLabel = 28,        // sounds dialog: label of the sound volume control
    EmptyLine = 29,               // spoken for an empty line of the virtual screen or an empty input entry
    EndOfScreen = 30,             // spoken when the virtual screen closes
    LineWord = 31,                // first word of the virtual screen's position report
    ColumnWord = 32,              // second word of the virtual screen's position report
    ExitItem = 33,                // Program menu item that ends the system
    HelpMenu = 34,                // main menu "Help"
    AboutItem = 35,               // Help menu item that opens the about box
    AboutTitle = 36,              // caption of the about box
    VersionWord = 37,             // about box: the word before the version number
    VoiceItem = 38,               // Settings menu item that opens the voice dialog, "..." appended
    DeviceSoundsCheckBox = 39,    // sounds dialog: the check box that turns the system's sounds on
    NoVoiceToAllow = 40,          // message when the voice is allowed in the sounds dialog but no voice exists
    ScreenFull = 41,              // spoken when the screen is full and waits for a key
    FileNotFound = 42,            // said and shown at start-up when the wave bank is missing, " sounds.dat" appended
    StoredVoiceNotFound = 43,     // said and shown when the voice named in the settings file is missing, its name appended
    PleaseRetype = 44,            // printed when a number entry must be typed again
    ExitProgramButton = 45,       // input dialog: the button that ends the program
    BrailleKeyboardItem = 46,     // Settings menu item that switches the braille keyboard

    // Texts without a number: they sit in the table beside the others, but no
    // id reaches them, so the numbered texts stay exactly 0 to 46.
    // Said and shown, ahead of the reason, when the system voice cannot speak:
    // switched on, found chosen at start-up, or lost while in use.
    SystemVoiceRefused,

    // The program's own reports of a file it reads or writes, said and shown
    // by the general error report; %1, %2... are the pieces put in (Error).
    WaveBankNotABank,          // sounds.dat does not start as a wave bank: %1 the file
    WaveBankTruncated,         // the wave bank ends inside its header: %1 the file
    WaveBankVersion,           // a wave bank of another version: %1 the file, %2 the version
    WaveBankTruncatedAtNumber, // the wave bank ends inside a wave's name: %1 the file, %2 the wave's number
    WaveBankDamagedAtNumber,   // a wave's name is not a name: %1 the file, %2 the wave's number
    WaveBankTruncatedAtWave,   // the wave bank ends inside a wave: %1 the file, %2 the wave's name
    WaveBankDamagedAtWave,     // a wave's flags are damaged: %1 the file, %2 the wave's name
    WaveBankWaveTwice,         // two waves of one name: %1 the file, %2 the name
    WaveBankTrailingData,      // bytes after the last wave: %1 the file
    WaveBankUnreadable,        // the wave bank cannot be read: %1 the file, %2 the reason
    WaveNotDecoded,            // a wave of the bank is no sound: %1 the wave, %2 the file, %3 the reason
    MoreWavesNotDecoded,       // after the first five such waves: %1 how many more
    FileUnreadable,            // a file cannot be read: %1 the file, %2 the reason
    FileMissing,               // a data file is not there: %1 the file
    FileMissingLookedIn,       // a data file no place holds: %1 the file, %2 the places, one a line
    FileUnwritable,            // a file cannot be written: %1 the file, %2 the reason
    NotAnInteger,              // a key-text line whose code is no integer: %1 a quote, %2 the file, %3 the line number
    SettingsDefaultsUsed,      // after FileUnreadable of the settings file at start-up
    SettingsNotSaved,          // after FileUnwritable of the settings file
    SettingsNotUnicode,        // a settings file marked as Unicode that is not: %1 the file, %2 "UTF-16"
    SettingNotOnOneLine,       // a value that would break the settings file's lines: %1 the key, %2 the section
    MemoryImageKept,           // the memory image was unreadable at start-up: %1 the file, %2 the reason

    // The reasons put into those reports (ReasonPiece, platform/error.h), and
    // the line under them, in the box only, with the system's own words.
    ReasonNoSpace,             // the disk is full (ENOSPC, EDQUOT)
    ReasonReadOnly,            // the file system is read-only (EROFS)
    ReasonNoPermission,        // the user may not (EACCES, EPERM)
    ReasonNotFound,            // no such file or folder (ENOENT, ENOTDIR)
    ReasonNotAPlainFile,       // a folder, FIFO or device stands in the file's place
    ReasonTooLarge,            // larger than any file of its kind
    ReasonSystemError,         // any other failure
    SystemMessage,             // %1 the system's own words
    WaveNotFound,              // a sound the program plays is not in the wave bank: %1 the wave's name

    // The reasons told after SystemVoiceRefused, and the system voice's return.
    SystemVoiceUnreachable,        // the service cannot be connected
    SystemVoiceConnectionLost,     // the connection went away
    SystemVoiceNotAnswering,       // the service did not answer in time
    SystemVoiceRefusedCall,        // the service refused a call while connected
    SystemVoiceNotBuiltIn,         // this build has no speech service
    SystemVoiceMarkupAsPlainText,  // a key text's markup was not understood, the text appended
    SystemVoiceBack,               // spoken when the chosen system voice speaks again

    // Said and shown once, when the main window shows, when the audio output
    // cannot play: the wave bank's output first, else the voice's.
    AudioOutputMissing,            // no audio device opens for the sounds
    AudioOutputNotSetUp,           // the device opened but cannot be set up for playing
    VoiceOutputMissing,            // no audio device opens for the in-process voice
    VoiceOutputNotSetUp,           // the device opened but cannot be set up for the voice

    // Spoken when the screen's font is made larger or smaller: %1 its size in points.
    ScreenFontSize,
};

// The number of a numbered text, for the paths that pass texts by number
// (the runtime's LocalText).
constexpr int TextNumber(TextId id) { return static_cast<int>(id); }

// Text `id` of the language with this base. A numbered text is exactly
// LoadText(base, its number). A text without a number is chosen by the base
// alone, and a base that names no language gets the English one, so that such
// a message is never lost.
std::string LocalizedText(int base, TextId id);

// The pattern with the pieces put in for %1, %2... (up to %9).
std::string Substitute(const std::string& pattern, const std::vector<std::string>& pieces);

// Text `id` with the pieces put in for %1, %2... (up to %9).
std::string FormatText(int base, TextId id, const std::vector<std::string>& pieces);

// The language in force for the whole process.
struct Localizer {
    int languageBase = 1000;
    std::string Text(TextId id) const { return LocalizedText(languageBase, id); }
    // Text number n, where the number comes as data (the runtime's LocalText).
    std::string Text(int n) const { return TResourceLocalizer::LoadText(languageBase, n); }
};

// A line or an answer as it is read out whole: an empty one is read as the
// word for an empty line (text 29).
std::string TextOrEmptyLine(const Localizer& texts, const std::string& text);

}  // namespace tav
