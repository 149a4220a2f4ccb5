// Font chains named by file paths, loaded once per process: a chain whose
// files have the same canonical paths, devices, inodes, sizes, modification
// and change times as an earlier one gets that chain's very collection
// back. Entries are never
// evicted; a changed file gives a new entry and the old one stays valid.
// A path whose every change the kernel reports (see path_watch.hpp) is not
// inspected again until a change is reported: a thread naming the chain it
// named last gets it back with no lock and no call to the kernel, once
// the watch's thread has taken in any change made before the call. Other
// paths are inspected at every call (one stat); a list of paths whose
// files all show the device, inode, length, modification and change times
// they had when its chain was read gets that chain without further work.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/font/font_error.hpp"

namespace qv::text::font {

struct FontChainError {
    enum class Kind : std::uint8_t { ChainRequired, Inspect, Read, Font };

    Kind kind = Kind::ChainRequired;
    std::string path;         // Inspect, Read: as the caller named it
    bool not_found = false;   // Inspect, Read: the system says there is no such file
    std::string system_text;  // Inspect, Read
    TextError font;           // Font

    std::string message() const;
};

// Face 0 of every file, in chain order. Metadata of every file is read
// before any file; the lock is held only to look up and to insert, never
// while files are read or parsed.
Result<std::shared_ptr<const FontCollection>, FontChainError> load_fonts(const std::vector<std::string>& paths);
// The same for paths the caller holds elsewhere (a binding's arguments,
// read in place): a thread naming the chain it named last gets it without
// a copy of them; any other chain is loaded as above.
Result<std::shared_ptr<const FontCollection>, FontChainError> load_fonts(std::span<const std::string_view> paths);

}  // namespace qv::text::font
