// The extension and stem of a file name, told from its text alone: what the
// cache's entry names and a vector source's layer name are read from.
#pragma once

#include <optional>
#include <string_view>

namespace qv::foundation::util {

// The extension of the path's last component (after its last "."), not
// lower-cased; none for "..", for a name whose only dot leads it
// (".geojson") and for a name without a dot. A name ending in "." has the
// empty extension.
std::optional<std::string_view> file_name_extension(std::string_view path);

// The path's last component without its extension (by the rule above):
// whole when it has none.
std::string_view file_name_stem(std::string_view path);

}  // namespace qv::foundation::util
