// The fonts a glyph atlas was baked from, in fallback order, each opened
// with FreeType from bytes held for the face's lifetime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"

namespace qv::labels {

// One font to open: where it came from (for messages) and its file's bytes.
struct FontRequest {
    std::string source;
    std::vector<std::uint8_t> bytes;
};

class FontCollection {
public:
    // Opens every request's first face, in order; the first font FreeType
    // refuses fails the whole load with a text naming its source.
    static Result<FontCollection, std::string> load(std::vector<FontRequest> requests);

    FontCollection(FontCollection&&) noexcept;
    FontCollection& operator=(FontCollection&&) noexcept;
    ~FontCollection();

    std::size_t size() const noexcept;
    // The sources in fallback order.
    std::vector<std::string> sources() const;

private:
    struct Faces;
    explicit FontCollection(std::unique_ptr<Faces> faces);
    std::unique_ptr<Faces> faces_;
};

}  // namespace qv::labels
