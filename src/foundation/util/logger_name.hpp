// Where a record target lands in a dotted logger hierarchy (Python's
// logging): every engine record sits under one root, "quarvex", so that one
// logger controls them all.
//
//   "quarvex::terrain::renderer::probes" -> "quarvex.terrain.renderer.probes"
//   "terrain.shadow"                     -> "quarvex.terrain.shadow"
//   "msaa.debug"                         -> "quarvex.msaa.debug"
//   "quarvex"                            -> "quarvex"
//
// Module separators ("::") and dots both separate names; empty names (a
// leading, trailing or doubled separator) are dropped, and a target with no
// name at all is the root itself.
#pragma once

#include <string>
#include <string_view>

namespace qv::foundation::util {

inline constexpr std::string_view kRootLoggerName = "quarvex";

std::string logger_name_for_target(std::string_view target);

}  // namespace qv::foundation::util
