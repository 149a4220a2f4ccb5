// Shared by the compiled-frame tests.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "terrain/frame_compiler/canonical_json.hpp"

namespace qv::terrain::frame_compiler::testing {

// A JSON text the test knows to be valid, parsed.
inline Json parsed(std::string_view text) { return parse_json_text(text).value(); }

}  // namespace qv::terrain::frame_compiler::testing
