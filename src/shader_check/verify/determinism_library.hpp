// The determinism helper library as the verifier knows it: the embedded
// text of the engine's pinned-order float helpers, its source digest and
// the digest it was reviewed at. Summaries of the library's functions are
// trusted only while the embedded text still has the reviewed digest and a
// shader source holds that text unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::shader_check::verify::ir::engine {

struct EmbeddedText {
    std::string_view path;  // the repository path of the text
    std::string_view text;  // the file's bytes, unchanged
};

// The embedded library file (generated at build time).
std::span<const EmbeddedText> determinism_library_texts() noexcept;

// The library text, byte for byte as in the repository.
std::string_view determinism_library() noexcept;

// The 64-bit FNV-1a digest of a text's bytes, where a carriage return
// directly before a line feed takes no part, so that a text checked out
// with Windows line ends has the digest of the same text with Unix ones.
std::uint64_t source_digest(std::string_view text) noexcept;

// The digest of the library text its summaries were reviewed against. A
// change of the library text must be reviewed again and this value
// re-pinned (a native test names both digests when they differ).
inline constexpr std::uint64_t kPinnedDeterminismLibraryDigest = 0x6edf98a24b935b17ULL;

// True when the embedded library has its pinned digest and the source
// holds the whole library text as one run of identical bytes.
bool holds_reviewed_determinism_library(std::string_view source) noexcept;

// True when the embedded library has its pinned digest and holds `text`, a
// function's source from `fn` to its closing brace, byte for byte as one of
// its own functions under whatever name: the library's kernel itself or a
// renamed copy of it.
bool is_reviewed_library_function_text(std::string_view text) noexcept;

}  // namespace qv::shader_check::verify::ir::engine
