#include "shader_check/verify/determinism_library.hpp"

namespace qv::verify::ir::engine {

namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

}  // namespace

std::string_view determinism_library() noexcept {
    const std::span<const EmbeddedText> texts = determinism_library_texts();
    return texts.empty() ? std::string_view{} : texts.front().text;
}

std::uint64_t source_digest(std::string_view text) noexcept {
    std::uint64_t digest = kFnvOffsetBasis;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        digest ^= static_cast<unsigned char>(text[i]);
        digest *= kFnvPrime;
    }
    return digest;
}

bool holds_reviewed_determinism_library(std::string_view source) noexcept {
    const std::string_view library = determinism_library();
    if (library.empty() || source_digest(library) != kPinnedDeterminismLibraryDigest) return false;
    return source.find(library) != std::string_view::npos;
}

}  // namespace qv::verify::ir::engine
