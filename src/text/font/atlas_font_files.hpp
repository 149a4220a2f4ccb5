// The font files a glyph atlas's metrics document names, found the way the
// viewer looks for them: as written, beside the document, or by file name
// beside the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/font/font_file.hpp"

namespace qv::text::font {

// Font files are tens of megabytes; a larger file is refused before a byte
// of it is read.
inline constexpr std::uint64_t kMaxAtlasFontBytes = kMaxFontFileBytes;

// One request per source, in order, each read whole from the first
// candidate that is a regular file; the first source that fails ends it
// with "Failed to read atlas font {path}: {reason}" or "Atlas font source
// is unavailable: {source}".
Result<std::vector<FontRequest>, std::string> atlas_font_requests(const std::vector<std::string>& sources,
                                                                  const std::string& base_directory);

// The requests above, loaded; a load error becomes its message text.
Result<FontCollection, std::string> font_collection_from_metrics(const std::vector<std::string>& sources,
                                                                 const std::string& base_directory);

}  // namespace qv::text::font
