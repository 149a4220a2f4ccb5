#include "text/shaping/shaping_error.hpp"

#include <string>
#include <utility>

namespace qv::text::shaping {

TextError TextError::out_of_bounds(std::size_t offset, std::size_t length) {
    TextError e;
    e.kind = Kind::OutOfBounds;
    e.offset = offset;
    e.length = length;
    return e;
}

TextError TextError::malformed(const char* what) {
    TextError e;
    e.kind = Kind::Malformed;
    e.what = what;
    return e;
}

TextError TextError::unsupported_lookup(const char* table, std::uint16_t lookup_type, Tag script) {
    TextError e;
    e.kind = Kind::UnsupportedLookup;
    e.table = table;
    e.lookup_type = lookup_type;
    e.script = script;
    return e;
}

TextError TextError::invalid_size() {
    TextError e;
    e.kind = Kind::InvalidSize;
    return e;
}

TextError TextError::from_font(text::font::TextError error) {
    TextError e;
    e.kind = Kind::Font;
    e.detail_ = std::make_shared<const Detail>(Detail{std::move(error), {}});
    return e;
}

TextError TextError::unsupported_script(std::string script) {
    TextError e;
    e.kind = Kind::UnsupportedScript;
    e.detail_ = std::make_shared<const Detail>(Detail{{}, std::move(script)});
    return e;
}

TextError TextError::text_too_long(std::size_t length) {
    TextError e;
    e.kind = Kind::TextTooLong;
    e.length = length;
    return e;
}

const text::font::TextError& TextError::font() const {
    static const text::font::TextError none;
    return detail_ ? detail_->font : none;
}

const std::string& TextError::script_name() const {
    static const std::string none;
    return detail_ ? detail_->script_name : none;
}

std::string TextError::message() const {
    switch (kind) {
        case Kind::OutOfBounds:
            return "OpenType read out of bounds at " + std::to_string(offset) + " for " + std::to_string(length) +
                   " bytes";
        case Kind::Malformed:
            return std::string("malformed OpenType ") + what;
        case Kind::UnsupportedLookup:
            return std::string("unsupported ") + table + " lookup type " + std::to_string(lookup_type) +
                   " for script " + tag_text(script);
        case Kind::InvalidSize:
            return "text size must be finite and positive";
        case Kind::Font:
            return font().message();
        case Kind::UnsupportedScript:
            return "unsupported script " + script_name();
        case Kind::TextTooLong:
            return "text of " + std::to_string(length) + " bytes is longer than the 4294967295 a shaped text holds";
    }
    return {};
}

}  // namespace qv::text::shaping
