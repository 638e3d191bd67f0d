#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tav {

// glibc's setenv and getenv are not safe against each other: a library
// thread reading the environment while it is changed may read freed memory.
// So the process's environment is changed only while this thread is the
// only one, at the very start of main, where the libraries' one-time set-up
// (platform/espeak, platform/openal: PrepareEspeak, PrepareOpenAl) takes it.

// Whether the process runs no thread but the caller's.
bool OnlyThreadInProcess();

// Sets variables for its lifetime and puts back what was there; changes
// nothing (Active() is false) unless made while the process has one thread.
class EnvironmentOverride {
public:
    EnvironmentOverride();
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    // False when other threads run: nothing was changed.
    bool Active() const { return active_; }
    void Set(const char* name, const std::string& value);

private:
    bool active_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tav
