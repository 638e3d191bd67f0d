/*
 * Counts the process's threads through /proc and, only when there is exactly one, lets variables
 * be set and later put back.
 */
#include "platform/process_environment.h"

#include <dirent.h>

#include <cstdlib>

namespace tav {

bool OnlyThreadInProcess() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        // Each thread has an entry named by its number; "." and ".." are skipped.
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
    return count == 1;
}

EnvironmentOverride::EnvironmentOverride() : active_(OnlyThreadInProcess()) {}

EnvironmentOverride::~EnvironmentOverride() {
    // Newest first: if A was set to 1 and then to 2, this restores 1 and then the value from
    // before both.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else ::unsetenv(it->first.c_str());
    }
}

void EnvironmentOverride::Set(const char* name, const std::string& value) {
    if (!active_) return;
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
}

}  // namespace tav
