// Opening an image file by a caller's path. Only a regular file is read:
// a FIFO or a device node under the name would otherwise block the reader
// (or feed it without end), so the name is opened without waiting and
// refused unless it is a regular file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "core/error.hpp"

namespace qv::image {

using ImageFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Io errors: the operating system's for a name that cannot be opened, "not a
// regular file" for anything else under the name (a directory, a FIFO, a
// device).
Result<ImageFile> open_regular_image_file(const std::string& path);

}  // namespace qv::image
