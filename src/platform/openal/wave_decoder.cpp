/*
 * Turns the bytes of a WAV file held in memory into 16-bit samples through libsndfile. DecodeWav
 * hands the library a table of callbacks that share one MemoryFile, whose position moves with each
 * read or seek. It checks the container, channels, rate and length before sizing the sample
 * buffer, and reports failures by throwing Error.
 */
#include "platform/openal/wave_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "platform/error.h"

namespace tav {

namespace {

// libsndfile reads through these callbacks straight from the bank's bytes.
struct MemoryFile {
    // A reference, not a copy: the string must outlive the SNDFILE opened on it.
    const std::string& bytes;
    sf_count_t pos = 0;
};

sf_count_t GetLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t size = static_cast<sf_count_t>(file->bytes.size());
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->pos : size;
    sf_count_t target = base + offset;
    // A refused seek leaves the position as it was. One past the end is accepted, and Read then
    // returns nothing.
    if (target < 0) return -1;
    file->pos = target;
    return file->pos;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t size = static_cast<sf_count_t>(file->bytes.size());
    // With 100 bytes and pos 96, a request for 8 gets 4; at pos 120 the remainder of -20 becomes
    // 0.
    sf_count_t n = std::clamp<sf_count_t>(size - file->pos, 0, count);
    if (n > 0) std::memcpy(out, file->bytes.data() + file->pos, static_cast<size_t>(n));
    file->pos += n;
    return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

}  // namespace

DecodedWave DecodeWav(const std::string& bytes) {
    MemoryFile file{bytes};
    SF_VIRTUAL_IO io{GetLength, Seek, Read, Write, Tell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    // With no handle yet, a null argument asks libsndfile why the open failed.
    if (!sf) throw Error(sf_strerror(nullptr));

    DecodedWave wave;
    try {
        int container = info.format & SF_FORMAT_TYPEMASK;
        if (container != SF_FORMAT_WAV && container != SF_FORMAT_WAVEX) throw Error("it is not a WAV file");
        if (info.channels < 1 || info.channels > 2) {
            throw Error("it has " + std::to_string(info.channels) + " channels; only mono and stereo play");
        }
        if (info.samplerate <= 0) throw Error("it has no sample rate");
        if (info.frames <= 0) throw Error("it holds no sound");
        wave.sampleRate = info.samplerate;
        wave.channels = info.channels;
        wave.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
        // Counts frames, not samples: 1000 stereo frames fill 2000 samples.
        sf_count_t got = sf_readf_short(sf, wave.samples.data(), info.frames);
        if (got != info.frames) {
            std::string reason = sf_error(sf) != SF_ERR_NO_ERROR ? sf_strerror(sf) : "its sound data is cut short";
            throw Error(reason);
        }
        wave.frames = static_cast<size_t>(got);
    } catch (...) {
        // Closes the handle on each throw above, a failed resize included.
        sf_close(sf);
        throw;
    }
    sf_close(sf);
    return wave;
}

}  // namespace tav
