#pragma once
#include <cstdint>
#include <string>

namespace tav {

// Opens a file the program reads, for reading, without ever waiting: what
// stands in a file's place and is no plain file (a FIFO, a device, a folder)
// is refused before it is opened, and again after the open (O_NONBLOCK, then
// fstat), so that a FIFO swapped in between cannot block either. Returns the
// descriptor, or -1 with `error` set: an errno value (ENOENT when there is no
// file) or kNotAPlainFile (platform/error.h). `size` gets the file's size.
int OpenPlainFile(const std::string& path, int& error, std::uint64_t* size = nullptr);

}  // namespace tav
