// Files the program reads that are not what they should be: a FIFO, a folder
// or a device in a file's place, a wave bank far too large, a text file with
// a byte-order mark; the reasons of failures as the user is told them; and
// the temporary files a killed save leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "keyboard/braille_table.h"
#include "platform/atomic_file.h"
#include "platform/cp1250.h"
#include "platform/error.h"
#include "platform/profile.h"
#include "platform/read_file.h"
#include "platform/wave_bank.h"
#include "runtime_fixture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tavtest::TempFolder;
using tavtest::WriteBytes;

constexpr int kCzech = 1000, kEnglish = 2000, kSlovak = 3000;

enum class Hostile { Fifo, Folder, Device };

const char* NameOf(Hostile h) {
    switch (h) {
        case Hostile::Fifo: return "FIFO";
        case Hostile::Folder: return "folder";
        case Hostile::Device: return "device";
    }
    return "";
}

void MakeHostile(Hostile h, const std::string& path) {
    switch (h) {
        case Hostile::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno); break;
        case Hostile::Folder: fs::create_directory(path); break;
        // A link to a device: the reader follows it, as it would any link.
        case Hostile::Device: fs::create_symlink("/dev/zero", path); break;
    }
}

// Runs a read that must not block; a read that still waits after 10 s fails
// the test, and a writer's open and close on the FIFO lets it end.
std::string FailureOf(const std::string& path, const std::function<void()>& read) {
    std::packaged_task<std::string()> task([&] {
        try {
            read();
            return std::string("no error");
        } catch (const tav::Error& e) {
            return std::string(e.what());
        }
    });
    std::future<std::string> result = task.get_future();
    std::thread reader(std::move(task));
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the read of " << path << " blocked";
        const int unblock = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
    }
    reader.join();
    return result.get();
}

struct Reader {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> read;
    const char* report;  // the start of the English report
};

// Every reader of a data file refuses a FIFO, a folder and a device at once,
// names the file and says why in the user's words.
TEST(HostileFiles, EveryReaderRefusesWhatIsNoPlainFileWithoutWaiting) {
    tavtest::FakeEventPump pump;
    tavtest::RuntimeScriptHost host(pump, tavtest::RuntimeScriptHost::Language::English);
    tav::Runtime runtime(host, pump);
    host.runtime = &runtime;
    tav::BrailleTables tables;
    const Reader readers[] = {
        {"settings file", "tavela.ini", [](const std::string& p) { tav::ProfileFile(p).LoadIfPresent(); },
         "Cannot read the file \""},
        {"memory image", "ram.dat", [&](const std::string& p) { runtime.LoadRamImage(p); }, "Cannot read the file \""},
        {"braille table", "czech.tbt", [&](const std::string& p) { tables.LoadBrailleTable(p); },
         "Cannot read the file \""},
        {"key texts", "czech.tky", [&](const std::string& p) { tables.LoadKeyTexts(p); }, "Cannot read the file \""},
        {"wave bank", "sounds.dat", [](const std::string& p) { tav::ReadWaveBankBytes(p); },
         "Cannot read the wave bank "},
        {"the run's data file", "data.dta",
         [](const std::string& p) {
             int error = 0;
             const int fd = tav::OpenPlainFile(p, error);
             if (fd >= 0) ::close(fd);
             if (fd < 0) throw tav::FileError(tav::TextId::FileUnreadable, p, error);
         },
         "Cannot read the file \""},
    };
    for (const Hostile hostile : {Hostile::Fifo, Hostile::Folder, Hostile::Device}) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.name) + " as a " + NameOf(hostile));
            TempFolder folder;
            const std::string path = folder.File(reader.file);
            MakeHostile(hostile, path);
            const std::string message = FailureOf(path, [&] { reader.read(path); });
            EXPECT_EQ(message.rfind(reader.report, 0), 0u) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(": it is not a plain file"), std::string::npos) << message;
            EXPECT_EQ(message.find("The system says"), std::string::npos) << "no errno stands behind it: " << message;
        }
    }
}

// A bank larger than any real one is refused by its size, before a byte of it
// is read: a sparse file of 1 GB holds nothing but its length.
TEST(HostileFiles, AWaveBankLargerThanTheLimitIsRefusedUnread) {
    TempFolder folder;
    const std::string path = folder.File("sounds.dat");
    const struct {
        const char* name;
        std::uint64_t size;
        bool refused;
    } cases[] = {
        {"1 GB", std::uint64_t{1} << 30, true},
        {"one byte over the limit", tav::kWaveBankSizeLimit + 1, true},
        {"at the limit", tav::kWaveBankSizeLimit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        try {
            const std::string bytes = tav::ReadWaveBankBytes(path);
            EXPECT_FALSE(c.refused) << "read " << bytes.size() << " bytes";
            EXPECT_EQ(bytes.size(), c.size);
        } catch (const tav::Error& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(std::string(e.what()), "Cannot read the wave bank " + path + ": the file is too large");
            EXPECT_EQ(tav::Cp1250ToUtf8(e.Spoken(kCzech)), "Nelze přečíst banku zvuků sounds.dat: soubor je příliš velký");
        }
    }
}

std::string Utf8Mark() { return "\xEF\xBB\xBF"; }

// An editor may put a UTF-8 byte-order mark before a text file: the mark is no
// text, and the text after it is UTF-8, taken into code page 1250.
TEST(HostileFiles, TextFilesMayBeginWithAUtf8ByteOrderMark) {
    const std::string comma = tav::Utf8ToCp1250("čárka");
    const struct {
        const char* name;
        std::string keyTexts;
        std::string commaText;  // code page 1250
    } cases[] = {
        {"code page 1250, no mark", "44=" + comma + "\r\n65=A\r\n", comma},
        {"UTF-8 with a mark", Utf8Mark() + "44=čárka\r\n65=A\r\n", comma},
        {"the mark before the first line's code only", Utf8Mark() + "44=x\r\n", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteBytes(folder.File("czech.tky"), c.keyTexts);
        tav::BrailleTables tables;
        tables.LoadKeyTexts(folder.File("czech.tky"));
        EXPECT_EQ(tables.KeyTextOf(','), c.commaText);
    }

    // A braille table too: its first section is found behind the mark, and its
    // letters are code page 1250.
    TempFolder folder;
    WriteBytes(folder.File("czech.tbt"), Utf8Mark() + "[characters]\r\ná=16\r\n");
    tav::BrailleTables tables;
    tables.LoadBrailleTable(folder.File("czech.tbt"));
    std::string prefix;
    EXPECT_EQ(tables.DecodeChord("16", prefix), tav::Utf8ToCp1250("á"));
}

// The reasons of the failures users meet, in the user's language; any other
// failure is a system error. The system's own words are under the report in
// the box only.
TEST(FailureReasons, TheReasonIsTheUsersLanguageAndTheSystemsWordsOnlyADetail) {
    const struct {
        int error;
        const char* czech;
        const char* english;
        const char* slovak;
    } cases[] = {
        {ENOSPC, "na disku není volné místo", "there is no space left on the disk", "na disku nie je voľné miesto"},
        {EDQUOT, "na disku není volné místo", "there is no space left on the disk", "na disku nie je voľné miesto"},
        {EROFS, "disk je jen pro čtení", "the disk is read-only", "disk je iba na čítanie"},
        {EACCES, "přístup byl odepřen", "access was denied", "prístup bol zamietnutý"},
        {EPERM, "přístup byl odepřen", "access was denied", "prístup bol zamietnutý"},
        {ENOENT, "soubor nebo složka neexistuje", "the file or folder does not exist", "súbor alebo priečinok neexistuje"},
        {ENOTDIR, "soubor nebo složka neexistuje", "the file or folder does not exist", "súbor alebo priečinok neexistuje"},
        {EISDIR, "není to obyčejný soubor", "it is not a plain file", "nie je to obyčajný súbor"},
        {tav::kNotAPlainFile, "není to obyčejný soubor", "it is not a plain file", "nie je to obyčajný súbor"},
        {EFBIG, "soubor je příliš velký", "the file is too large", "súbor je príliš veľký"},
        {tav::kFileTooLarge, "soubor je příliš velký", "the file is too large", "súbor je príliš veľký"},
        {EIO, "došlo k chybě systému", "a system error occurred", "nastala chyba systému"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const tav::Error e = tav::FileError(tav::TextId::FileUnwritable, "/home/user/tavela.ini", c.error);
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Spoken(kCzech)), std::string("Nelze zapsat soubor \"tavela.ini\": ") + c.czech);
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Spoken(kEnglish)),
                  std::string("Cannot write the file \"tavela.ini\": ") + c.english);
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Spoken(kSlovak)),
                  std::string("Nie je možné zapísať súbor \"tavela.ini\": ") + c.slovak);
        const std::string shown = e.ShownUtf8(kCzech);
        const std::string first = std::string("Nelze zapsat soubor \"/home/user/tavela.ini\": ") + c.czech;
        if (c.error > 0) {
            EXPECT_EQ(shown, first + "\nHlášení systému: " + tav::SystemText(c.error));
        } else {
            EXPECT_EQ(shown, first) << "the program's own reason has no system words";
        }
    }
}

// Under a Czech desktop the system's words are Czech UTF-8: shown as such in
// the box, never read as code page 1250, and never spoken.
TEST(FailureReasons, TheSystemsWordsUnderEachLocaleAreShownRightAndNotSpoken) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    const struct {
        const char* locale;
        const char* words;  // strerror(ENOSPC) there, as the C library has it
    } cases[] = {
        {"C.UTF-8", "No space left on device"},
        {"cs_CZ.UTF-8", "Na zařízení není volné místo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        ASSERT_NE(std::setlocale(LC_ALL, c.locale), nullptr)
            << "the locale is missing: scripts/setup-tests.sh generates it";
        EXPECT_EQ(tav::SystemText(ENOSPC), c.words);
        const tav::Error e = tav::FileError(tav::TextId::FileUnwritable, "tavela.ini", ENOSPC);
        EXPECT_EQ(e.ShownUtf8(kCzech),
                  std::string("Nelze zapsat soubor \"tavela.ini\": na disku není volné místo\nHlášení systému: ") +
                      c.words);
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Shown(kCzech)), e.ShownUtf8(kCzech)) << "the code page form is the same text";
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Spoken(kCzech)), "Nelze zapsat soubor \"tavela.ini\": na disku není volné místo");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

// Paths are UTF-8 on disk: the box shows every character, the code page form
// every one the code page has, '?' for the others, never mojibake.
TEST(FailureReasons, PathsAreShownWhateverTheirLetters) {
    const struct {
        const char* name;
        std::string path;
        std::string box;   // the path as the box shows it (UTF-8)
        std::string page;  // as the code page form has it, back in UTF-8
    } cases[] = {
        {"Czech letters", "/home/jiří/složka/ram.dat", "/home/jiří/složka/ram.dat", "/home/jiří/složka/ram.dat"},
        {"letters the code page lacks", "/home/søren/日本/ram.dat", "/home/søren/日本/ram.dat", "/home/s?ren/??/ram.dat"},
        {"bytes that are no UTF-8", "/home/a\xFF" "b/ram.dat", "/home/a?b/ram.dat", "/home/a?b/ram.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tav::Error e = tav::FileError(tav::TextId::FileUnreadable, c.path, tav::kNotAPlainFile);
        EXPECT_EQ(e.ShownUtf8(kEnglish), "Cannot read the file \"" + c.box + "\": it is not a plain file");
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Shown(kEnglish)), "Cannot read the file \"" + c.page + "\": it is not a plain file");
        EXPECT_EQ(tav::Cp1250ToUtf8(e.Spoken(kEnglish)), "Cannot read the file \"ram.dat\": it is not a plain file");
    }
}

pid_t DeadProcessId() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Start-up removes what a killed save of the program's own left: its own name
// pattern, a writer that is gone; nothing else.
TEST(StaleTemporaries, OnlyTheProgramsOwnOfAGoneWriterAreRemoved) {
    TempFolder folder;
    const std::string dead = std::to_string(DeadProcessId());
    const std::string live = std::to_string(::getppid());
    const std::string own = std::to_string(::getpid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".tavela.ini.tmp" + dead + "-0", true},
        {".tavela.ini.tmp" + dead + "-17", true},
        {".tavela.ini.tmp" + live + "-0", false},  // perhaps another copy of the program, saving now
        {".tavela.ini.tmp" + own + "-0", false},
        {".tavela.ini.tmp" + dead + "-", false},
        {".tavela.ini.tmp" + dead + "-0x", false},
        {".tavela.ini.tmp-0", false},
        {".tavela.ini.tmpabc-0", false},
        {"tavela.ini.tmp" + dead + "-0", false},
        {".other.ini.tmp" + dead + "-0", false},
        {".tavela.ini.tmp" + dead + "-0.bak", false},
        {"tavela.ini", false},
    };
    for (const auto& c : cases) WriteBytes(folder.File(c.name), "x");
    fs::create_directory(folder.File(".tavela.ini.tmp" + dead + "-1"));

    EXPECT_EQ(tav::RemoveStaleTemporaries(folder.File("tavela.ini")), 2);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder.File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder.File(".tavela.ini.tmp" + dead + "-1"))) << "only plain files go";
}

// A save killed between creating its temporary file and the rename: the next
// start finds the file it replaced whole and the temporary one gone.
TEST(StaleTemporaries, AKilledSavesTemporaryFileIsRemovedAtTheNextStart) {
    TempFolder folder;
    const std::string path = folder.File("ram.dat");
    WriteBytes(path, "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t saver = ::fork();
    if (saver == 0) {
        // Stands for the program stopped inside ReplaceFileAtomically.
        const std::string temporary = folder.File(".ram.dat.tmp" + std::to_string(::getpid()) + "-0");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        (void)::write(fd, "half", 4);
        (void)::write(ready[1], "r", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(tav::RemoveStaleTemporaries(path), 0) << "the saver still runs";
    ::kill(saver, SIGKILL);
    ::waitpid(saver, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(tav::RemoveStaleTemporaries(path), 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder.Path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"ram.dat"});
    EXPECT_EQ(tavtest::ReadBytes(path), "old");
}

}  // namespace
