// WGSL has no preprocessor: modules are assembled by joining library texts in
// a fixed order. Some texts keep `#include "..."` lines for editors; those
// lines go before compilation, since the included text already sits in
// front of them. Every byte rule here changes the module's digest.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::shaders {

struct ShaderPart {
    std::string_view path;  // library path; informative only
    std::string_view source;
    bool strip_includes = false;
};

// The lines of the text (split at LF, a CR just before the LF going with it,
// no empty last line after a final LF) without those whose first non-blank
// characters are "#include", joined by LF with no final LF.
std::string strip_includes(std::string_view text);

// The parts' texts (stripped where flagged) joined by one LF.
std::string assemble_parts(std::span<const ShaderPart> parts);

// The text from the first start marker through the first end marker found
// from where the start marker begins, both included; an InvalidData error
// naming the block when either is missing.
Result<std::string> extract_block(std::string_view source, std::string_view start_marker,
                                  std::string_view end_marker, std::string_view block_name);

}  // namespace qv::shaders
