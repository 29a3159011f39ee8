// Reads a whole regular file without ever waiting on the open: a device, FIFO, socket or folder is
// refused at once (judged on the opened descriptor, so nothing can be swapped in between), and a
// file larger than the limit is refused rather than read to its end.
#pragma once

#include <cstddef>
#include <string>

enum class ReadFileResult {
    Ok,
    NotFound,
    NoPermission,
    NotRegularFile,
    TooLarge,
    ReadError,
};

// On Ok, data holds the whole file; otherwise it is empty.
ReadFileResult ReadRegularFile(const std::string& path, std::string& data, std::size_t limit);
