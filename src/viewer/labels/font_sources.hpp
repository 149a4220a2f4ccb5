// The fonts a label atlas's metrics document names: its "font_sources"
// texts (or, when those give none, its "font_source"), each found next to
// the document or as written, opened into one collection in that order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/labels/font_collection.hpp"

namespace qv::viewer::labels {

// The source texts of the document text, in order; a fault of the text is
// "Invalid atlas font metadata JSON: " and the reader's text.
Result<std::vector<std::string>, std::string> atlas_font_sources(std::string_view metrics_text);

// The source as written, the folder joined with it, and the folder joined
// with its file name, the first that is a regular file, read whole and
// named by the source; else "Atlas font source is unavailable: " naming
// the source, or "Failed to read atlas font " when the read fails.
Result<qv::text::labels::FontRequest, std::string> resolve_font_source(const std::string& source,
                                                                 const std::string& folder);

// No sources: no collection. Otherwise every source resolved against the
// folder of `metrics_path` and loaded, in order.
Result<std::optional<qv::text::labels::FontCollection>, std::string> load_atlas_fonts(
    const std::vector<std::string>& sources, const std::string& metrics_path);

}  // namespace qv::viewer::labels
