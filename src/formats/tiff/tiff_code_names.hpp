// The compression codes the engine reads and writes, named once for the
// reader, the writer and the names below; and the names of the TIFF codes a
// reader refuses, so that a refusal says what the file holds ("ZSTD", not
// 50000): compressions and sample formats, as the registry of TIFF tags
// names them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::formats::tiff {

namespace compression {
inline constexpr std::uint16_t kNone = 1, kLzw = 5, kJpeg = 7, kDeflate = 8, kAdobeDeflate = 32946,
                               kPackBits = 32773;
}

// The compression's name for a registered code, else none.
std::optional<std::string_view> compression_code_name(std::uint16_t code) noexcept;
// "unsupported TIFF compression ZSTD (50000)", or without a name
// "unsupported TIFF compression 50001".
std::string unsupported_compression_text(std::uint16_t code);

// "unsigned integer", "signed integer", "floating point", "undefined",
// "complex integer", "complex floating point" for codes 1 to 6, else none.
std::optional<std::string_view> sample_format_name(std::uint16_t code) noexcept;
// The name followed by the code in parentheses, or the code alone.
std::string named_code(std::optional<std::string_view> name, std::uint16_t code);

}  // namespace qv::formats::tiff
