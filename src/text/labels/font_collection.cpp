#include "text/labels/font_collection.hpp"

namespace qv::text::labels {

Result<FontCollection, std::string> FontCollection::load(std::vector<FontRequest> requests) {
    std::vector<text::font::FontRequest> chain;
    chain.reserve(requests.size());
    for (FontRequest& request : requests)
        chain.push_back({std::move(request.source),
                         std::make_shared<const std::vector<std::uint8_t>>(std::move(request.bytes)), 0});
    return load(std::move(chain));
}

Result<FontCollection, std::string> FontCollection::load(std::vector<text::font::FontRequest> requests) {
    auto chain = text::font::FontCollection::load(std::move(requests));
    if (!chain) return unexpected(chain.error().message());
    return FontCollection(std::make_shared<const text::font::FontCollection>(std::move(chain).value()));
}

std::size_t FontCollection::size() const noexcept { return chain_ ? chain_->fonts().size() : 0; }

std::vector<std::string> FontCollection::sources() const {
    std::vector<std::string> out;
    if (chain_)
        for (const auto& font : chain_->fonts()) out.push_back(font.name);
    return out;
}

}  // namespace qv::text::labels
