// What the text bindings share: the Python ShapedText's payload, font-chain
// arguments and loading through the font cache, and font errors raised as
// ValueErrors carrying their diagnostic record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "text/font/font_collection.hpp"
#include "text/font/font_error.hpp"
#include "text/shaping/shaped_text.hpp"

namespace qv::py::text {

struct PyShapedText {
    std::shared_ptr<const qv::text::shaping::ShapedText> shaped;
};

[[noreturn]] void raise_with_diagnostic(const std::string& message, const pyb::dict& record);
pyb::dict font_error_diagnostic(const qv::text::font::TextError& error);
std::shared_ptr<const qv::text::font::FontCollection> load_fonts(const std::vector<std::string>& paths);
std::vector<std::string> font_chain_argument(const pyb::handle& value);
// The same, written into `paths` (reusing its strings' memory).
void font_chain_argument(const pyb::handle& value, std::vector<std::string>& paths);

}  // namespace qv::py::text
