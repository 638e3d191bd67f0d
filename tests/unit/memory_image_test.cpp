/*
 * Loads, reads and saves the runtime's memory image of 65536 bytes against real files in a
 * temporary folder. LoadRamImage fills the image, Peek reads single bytes of it and SaveRamImage
 * writes it out whole; the tests compare the file's bytes, the error texts and what is left in the
 * folder. The two calls share state: a failed load makes later saves to that path refuse until a
 * load of it succeeds. Some cases rely on POSIX calls for processes, signals and limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "runtime_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Gives each test a folder of its own, so tests running side by side do not meet in one file.
class MemoryImageTest : public tavtest::RuntimeTest {
protected:
    MemoryImageTest() {
        std::string pattern = (fs::temp_directory_path() / "tav-ram-XXXXXX").string();
        // mkdtemp writes the final name over the X characters, which is why it gets the string's
        // own buffer.
        folder = mkdtemp(pattern.data());
        path = (folder / "ram.dat").string();
    }
    ~MemoryImageTest() override {
        // One test takes away the folder's write permission, and without it the entries could not
        // be deleted, so it is given back first. The error_code forms keep a failed cleanup from
        // throwing out of the destructor.
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    static void WriteFile(const std::string& file, const Bytes& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes ReadFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Listing every entry shows up a temporary file that a save left behind, whatever its name.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }
    // The bytes run 1, 8, 15 and so on, modulo 256. Neighbours always differ, so content shifted
    // by one place does not compare equal.
    static Bytes Counting(size_t n) {
        Bytes bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
        return bytes;
    }

    fs::path folder;
    std::string path;
};

TEST_F(MemoryImageTest, MissingFileGivesZerosAndTheSaveCreatesIt) {
    // A value from before the load, which must be gone afterwards: a missing file means an image
    // of zeros, not an unchanged one.
    rt.state.ramImage[123] = 9;
    rt.LoadRamImage(path);
    for (double address : {0.0, 123.0, 50730.0, 65535.0}) EXPECT_EQ(rt.Peek(address), 0) << address;
    rt.SaveRamImage(path);
    EXPECT_EQ(ReadFile(path), Bytes(65536, 0));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ram.dat"});
}

TEST_F(MemoryImageTest, FilesOfAnyLengthLoadTheirFirstBytesAndSaveExactly65536) {
    const struct {
        const char* name;
        size_t length;
    } cases[] = {{"empty", 0}, {"short", 100}, {"exact", 65536}, {"long", 70000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes content = Counting(c.length);
        WriteFile(path, content);
        rt.LoadRamImage(path);
        // From the file of 70000 bytes the last 4464 are ignored, and the save then cuts the file
        // to 65536.
        const size_t loaded = std::min<size_t>(c.length, 65536);
        // Addresses 99 and 100 lie on both sides of the end of the short file, and 65535 is the
        // last byte of the image.
        for (size_t a : {size_t{0}, size_t{99}, size_t{100}, size_t{50730}, size_t{65535}}) {
            EXPECT_EQ(rt.Peek(static_cast<double>(a)), a < loaded ? content[a] : 0) << "address " << a;
        }
        rt.SaveRamImage(path);
        Bytes expected(65536, 0);
        std::copy(content.begin(), content.begin() + static_cast<long>(loaded), expected.begin());
        EXPECT_EQ(ReadFile(path), expected);
    }
}

// The fraction is cut towards zero, so -0.5 still reads address 0 while -1 is outside. For 1e300
// and NaN the conversion to an integer is undefined in C++, so the range has to be checked on the
// double first.
TEST_F(MemoryImageTest, PeekTruncatesAndReadsZeroOutsideTheImage) {
    rt.state.ramImage[0] = 11;
    rt.state.ramImage[50730] = 1;
    rt.state.ramImage[65535] = 255;
    const struct {
        double address;
        int value;
    } cases[] = {
        {50730.7, 1}, {50730, 1}, {50731, 0}, {-0.5, 11}, {0, 11}, {65535.9, 255},
        {-1, 0},      {65536, 0}, {1e300, 0}, {-1e300, 0}, {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rt.Peek(c.address), c.value) << "address " << c.address;
}

TEST_F(MemoryImageTest, SaveThenLoadRoundTrips) {
    // Mixing the high byte into the low one makes each block of 256 bytes different, so swapped or
    // repeated blocks are noticed.
    for (size_t a = 0; a < 65536; ++a) rt.state.ramImage[a] = static_cast<uint8_t>(a ^ (a >> 8));
    // A shorter file is already there, so the save has to replace old content as well.
    WriteFile(path, Counting(300));
    rt.SaveRamImage(path);

    // The image is loaded into a second runtime, because the first one still holds the bytes in
    // memory and would match even after a load that did nothing.
    tavtest::FakeEventPump otherPump;
    tavtest::RuntimeScriptHost otherHost(otherPump);
    tav::Runtime other(otherHost, otherPump);
    other.LoadRamImage(path);
    EXPECT_EQ(other.state.ramImage, rt.state.ramImage);
}

// The message must hold both the full path and the system's reason, so the user learns which file
// failed and why.
TEST_F(MemoryImageTest, UnwritablePlacesFailNamingTheFile) {
    WriteFile((folder / "plain").string(), {1});
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing folder", (folder / "nowhere" / "ram.dat").string(), "No such file or directory"},
        {"folder is a file", (folder / "plain" / "ram.dat").string(), "Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            rt.SaveRamImage(c.path);
            FAIL() << "no error";
        } catch (const tav::Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

TEST_F(MemoryImageTest, ReadOnlyFolderFailsNamingTheFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    try {
        rt.SaveRamImage(path);
        FAIL() << "no error";
    } catch (const tav::Error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
    }
}

TEST_F(MemoryImageTest, UnreadableFileFailsNamingTheFile) {
    // A folder in the file's place cannot be read as a file even by root, whom permission bits
    // would not stop.
    fs::create_directory(path);
    try {
        rt.LoadRamImage(path);
        FAIL() << "no error";
    } catch (const tav::Error& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("it is not a plain file"), std::string::npos) << e.what();
    }
}

// A file that is there but could not be read is the user's, not zeros to
// write over: the save leaves it and says so, naming the file and the reason.
TEST_F(MemoryImageTest, AnImageThatCouldNotBeReadIsKeptAtTheSave) {
    fs::create_directory(path);
    EXPECT_THROW(rt.LoadRamImage(path), tav::Error);
    // After the failed load the image reads as zeros, which is just what a save must not put in
    // place of the user's data.
    EXPECT_EQ(rt.Peek(0), 0);
    try {
        rt.SaveRamImage(path);
        FAIL() << "the save went on";
    } catch (const tav::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("it is not a plain file"), std::string::npos) << message;
        EXPECT_NE(message.find("kept"), std::string::npos) << message;
    }
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ram.dat"});

    // Another file is saved as usual, and a later good load lifts the hold.
    const std::string other = (folder / "other.dat").string();
    rt.SaveRamImage(other);
    EXPECT_EQ(fs::file_size(other), 65536u);
    // Once the folder is gone the file is simply missing. That counts as a good load of zeros, so
    // the next save to this path goes through.
    fs::remove(path);
    rt.LoadRamImage(path);
    rt.SaveRamImage(path);
    EXPECT_EQ(fs::file_size(path), 65536u);
}

// Two processes ending at once each save their image into the same folder:
// neither save fails, the file is one whole image, and no temporary file is left.
TEST_F(MemoryImageTest, TwoProcessesSavingAtOnceLeaveOneWholeImage) {
    // Each process fills its image with a single value, so a file mixed from both saves is easy to
    // tell. The many rounds make it likely that saves overlap.
    auto saveMany = [&](uint8_t fill) {
        rt.state.ramImage.fill(fill);
        for (int i = 0; i < 300; ++i) rt.SaveRamImage(path);
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child has its own copy of the image but shares the folder. It leaves through _Exit,
    // since a normal return would run the fixture's destructor and delete the folder under the
    // parent, and would go on with the remaining tests a second time.
    if (child == 0) {
        try {
            saveMany(0xAA);
        } catch (...) {
            std::_Exit(1);
        }
        std::_Exit(0);
    }
    // The parent's error is kept for later so that the child is waited for first.
    std::string failure;
    try {
        saveMany(0x55);
    } catch (const tav::Error& e) {
        failure = e.what();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's save failed";
    EXPECT_EQ(failure, "");
    const Bytes image = ReadFile(path);
    ASSERT_EQ(image.size(), 65536u);
    EXPECT_TRUE(image == Bytes(65536, 0xAA) || image == Bytes(65536, 0x55)) << "the image is a mix of both";
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ram.dat"});
}

// A file-size limit makes the write fail part way, as a full disk does.
TEST_F(MemoryImageTest, FailedWriteLeavesTheOldFileWhole) {
    const Bytes old = Counting(100);
    WriteFile(path, old);
    rt.state.ramImage.fill(0x5A);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // The limit of 4096 bytes is well below the 65536 of the image, so the write must break off.
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    limited.rlim_cur = 4096;
    // By default this signal ends the process when the limit is passed; ignored, it lets the write
    // return the error "File too large".
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    try {
        rt.SaveRamImage(path);
    } catch (const tav::Error& e) {
        message = e.what();
    }
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ram.dat"}) << "no temporary file is left";
}

}  // namespace
