/*
 * Finds the material directory from an environment variable or a built-in default, looks up
 * texture files in it, and turns paths into valid UTF-8. resolve_default_texture joins the file
 * name to material_directory and passes a path that exists through utf8_lossy, so malformed bytes
 * come back as replacement characters.
 */
#include "material/material_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "util/unicode_text.hpp"

namespace qv::material {

std::string material_directory() {
    const char* value = std::getenv(kMaterialDirVariable);
    if (value == nullptr || !util::is_valid_utf8(value)) return std::string(kDefaultMaterialDir);
    return value;
}

std::optional<std::string> resolve_default_texture(std::string_view file_name) {
    const std::filesystem::path path = std::filesystem::path(material_directory()) / std::string(file_name);
    std::error_code error;
    // With the error_code overload a failed lookup, such as a denied directory, reads as absent
    // instead of throwing.
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    return utf8_lossy(path.string());
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (const auto code_point = util::decode_utf8_at(bytes, i)) {
            out.append(bytes.substr(i, code_point->length));
            i += code_point->length;
            continue;
        }
        // The maximal prefix of a well-formed sequence becomes one U+FFFD:
        // the lead byte and the continuation bytes still allowed after it.
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t continuation = 0;
        // These bounds apply to the first continuation byte alone; the narrowed ones rule out
        // overlong forms, surrogates and values above U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead == 0xE0) {
            continuation = 2, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            continuation = 2;
        } else if (lead == 0xED) {
            continuation = 2, high = 0x9F;
        } else if (lead == 0xF0) {
            continuation = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            continuation = 3;
        } else if (lead == 0xF4) {
            continuation = 3, high = 0x8F;
        }
        // The lead byte is consumed in any case, so the loop advances. F0 9F 41 gives one U+FFFD
        // and resumes at 41; E0 80 stops at once, so 80 gets a U+FFFD of its own.
        std::size_t next = i + 1;
        for (std::size_t k = 0; k < continuation && next < bytes.size(); ++k, ++next) {
            const auto c = static_cast<unsigned char>(bytes[next]);
            if (k == 0 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
        }
        out += "\xEF\xBF\xBD";
        i = next;
    }
    return out;
}

}  // namespace qv::material
