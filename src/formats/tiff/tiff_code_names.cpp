/*
 * Turns numeric TIFF codes into text for messages. Two switches map a code to a fixed name or to
 * none, and named_code joins that name, if there is one, to the number;
 * unsupported_compression_text passes a compression code through both steps. The views returned
 * point at string literals, so they stay valid for the whole run.
 */
#include "formats/tiff/tiff_code_names.hpp"

namespace qv::formats::tiff {

// Being listed here says nothing about whether the code can be decoded: the readable compressions
// have names too.
std::optional<std::string_view> compression_code_name(std::uint16_t code) noexcept {
    switch (code) {
        case compression::kNone: return "NONE";
        case 2: return "CCITT RLE";
        case 3: return "CCITT Group 3 fax";
        case 4: return "CCITT Group 4 fax";
        case compression::kLzw: return "LZW";
        case 6: return "old-style JPEG";
        case compression::kJpeg: return "JPEG";
        case compression::kDeflate: return "DEFLATE";
        case 9: return "JBIG (T.85)";
        case 10: return "JBIG (T.43)";
        case 32766: return "NeXT 2-bit RLE";
        case 32771: return "CCITT RLE (word-aligned)";
        case compression::kPackBits: return "PACKBITS";
        case 32809: return "ThunderScan";
        case 32908: return "PixarFilm";
        case 32909: return "PixarLog";
        case compression::kAdobeDeflate: return "DEFLATE (Adobe)";
        case 32947: return "Kodak DCS";
        case 34661: return "JBIG";
        case 34676: return "SGI LogLuv";
        case 34677: return "SGI LogLuv 24-bit";
        case 34712: return "JPEG2000";
        case 34887: return "LERC";
        case 34892: return "lossy JPEG (DNG)";
        case 34925: return "LZMA";
        case 50000: return "ZSTD";
        case 50001: return "WEBP";
        case 50002: return "JPEG XL";
        default: return std::nullopt;
    }
}

// Sample format 4 gives "undefined (4)"; an unregistered 9 gives just "9", so the number is in the
// text either way.
std::string named_code(std::optional<std::string_view> name, std::uint16_t code) {
    if (!name) return std::to_string(code);
    return std::string(*name) + " (" + std::to_string(code) + ")";
}

std::string unsupported_compression_text(std::uint16_t code) {
    return "unsupported TIFF compression " + named_code(compression_code_name(code), code);
}

std::optional<std::string_view> sample_format_name(std::uint16_t code) noexcept {
    switch (code) {
        case 1: return "unsigned integer";
        case 2: return "signed integer";
        case 3: return "floating point";
        case 4: return "undefined";
        case 5: return "complex integer";
        case 6: return "complex floating point";
        default: return std::nullopt;
    }
}

}  // namespace qv::formats::tiff
