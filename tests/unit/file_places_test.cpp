/*
 * Checks where the program looks for its files and where it puts them: the user's folders, the
 * settings file, the memory image, the installed data folders and the search through them. The
 * path functions are given their inputs as arguments, with lambdas standing in for the question
 * whether a folder may be written, so most choices are tested without touching the real home
 * folder. Where the disk matters, the tests work in a TempFolder, and InFolder switches the
 * current folder for the length of a scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error.h"
#include "shell/file_places.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tav::UserFolders;
using tavtest::TempFolder;
using tavtest::WriteBytes;

// Runs the test in the folder and goes back afterwards.
class InFolder {
public:
    // The old folder is read in the initializer, before the body changes it. The current folder
    // belongs to the whole process, so a test that did not go back would shift relative paths in
    // the tests after it.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(UserFolders, FollowTheBaseDirectoryVariablesWithTheirDefaults) {
    // The values of user are the home, configuration and data folders, in that order. The "/dat/"
    // and "/home/u/" cases also show that a trailing slash must not end up doubled in the result.
    const struct {
        const char* name;
        UserFolders user;
        const char* config;
        const char* data;
    } cases[] = {
        {"unset", {"/home/u", "", ""}, "/home/u/.config/tavela", "/home/u/.local/share/tavela"},
        {"set", {"/home/u", "/cfg", "/dat/"}, "/cfg/tavela", "/dat/tavela"},
        // Relative values are invalid: the defaults apply.
        {"relative", {"/home/u", "cfg", "./dat"}, "/home/u/.config/tavela", "/home/u/.local/share/tavela"},
        {"home with a trailing slash", {"/home/u/", "", ""}, "/home/u/.config/tavela", "/home/u/.local/share/tavela"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tav::UserConfigFolder(c.user), c.config);
        EXPECT_EQ(tav::UserDataFolder(c.user), c.data);
    }
}

// The settings file stays beside the executable, as from the build tree, when
// it may be written there or is there already; only otherwise the user's own.
TEST(ChooseSettingsPath, BesideTheExecutableWhenWritableOrPresentElseTheUsersOwn) {
    TempFolder folder;
    const UserFolders user{"/home/u", "/cfg", ""};
    const std::string exe = folder.File("bin/tavela");
    // The folder has to exist because some cases write the settings file into it. Nothing is
    // written at exe itself; only its path matters here.
    fs::create_directories(folder.File("bin"));
    const std::string beside = folder.File("bin/tavela.ini");
    const struct {
        const char* name;
        bool present;
        bool writable;
        std::string expected;
    } cases[] = {
        {"writable, no file yet", false, true, beside},
        {"writable, file there", true, true, beside},
        {"read-only, file there", true, false, beside},
        {"read-only, no file", false, false, "/cfg/tavela/tavela.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the case before. Removing a file that is not there is no error,
        // so the first case passes here too.
        fs::remove(beside);
        if (c.present) WriteBytes(beside, "[voice]\r\nvoiceallowed=1\r\n");
        std::string asked;
        // Answers as the case says and notes which folder was asked about. The real permissions
        // play no part, so the read-only cases also work for root.
        const auto writable = [&](const std::string& f) {
            asked = f;
            return c.writable;
        };
        EXPECT_EQ(tav::ChooseSettingsPath(exe, user, writable), c.expected);
        // Only without a settings file must the question have been asked; with one present, the
        // result is the same for both answers and the test leaves open whether it was.
        if (!c.present) {
            EXPECT_EQ(asked, folder.File("bin")) << "the executable's folder is the one asked about";
        }
    }
}

TEST(ChooseRamImagePath, TheCurrentFolderWhenWritableElseTheUsersDataFolder) {
    const UserFolders user{"/home/u", "", "/dat"};
    // The lambda accepts nothing but the empty folder name, which is how the current folder must
    // be asked about; the result is then the bare file name. In the next line no folder is
    // writable, and the user's data folder is still the answer.
    EXPECT_EQ(tav::ChooseRamImagePath(user, [](const std::string& f) { return f.empty(); }), "ram.dat");
    EXPECT_EQ(tav::ChooseRamImagePath(user, [](const std::string&) { return false; }), "/dat/tavela/ram.dat");
}

TEST(FolderWritable, ExistingFoldersAreMissingOnesAreNot) {
    TempFolder folder;
    EXPECT_TRUE(tav::FolderWritable(folder.Path().string()));
    EXPECT_FALSE(tav::FolderWritable(folder.File("missing")));
    if (::geteuid() != 0) {
        // Root may write whatever the mode says.
        fs::create_directory(folder.File("locked"));
        // Read and search permission without write permission, so the folder can be found but not
        // written to.
        fs::permissions(folder.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(tav::FolderWritable(folder.File("locked")));
        fs::permissions(folder.File("locked"), fs::perms::owner_all);
    }
}

// The relative folder is joined to the folder of the executable, not to its own path: /usr/bin
// with ../share/tavela gives /usr/share/tavela. As that equals the installed folder, it is listed
// once. From /opt/t/bin the result differs, so both are listed, the one beside the executable
// first.
TEST(InstalledDataFolders, BesideTheExecutableFirstThenTheInstalledOneEachOnce) {
    const struct {
        const char* name;
        const char* executable;
        const char* fromExecutable;
        const char* installed;
        std::vector<std::string> expected;
    } cases[] = {
        {"installed where built for", "/usr/bin/tavela", "../share/tavela", "/usr/share/tavela", {"/usr/share/tavela"}},
        {"moved installation", "/opt/t/bin/tavela", "../share/tavela", "/usr/local/share/tavela",
         {"/opt/t/share/tavela", "/usr/local/share/tavela"}},
        {"trailing slash", "/usr/bin/tavela", "../share/tavela/", "/usr/share/tavela/", {"/usr/share/tavela"}},
        {"no relative folder", "/usr/bin/tavela", "", "/usr/share/tavela", {"/usr/share/tavela"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tav::InstalledDataFolders(c.executable, c.fromExecutable, c.installed), c.expected);
    }
    // A relative executable path is taken from the current folder.
    const auto relative = tav::InstalledDataFolders("bin/tavela", "../share/tavela", "");
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(relative.size(), 1u);
    EXPECT_EQ(relative[0], (fs::current_path() / "share/tavela").lexically_normal().string());
}

// The current folder wins (and keeps the bare name the reports have always
// named); then the data folders in order; a file that is there but cannot be
// read (a folder of that name) is still the one found, so its own error is told.
TEST(FindDataFile, CurrentFolderFirstThenEachDataFolderInOrder) {
    TempFolder folder;
    fs::create_directories(folder.File("cwd"));
    fs::create_directories(folder.File("first"));
    fs::create_directories(folder.File("second"));
    // The first folder is never created: a missing one must be passed over without an error.
    const std::vector<std::string> folders{folder.File("missing"), folder.File("first"), folder.File("second")};
    // Declared after folder and so destroyed before it: the process has left the temporary folder
    // by the time that object goes.
    InFolder in(folder.File("cwd"));

    EXPECT_EQ(tav::FindDataFile("czech.tbt", folders), std::nullopt);
    // The file is added from the last place searched to the first, so each new one must win over
    // the one found before it.
    WriteBytes(folder.File("second/czech.tbt"), "x");
    EXPECT_EQ(tav::FindDataFile("czech.tbt", folders), folder.File("second/czech.tbt"));
    WriteBytes(folder.File("first/czech.tbt"), "x");
    EXPECT_EQ(tav::FindDataFile("czech.tbt", folders), folder.File("first/czech.tbt"));
    fs::create_directory(folder.File("cwd/czech.tbt"));
    EXPECT_EQ(tav::FindDataFile("czech.tbt", folders), "czech.tbt");
    EXPECT_EQ(tav::DataFilePath("czech.tbt", folders), "czech.tbt");
}

TEST(DataFilePath, AMissingFileNamesEveryPlaceItWasLookedFor) {
    TempFolder folder;
    InFolder in(folder.Path());
    // Asked of the system after the change of folder, since it may spell the path differently from
    // folder.Path(), for example with links resolved.
    const std::string cwd = fs::current_path().string();
    // Only the current folder searched: the bare name, which its reader reports as before.
    EXPECT_EQ(tav::DataFilePath("english.tky", {}), "english.tky");
    try {
        tav::DataFilePath("english.tky", {"/nowhere/a", "/nowhere/b"});
        // FAIL returns from the test and throws no tav::Error, so the handler below sees only the
        // error of DataFilePath.
        FAIL() << "no error for a missing file";
    } catch (const tav::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read the file \"english.tky\": File not found. Looked for:\n" + cwd +
                                             "/english.tky\n/nowhere/a/english.tky\n/nowhere/b/english.tky");
    }
}

TEST(CreateUserFolder, MakesTheFolderAndItsParentsForTheUserAlone) {
    TempFolder folder;
    const std::string deep = folder.File("home/.local/share/tavela");
    tav::CreateUserFolder(deep);
    ASSERT_TRUE(fs::is_directory(deep));
    // The mask leaves the read, write and search bits of owner, group and others, and drops
    // special bits such as set-group-ID, which a new folder may inherit.
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all, fs::perms::owner_all);
    // A parent made on the way must be as private as the last folder.
    EXPECT_EQ(fs::status(folder.File("home/.local")).permissions() & fs::perms::all, fs::perms::owner_all);
    // An existing folder is left as it is.
    fs::permissions(deep, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    tav::CreateUserFolder(deep);
    EXPECT_EQ(fs::status(deep).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace
