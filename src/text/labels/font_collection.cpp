#include "text/labels/font_collection.hpp"

namespace qv::labels {

Result<FontCollection, std::string> FontCollection::load(std::vector<FontRequest> requests) {
    std::vector<font::FontRequest> chain;
    chain.reserve(requests.size());
    for (FontRequest& request : requests)
        chain.push_back({std::move(request.source),
                         std::make_shared<const std::vector<std::uint8_t>>(std::move(request.bytes)), 0});
    return load(std::move(chain));
}

Result<FontCollection, std::string> FontCollection::load(std::vector<font::FontRequest> requests) {
    auto chain = font::FontCollection::load(std::move(requests));
    if (!chain) return unexpected(chain.error().message());
    return FontCollection(std::make_shared<const font::FontCollection>(std::move(chain).value()));
}

std::size_t FontCollection::size() const noexcept { return chain_ ? chain_->fonts().size() : 0; }

std::vector<std::string> FontCollection::sources() const {
    std::vector<std::string> out;
    if (chain_)
        for (const auto& font : chain_->fonts()) out.push_back(font.name);
    return out;
}

}  // namespace qv::labels
