#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace tavfuzz {

// The loaders read files by name, so each input is written to a file of this
// process's own (fuzzing jobs run side by side), on tmpfs where there is one.
inline const std::string& InputFile(const char* name) {
    static const std::string path = [name] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string folder = std::string(base) + "/tav-fuzz-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        static std::string created;
        created = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(created, ignored);
        });
        return folder + "/" + name;
    }();
    return path;
}

inline const std::string& WriteInput(const char* name, const uint8_t* data, size_t size) {
    const std::string& path = InputFile(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

inline std::string ReadBack(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

// A broken promise of the code under test: libFuzzer reports it as a crash.
#define FUZZ_CHECK(condition)                                                \
    do {                                                                     \
        if (!(condition)) {                                                  \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, \
                         __FILE__, __LINE__);                                \
            std::abort();                                                    \
        }                                                                    \
    } while (0)

}  // namespace tavfuzz
