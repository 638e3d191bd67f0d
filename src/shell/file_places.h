#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tav {

// Where the program finds its data files and keeps the files it writes. From
// the build tree everything stays where it always was: the data files and the
// memory image in the current folder, the settings file beside the executable.
// Installed for a user who may not write there, the data files come from the
// installed data folder and the written files go to the user's own folders.

// The user's folders, as the environment names them.
struct UserFolders {
    std::string home;           // $HOME (or the password entry's home)
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME, "" when unset
    std::string xdgDataHome;    // $XDG_DATA_HOME, "" when unset
};

// The program's own folder under $XDG_CONFIG_HOME (default ~/.config) and
// under $XDG_DATA_HOME (default ~/.local/share). A relative value is ignored,
// as if unset.
std::string UserConfigFolder(const UserFolders& user);
std::string UserDataFolder(const UserFolders& user);

// True when a new file can be created in the folder ("" is the current folder).
bool FolderWritable(const std::string& folder);
using WritableCheck = std::function<bool(const std::string& folder)>;

// The settings file beside the executable when its folder is writable or the
// file is already there; otherwise tavela.ini in the user's config folder.
std::string ChooseSettingsPath(const std::string& executablePath, const UserFolders& user,
                               const WritableCheck& writable = FolderWritable);

// "ram.dat" in the current folder when it is writable; otherwise ram.dat in
// the user's data folder.
std::string ChooseRamImagePath(const UserFolders& user, const WritableCheck& writable = FolderWritable);

// The installed data folders to search after the current folder: the one at
// `fromExecutable` relative to the executable's folder (so a moved
// installation still finds its files), then `installed`; each once.
std::vector<std::string> InstalledDataFolders(const std::string& executablePath, const std::string& fromExecutable,
                                              const std::string& installed);

// The data file's path: the bare name when the current folder holds it (as
// from the build tree), else the first data folder's file that is there (a
// file that is there but cannot be read is still the one meant); nullopt
// when no place holds it.
std::optional<std::string> FindDataFile(const std::string& name, const std::vector<std::string>& dataFolders);

// Every place the file was looked for, one absolute path a line, the current
// folder first.
std::string PlacesLookedIn(const std::string& name, const std::vector<std::string>& dataFolders);

// The file's path as FindDataFile finds it; when no place holds it, the bare
// name when only the current folder was searched (its reader reports it as
// missing), else an error that names every place it was looked for.
std::string DataFilePath(const std::string& name, const std::vector<std::string>& dataFolders);

// Creates the folder and its parents, user-only (0700) as the user's folders
// should be; a failure is left for the write that needs the folder to report.
void CreateUserFolder(const std::string& folder);

}  // namespace tav
