/*
 * Hands out the embedded text of the determinism helpers and decides whether shader text matches
 * it. Both checks first compare the library's digest with the pinned value and answer false when
 * it differs or nothing is embedded, so a changed library matches no source. The digest overlooks
 * Windows line ends, but the searches that follow compare bytes exactly.
 */
#include "shader_check/verify/determinism_library.hpp"

#include <cctype>

namespace qv::shader_check::verify::ir::engine {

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
        // Only the carriage return of a CR LF pair is skipped; a lone one still enters the digest.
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

bool is_reviewed_library_function_text(std::string_view text) noexcept {
    const std::string_view library = determinism_library();
    if (library.empty() || source_digest(library) != kPinnedDeterminismLibraryDigest) return false;
    // Compared from the parameter list on, so that the name may differ.
    constexpr std::string_view kFn = "fn ";
    const std::size_t open = text.find('(');
    if (!text.starts_with(kFn) || open == std::string_view::npos) return false;
    const std::string_view rest = text.substr(open);
    // The same parameter list can occur at several places, so a hit that fails the tests below
    // moves the search on by one byte.
    for (std::size_t at = library.find(rest); at != std::string_view::npos; at = library.find(rest, at + 1)) {
        // The copy must start where one of the library's functions starts:
        // `fn name` right before the parameters, at the start of a line.
        std::size_t name = at;
        while (name > 0 && (std::isalnum(static_cast<unsigned char>(library[name - 1])) || library[name - 1] == '_'))
            --name;
        // name == at means that no identifier stands before the parenthesis.
        if (name == at || name < kFn.size() || library.substr(name - kFn.size(), kFn.size()) != kFn) continue;
        const std::size_t start = name - kFn.size();
        if (start == 0 || library[start - 1] == '\n') return true;
    }
    return false;
}

}  // namespace qv::shader_check::verify::ir::engine
