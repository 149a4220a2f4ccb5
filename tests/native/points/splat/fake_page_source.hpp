// A page source for tests: fixed metas and payloads, an optional failure or
// thrown fault per page, and a count of loads.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "points/splat/page_source.hpp"

namespace qv::points::splat::testing {

class FakePageSource final : public PageSource {
public:
    FakePageSource(PageKind kind, std::vector<PageMeta> metas, std::string label = "fake")
        : kind_(kind), metas_(std::move(metas)), label_(std::move(label)) {}

    // Pages loaded through `payload(page)`; pages without one fail.
    std::function<Result<SharedPayload>(std::uint32_t)> payload;
    std::uint64_t logical = 0;

    PageKind kind() const override { return kind_; }
    std::uint32_t page_count() const override { return static_cast<std::uint32_t>(metas_.size()); }
    PageMeta meta(std::uint32_t page) const override { return metas_.at(page); }
    Result<SharedPayload> load(std::uint32_t page) const override {
        ++loads;
        return payload(page);
    }
    std::uint64_t logical_primitives() const override { return logical; }
    std::string label() const override { return label_; }

    mutable std::atomic<int> loads{0};

private:
    PageKind kind_;
    std::vector<PageMeta> metas_;
    std::string label_;
};

inline PageMeta unit_meta(std::uint32_t count, PageKind kind) {
    return PageMeta{count, {0, 0, 0}, {1, 1, 1}, kind};
}

}  // namespace qv::points::splat::testing
