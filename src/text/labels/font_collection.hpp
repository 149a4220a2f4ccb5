// The fonts a glyph atlas was baked from, in fallback order: the label
// store's hold on a font chain of the text library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/font/font_collection.hpp"

namespace qv::text::labels {

// One font to open: where it came from (for messages) and its file's bytes.
struct FontRequest {
    std::string source;
    std::vector<std::uint8_t> bytes;
};

class FontCollection {
public:
    // Opens every request's first face, in order; the first font that does
    // not parse fails the whole load with the chain's message naming it.
    static Result<FontCollection, std::string> load(std::vector<FontRequest> requests);
    static Result<FontCollection, std::string> load(std::vector<text::font::FontRequest> requests);

    std::size_t size() const noexcept;
    // The sources in fallback order.
    std::vector<std::string> sources() const;
    const text::font::FontCollection& chain() const noexcept { return *chain_; }
    // The chain itself, for shaping (which keeps a reference while it runs).
    const std::shared_ptr<const text::font::FontCollection>& shared_chain() const noexcept { return chain_; }

private:
    explicit FontCollection(std::shared_ptr<const text::font::FontCollection> chain) : chain_(std::move(chain)) {}
    std::shared_ptr<const text::font::FontCollection> chain_;
};

}  // namespace qv::text::labels
