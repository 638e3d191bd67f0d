/*
 * Decides where files are read and written by probing the file system. The two Choose functions
 * prefer the place beside the program or the current folder and fall back to a folder built by
 * UserFolder. For reading, InstalledDataFolders makes the search list that FindDataFile,
 * PlacesLookedIn and DataFilePath then walk in the same order. The writable check is passed in, so
 * a caller can replace the real access() test.
 */
#include "shell/file_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/error.h"
#include "shell/settings.h"

namespace tav {
namespace fs = std::filesystem;

namespace {

const char kProgramFolder[] = "tavela";

// With an empty xdgValue, home "/home/u" and fallback ".config" the result is
// "/home/u/.config/tavela".
std::string UserFolder(const std::string& xdgValue, const std::string& home, const char* fallback) {
    // Relative values are invalid by the base directory rules: ignored.
    fs::path base = !xdgValue.empty() && fs::path(xdgValue).is_absolute() ? fs::path(xdgValue)
                                                                          : fs::path(home) / fallback;
    return (base / kProgramFolder).lexically_normal().string();
}

bool Exists(const fs::path& path) {
    // The error_code form does not throw: a path that cannot be examined, such as one under a
    // closed folder, counts as absent.
    std::error_code error;
    return fs::exists(path, error);
}

// Lets "/usr/share/x/" and "/usr/share/x" compare equal when duplicates are dropped; the size test
// keeps the root "/" whole.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string UserConfigFolder(const UserFolders& user) {
    return UserFolder(user.xdgConfigHome, user.home, ".config");
}

std::string UserDataFolder(const UserFolders& user) {
    return UserFolder(user.xdgDataHome, user.home, ".local/share");
}

bool FolderWritable(const std::string& folder) {
    // access() also answers "no" for a read-only mount, where root may not write either.
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

std::string ChooseSettingsPath(const std::string& executablePath, const UserFolders& user,
                               const WritableCheck& writable) {
    const std::string beside = SettingsFilePath(executablePath);
    // An existing file wins even in a folder that is not writable, so its settings are still read.
    // For a bare "tavela.ini" the parent is "", which FolderWritable takes as the current folder.
    if (Exists(beside) || writable(fs::path(beside).parent_path().string())) return beside;
    return (fs::path(UserConfigFolder(user)) / "tavela.ini").string();
}

std::string ChooseRamImagePath(const UserFolders& user, const WritableCheck& writable) {
    if (writable("")) return "ram.dat";
    return (fs::path(UserDataFolder(user)) / "ram.dat").string();
}

std::vector<std::string> InstalledDataFolders(const std::string& executablePath, const std::string& fromExecutable,
                                              const std::string& installed) {
    std::vector<std::string> folders;
    auto add = [&](const fs::path& folder) {
        const std::string normal = WithoutTrailingSlash(folder.lexically_normal().string());
        if (normal.empty()) return;
        for (const std::string& f : folders)
            if (f == normal) return;
        folders.push_back(normal);
    };
    if (!fromExecutable.empty()) {
        fs::path executable(executablePath);
        // A relative executable path is made absolute first, so the result does not depend on a
        // later change of the current folder.
        if (executable.is_relative()) {
            std::error_code error;
            executable = fs::absolute(executable, error);
        }
        // "/opt/t/bin/tavela" with "../share/t" becomes "/opt/t/share/t"; the ".." is removed by
        // text alone, without following symbolic links.
        add(executable.parent_path() / fromExecutable);
    }
    if (!installed.empty()) add(installed);
    return folders;
}

std::optional<std::string> FindDataFile(const std::string& name, const std::vector<std::string>& dataFolders) {
    if (Exists(name)) return name;
    for (const std::string& folder : dataFolders) {
        const fs::path path = fs::path(folder) / name;
        if (Exists(path)) return path.string();
    }
    return std::nullopt;
}

std::string PlacesLookedIn(const std::string& name, const std::vector<std::string>& dataFolders) {
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error) current = ".";
    std::string places = (current / name).string();
    for (const std::string& folder : dataFolders) places += "\n" + (fs::path(folder) / name).string();
    return places;
}

std::string DataFilePath(const std::string& name, const std::vector<std::string>& dataFolders) {
    if (auto found = FindDataFile(name, dataFolders)) return *found;
    if (dataFolders.empty()) return name;
    throw Error(TextId::FileMissingLookedIn, {{name, ReportPiece::Kind::Path}, {PlacesLookedIn(name, dataFolders), ReportPiece::Kind::Detail}});
}

void CreateUserFolder(const std::string& folder) {
    std::error_code error;
    // The recursion stops at the first folder that exists, or at a path with no parent of its own,
    // and creates the missing ones on the way back, outermost first.
    if (fs::is_directory(folder, error)) return;
    const fs::path parent = fs::path(folder).parent_path();
    if (!parent.empty() && parent != fs::path(folder)) CreateUserFolder(parent.string());
    ::mkdir(folder.c_str(), 0700);
}

}  // namespace tav
