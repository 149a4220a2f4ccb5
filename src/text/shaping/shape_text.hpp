// The shaping engine's entry: a whole text on a font chain becomes shaped
// runs, one per span of characters that share a face, a script and a
// direction, with the text's bidi levels, legal line breaks and the
// chain's face digests. Pure; the result is immutable and shared.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

// `script`: the OpenType tag of a shaped script ("arab", "deva", "hebr",
// "latn", or one that needs no reordering, such as "cyrl", "grek", "cher",
// "ethi", "hani") for every character, or none to detect it per character;
// other scripts are refused by name. `language`: any four-byte
// tag. Checks run in this order: size, the text's length (at most 2^32 - 1
// bytes, as clusters count them), script, language, the text's
// scripts, the characters' faces, then the spans.
Result<std::shared_ptr<const ShapedText>, TextError> shape(std::string_view text,
                                                           std::shared_ptr<const text::font::FontCollection> collection,
                                                           std::optional<std::string_view> script, float size,
                                                           std::optional<std::string_view> language,
                                                           std::span<const FeatureSetting> features);

}  // namespace qv::text::shaping
