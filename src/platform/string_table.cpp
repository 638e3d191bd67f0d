/*
 * Supplies the program's texts in three languages as code page 1250 strings, and prepares them for
 * display and speech. A text is addressed by a language base (1000, 2000 or 3000) plus its row
 * number, and rows are found by position alone, so their order must agree with the numbers
 * TextNumber gives. LoadText reaches just the numbered rows at the front; LocalizedText reaches
 * the named ones behind them as well. Both read one table that is converted on first use.
 * FormatText builds on LocalizedText and fills in the placeholders.
 */
#include "platform/string_table.h"

#include <array>
#include <cstdint>
#include <iterator>

#include "platform/cp1250.h"

namespace tav {
namespace {

// Rows 0 to 46 can be reached by a numeric id. This is also the limit that Find checks, so raising
// it opens further rows to such ids.
constexpr int kNumberedTextCount = 47;
// Derived from the last named text. A text appended after ScreenFontSize must take its place here,
// or the row count check below fails to compile.
constexpr int kTextCount = TextNumber(TextId::ScreenFontSize) + 1;
// Column index, not a base: the English base is 2000, and 2000 / 1000 - 1 = 1.
constexpr int kEnglish = 1;
// A further language needs a new column in each row as well as a higher count here; its base would
// then be 4000.
constexpr int kLanguageCount = 3;
// Counted in bytes, which equals characters in code page 1250. Applied by LoadText alone.
constexpr std::size_t kMaxTextLength = 255;

// Stops the build when a text is added or removed among the numbered ones without adjusting the
// count. It pins only the last number, so two swapped entries go unnoticed.
static_assert(TextNumber(TextId::BrailleKeyboardItem) == kNumberedTextCount - 1);

// One row per text, in the order of the language bases: the numbered texts,
// then those without a number.
constexpr const char* kTexts[][kLanguageCount] = {
    /*  0 */ {"Čeština", "English", "Slovenčina"},
    /*  1 */ {"Překladač Tavela Basicu", "Tavela Basic Interpreter", "Prekladač Tavela Basicu"},
    /*  2 */ {"&Program", "&Program", "&Program"},
    /*  3 */ {"&Spustit", "&Start", "&Spustiť"},
    /*  4 */ {"Na&stavení", "&Settings", "Na&stavenia"},
    /*  5 */ {"Prostř&edí", "&Environment", "Prostr&edie"},
    /*  6 */ {"Provedené změny se projeví až poté, co znovu spustíte program.", "Your changes will be applied after you restart the program.", "Vykonané zmeny sa prejavia až po najbližšom spustení programu."},
    /*  7 */ {"&Ok", "&OK", "&Ok"},
    /*  8 */ {"Zrušit", "Cancel", "Zrušiť"},
    /*  9 */ {"&jazyk", "&Language", "&jazyk"},
    /* 10 */ {"Nastavení prostředí", "environment settings", "Nastavenie prostredia"},
    /* 11 */ {"Nastavení hlasu", "Voice settings", "Nastavenie hlasu"},
    /* 12 */ {"&Hlasy", "&Voices", "&Hlasy"},
    /* 13 */ {"&Výška", "&Pitch", "&Výška"},
    /* 14 */ {"&Rychlost", "&Speed", "&Rýchlosť"},
    /* 15 */ {"Hla&sitost", "Vo&lume", "Hla&sitosť"},
    /* 16 */ {"Zvolit hl&as", "&Choose voice", "Zvoliť hl&as"},
    /* 17 */ {"Za&vřít", "&Close", "Za&vrieť"},
    /* 18 */ {"Používání hlasu není povoleno. Povolit jej můžete v menu Nastavení/Zvuky.", "The voice is turned off. You can turn it on in the Sounds dialog, menu Settings", "Používanie hlasu nie je povolené. Povoliť ho môžete v menu Nastavenia/Zvuky."},
    /* 19 */ {"Hlas vybrán.", "Voice selected.", "Hlas vybratý."},
    /* 20 */ {"&Zvuky", "&Sounds", "&Zvuky"},
    /* 21 */ {"Nastavení zvuků", "Sounds settings", "Nastavenie zvukov"},
    /* 22 */ {"Povolit &hlas", "Use the &voice", "Povoliť &hlas"},
    /* 23 */ {"Vlož data", "Enter data", "Vlož data"},
    /* 24 */ {"czech", "english", "slovak"},
    /* 25 */ {"hotovo", "ready", "hotovo"},
    /* 26 */ {"Obrazovka", "Screen", "Obrazovka"},
    /* 27 */ {"Používat hlas SA&PI5", "Use SA&PI5 voice", "Používať hlas SA&PI5"},
    /* 28 */ {"H&lasitost zvuků", "Sound vo&lume", "H&lasitosť zvukov"},
    /* 29 */ {"prázdný řádek", "empty line", "prázdny riadok"},
    /* 30 */ {"konec obrazovky", "end of screen", "koniec obrazovky"},
    /* 31 */ {"řádek", "line", "riadok"},
    /* 32 */ {"sloupec", "column", "stĺpec"},
    /* 33 */ {"Kon&ec", "&Exit", "Koni&ec"},
    /* 34 */ {"Ná&pověda", "Hel&p", "&Pomoc"},
    /* 35 */ {"O progr&amu", "&About", "O progr&ame"},
    /* 36 */ {"O programu", "About", "O programe"},
    /* 37 */ {"verze", "version", "verzia"},
    /* 38 */ {"&Hlas", "&Voice", "&Hlas"},
    /* 39 */ {"Zvuky &Tavely", "&Tavela sounds", "Zvuky &Tavely"},
    /* 40 */ {"Nelze povolit hlas. Žádné hlasy nejsou k dispozici.", "Can't allow voice, no voices are available", "Nie je možné povoliť hlas. Žiadne hlasy nie sú k dispozícii."},
    /* 41 */ {"Obrazovka je plná.", "The screen is full.", "Obrazovka je plná."},
    /* 42 */ {"Nelze nalézt soubor", "Can't find the file", "Nie je možné nájsť súbor"},
    /* 43 */ {"Nelze nalézt hlas uvedený v ini souboru:", "Can't find the voice specified in the ini file:", "Nie je možné nájsť hlas, uvedený v ini súbore:"},
    /* 44 */ {"Prosím přepiš", "Please retype", "Prosím prepíš"},
    /* 45 */ {"U&končit program", "E&xit program", "U&končiť program"},
    /* 46 */ {"&Braillská klávesnice", "&Braille keyboard", "&Braillská klávesnica"},
    /* SystemVoiceRefused */
    {"Nelze použít hlas SAPI5. Systémová služba řeči není k dispozici.",
     "Can't use the SAPI5 voice, the system's speech service is not available.",
     "Nie je možné použiť hlas SAPI5. Systémová služba reči nie je k dispozícii."},
    /* WaveBankNotABank */
    {"%1 není banka zvuků", "%1 is not a wave bank", "%1 nie je banka zvukov"},
    /* WaveBankTruncated */
    {"%1 je zkrácený", "%1 is truncated", "%1 je skrátený"},
    /* WaveBankVersion */
    {"%1 je banka zvuků verze %2, kterou tento program neumí číst",
     "%1 is a wave bank of version %2, which this program cannot read",
     "%1 je banka zvukov verzie %2, ktorú tento program nevie čítať"},
    /* WaveBankTruncatedAtNumber */
    {"%1 je zkrácený u zvuku číslo %2", "%1 is truncated at wave number %2", "%1 je skrátený pri zvuku číslo %2"},
    /* WaveBankDamagedAtNumber */
    {"%1 je poškozený u zvuku číslo %2", "%1 is damaged at wave number %2", "%1 je poškodený pri zvuku číslo %2"},
    /* WaveBankTruncatedAtWave */
    {"%1 je zkrácený u zvuku '%2'", "%1 is truncated at wave '%2'", "%1 je skrátený pri zvuku '%2'"},
    /* WaveBankDamagedAtWave */
    {"%1 je poškozený u zvuku '%2'", "%1 is damaged at wave '%2'", "%1 je poškodený pri zvuku '%2'"},
    /* WaveBankWaveTwice */
    {"%1 obsahuje zvuk '%2' dvakrát", "%1 holds the wave '%2' twice", "%1 obsahuje zvuk '%2' dvakrát"},
    /* WaveBankTrailingData */
    {"%1 má za posledním zvukem nečekaná data", "%1 has unexpected data after its last wave",
     "%1 má za posledným zvukom neočakávané dáta"},
    /* WaveBankUnreadable */
    {"Nelze přečíst banku zvuků %1: %2", "Cannot read the wave bank %1: %2", "Nie je možné prečítať banku zvukov %1: %2"},
    /* WaveNotDecoded */
    {"Zvuk '%1' v %2 nelze dekódovat: %3", "The wave '%1' in %2 cannot be decoded: %3",
     "Zvuk '%1' v %2 nie je možné dekódovať: %3"},
    /* MoreWavesNotDecoded */
    {"... a dalších %1 zvuků nelze dekódovat", "... and %1 more waves that cannot be decoded",
     "... a ďalších %1 zvukov nie je možné dekódovať"},
    /* FileUnreadable */
    {"Nelze přečíst soubor \"%1\": %2", "Cannot read the file \"%1\": %2", "Nie je možné prečítať súbor \"%1\": %2"},
    /* FileMissing */
    {"Nelze přečíst soubor \"%1\": soubor nebyl nalezen", "Cannot read the file \"%1\": File not found",
     "Nie je možné prečítať súbor \"%1\": súbor sa nenašiel"},
    /* FileMissingLookedIn */
    {"Nelze přečíst soubor \"%1\": soubor nebyl nalezen. Hledáno:\n%2",
     "Cannot read the file \"%1\": File not found. Looked for:\n%2",
     "Nie je možné prečítať súbor \"%1\": súbor sa nenašiel. Hľadané:\n%2"},
    /* FileUnwritable */
    {"Nelze zapsat soubor \"%1\": %2", "Cannot write the file \"%1\": %2", "Nie je možné zapísať súbor \"%1\": %2"},
    /* NotAnInteger */
    {"'%1' není platné celé číslo (%2, řádek %3)", "'%1' is not a valid integer value (%2, line %3)",
     "'%1' nie je platné celé číslo (%2, riadok %3)"},
    /* SettingsDefaultsUsed */
    {"Použije se výchozí nastavení a změny se neuloží.", "The default settings are used, and changes are not saved.",
     "Použijú sa predvolené nastavenia a zmeny sa neuložia."},
    /* SettingsNotSaved */
    {"Nastavení se neuloží.", "The settings are not saved.", "Nastavenia sa neuložia."},
    /* SettingsNotUnicode */
    {"Soubor nastavení \"%1\" není platný text %2: nastavení se z něj čte, ale změny se neuloží.",
     "The settings file \"%1\" is not valid %2 text: the settings are read from it, but changes are not saved.",
     "Súbor nastavení \"%1\" nie je platný text %2: nastavenia sa z neho čítajú, ale zmeny sa neuložia."},
    /* SettingNotOnOneLine */
    {"Klíč \"%1\" sekce \"%2\" nelze uložit na jeden řádek souboru nastavení.",
     "Cannot store key \"%1\" of section \"%2\" on one line of a settings file.",
     "Kľúč \"%1\" sekcie \"%2\" nie je možné uložiť na jeden riadok súboru nastavení."},
    /* MemoryImageKept */
    {"Obraz paměti nebyl uložen: soubor \"%1\" nešel při spuštění přečíst (%2), a tak zůstal, jak byl.",
     "The memory image was not saved: the file \"%1\" could not be read at start-up (%2), so it was kept as it was.",
     "Obraz pamäte nebol uložený: súbor \"%1\" sa pri spustení nedal prečítať (%2), a tak zostal, ako bol."},
    /* ReasonNoSpace */
    {"na disku není volné místo", "there is no space left on the disk", "na disku nie je voľné miesto"},
    /* ReasonReadOnly */
    {"disk je jen pro čtení", "the disk is read-only", "disk je iba na čítanie"},
    /* ReasonNoPermission */
    {"přístup byl odepřen", "access was denied", "prístup bol zamietnutý"},
    /* ReasonNotFound */
    {"soubor nebo složka neexistuje", "the file or folder does not exist", "súbor alebo priečinok neexistuje"},
    /* ReasonNotAPlainFile */
    {"není to obyčejný soubor", "it is not a plain file", "nie je to obyčajný súbor"},
    /* ReasonTooLarge */
    {"soubor je příliš velký", "the file is too large", "súbor je príliš veľký"},
    /* ReasonSystemError */
    {"došlo k chybě systému", "a system error occurred", "nastala chyba systému"},
    /* SystemMessage */
    {"Hlášení systému: %1", "The system says: %1", "Hlásenie systému: %1"},
    /* WaveNotFound */
    {"Zvuk '%1' nebyl nalezen", "Wave '%1' not found", "Zvuk '%1' sa nenašiel"},
    /* SystemVoiceUnreachable */
    {"K systémové službě řeči se nelze připojit.", "The system's speech service cannot be reached.",
     "K systémovej službe reči sa nedá pripojiť."},
    /* SystemVoiceConnectionLost */
    {"Spojení se systémovou službou řeči bylo přerušeno.", "The connection to the system's speech service was lost.",
     "Spojenie so systémovou službou reči bolo prerušené."},
    /* SystemVoiceNotAnswering */
    {"Systémová služba řeči neodpovídá.", "The system's speech service does not answer.",
     "Systémová služba reči neodpovedá."},
    /* SystemVoiceRefusedCall */
    {"Systémová služba řeči odmítla požadavek.", "The system's speech service refused the request.",
     "Systémová služba reči odmietla požiadavku."},
    /* SystemVoiceNotBuiltIn */
    {"Tato verze programu systémovou službu řeči nepodporuje.",
     "This build of the program has no system speech service.",
     "Táto verzia programu systémovú službu reči nepodporuje."},
    /* SystemVoiceMarkupAsPlainText */
    {"Systémový hlas nerozumí značkám tohoto textu, čte ho jako prostý text:",
     "The system voice cannot read the markup of this text; it is spoken as plain text:",
     "Systémový hlas nerozumie značkám tohto textu, číta ho ako obyčajný text:"},
    /* SystemVoiceBack */
    {"Systémový hlas je opět k dispozici.", "The system voice is available again.",
     "Systémový hlas je opäť k dispozícii."},
    /* AudioOutputMissing */
    {"Nelze otevřít žádné zvukové zařízení; zvuky nebudou slyšet.",
     "No audio device could be opened; sounds are silent.",
     "Nie je možné otvoriť žiadne zvukové zariadenie; zvuky nebude počuť."},
    /* AudioOutputNotSetUp */
    {"Zvukové zařízení nelze připravit k přehrávání; zvuky nebudou slyšet.",
     "The audio device could not be set up for playing; sounds are silent.",
     "Zvukové zariadenie nie je možné pripraviť na prehrávanie; zvuky nebude počuť."},
    /* VoiceOutputMissing */
    {"Pro hlas nelze otevřít žádné zvukové zařízení: řeč pokračuje bez zvuku.",
     "No audio device could be opened for the voice: speech goes on without sound.",
     "Pre hlas nie je možné otvoriť žiadne zvukové zariadenie: reč pokračuje bez zvuku."},
    /* VoiceOutputNotSetUp */
    {"Zvukové zařízení nelze připravit pro hlas: řeč pokračuje bez zvuku.",
     "The audio device could not be prepared for the voice: speech goes on without sound.",
     "Zvukové zariadenie nie je možné pripraviť pre hlas: reč pokračuje bez zvuku."},
    /* ScreenFontSize */
    {"Velikost písma %1", "Font size %1", "Veľkosť písma %1"},
};

// The table's first bound is left open so that this can count the rows really written. It does not
// see the order of the rows, nor a row with too few columns, whose remaining entries would be null
// pointers.
static_assert(std::size(kTexts) == kTextCount, "one row per text");

// The table is written in UTF-8 for legibility and held in code page 1250,
// converted once on first use.
const std::array<std::string, kTextCount * kLanguageCount>& Table() {
    // A local static is initialised once even when several threads arrive together, and later
    // calls only read it. The strings then stay in place, which lets Find hand out pointers to
    // them.
    static const auto table = [] {
        std::array<std::string, kTextCount * kLanguageCount> converted;
        for (int language = 0; language < kLanguageCount; ++language) {
            for (int n = 0; n < kTextCount; ++n) {
                // The layout changes here: the source has the languages of one text side by side,
                // while the converted array holds all texts of one language in a block. Row 3 in
                // English moves from kTexts[3][1] to index 1 * kTextCount + 3.
                converted[language * kTextCount + n] = Utf8ToCp1250(kTexts[n][language]);
            }
        }
        return converted;
    }();
    return table;
}

// Resolves a numeric id, or returns null when it names no numbered text. For 2025 the language is
// 2025 / 1000 - 1 = 1 and the row is 25, which gives "ready". The pointer belongs to the table and
// must not be freed.
const std::string* Find(std::int64_t id) {
    // Must come before the division. An id such as 999 would give language -1, and a negative id a
    // negative remainder, and neither is caught by the upper limits below.
    if (id < 1000) {
        return nullptr;
    }
    const std::int64_t language = id / 1000 - 1;
    const std::int64_t n = id % 1000;
    // Compared with the numbered count, not with kTextCount: 2047 is refused although row 47
    // exists, so named texts cannot be fetched by number.
    if (language >= kLanguageCount || n >= kNumberedTextCount) {
        return nullptr;
    }
    // The step between languages is the full kTextCount, because the named rows are part of each
    // block too.
    return &Table()[language * kTextCount + n];
}

}  // namespace

// Only the sum matters, so base 2000 with offset 25 and base 1000 with offset 1025 give the same
// text. An id that names nothing yields an empty string, not an error.
std::string TResourceLocalizer::LoadText(int base, int offset) {
    // Summed wide so that no base and offset can overflow into a valid id.
    const std::string* text = Find(std::int64_t{base} + offset);
    if (text == nullptr) {
        return {};
    }
    // Returns a copy cut to the limit; a shorter text comes back whole.
    return text->substr(0, kMaxTextLength);
}

// Treats an unknown base in two ways: a numbered text comes back empty, as from LoadText, while a
// named text comes back in English.
std::string LocalizedText(int base, TextId id) {
    const int n = TextNumber(id);
    // Numbered texts take the same path as a plain LoadText call, with its length limit and its
    // range check.
    if (n < kNumberedTextCount) {
        return TResourceLocalizer::LoadText(base, n);
    }
    // The base must be an exact language base. With 3000 the Slovak column is used; 2001 and 4000
    // both fail this test and lead to English. The lower limit also keeps 0 and negative multiples
    // of 1000 from producing a negative index.
    const bool namesLanguage = base >= 1000 && base % 1000 == 0 && base / 1000 <= kLanguageCount;
    const int language = namesLanguage ? base / 1000 - 1 : kEnglish;
    // Goes around Find, which would refuse these rows, and so applies neither the length limit nor
    // a check of the row. The id must be one of the texts up to ScreenFontSize.
    return Table()[language * kTextCount + n];
}

// Replaces %1 to %9 by the pieces in one pass. Inserted pieces are not scanned again, so a file
// name that contains "%2" stays as it is. The pattern "%1 is truncated at wave number %2" with the
// pieces "a" and "7" becomes "a is truncated at wave number 7".
std::string Substitute(const std::string& pattern, const std::vector<std::string>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // One digit is read, so "%12" means piece 1 followed by the character 2. A percent sign at
        // the end, or before anything but 1 to 9, is copied as ordinary text; "%%" therefore stays
        // two signs.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A placeholder without a matching piece disappears from the result, and a piece that
            // no placeholder names is ignored.
            if (n < pieces.size()) out += pieces[n];
            // Steps over the digit, which would otherwise be copied behind the piece.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The pieces are joined to the pattern byte by byte, so they must be in code page 1250 already.
// Because placeholders are numbered, a translation may put them in another order. Any length limit
// was applied to the pattern beforehand, so the result can be longer than 255 bytes.
std::string FormatText(int base, TextId id, const std::vector<std::string>& pieces) {
    return Substitute(LocalizedText(base, id), pieces);
}

// Replaces whatever the list held with one entry per language, in the order of the columns.
void TResourceLocalizer::ListLanguages(std::vector<Language>& list) {
    list.clear();
    // Row 0 of each block holds the language's own name, so the bare base is a valid id. The loop
    // ends at the first base that Find refuses: 1000, 2000 and 3000 are listed and 4000 gives
    // null. A language added to the table appears without a change here.
    for (int base = 1000; const std::string* name = Find(base); base += 1000) {
        // Stores the base next to the name, in the form that LoadText and LocalizedText take.
        list.push_back({*name, base});
    }
}

// Turns a menu or button caption into the text to be said by dropping the ampersand that marks the
// access key: "Vo&lume" becomes "Volume". A doubled ampersand stands for a real one and is kept
// once. A single one at the very end is dropped.
std::string SpokenCaption(const std::string& caption) {
    std::string spoken;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] != '&') {
            spoken += caption[i];
        } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
            spoken += '&';
            // Both characters of the pair are used up together. Without this step the second could
            // pair with the next one, and four ampersands would give three instead of two.
            ++i;
        }
    }
    return spoken;
}

// Substitutes the localizer's words for an empty line, so the result has something to say when the
// text has no characters. A text made of spaces is not empty and is returned unchanged.
std::string TextOrEmptyLine(const Localizer& texts, const std::string& text) {
    return text.empty() ? texts.Text(TextId::EmptyLine) : text;
}

}  // namespace tav
