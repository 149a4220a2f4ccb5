// DejaVu Sans as a one-face chain, loaded once for the bake tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "font_test_data.hpp"
#include "text/font/font_collection.hpp"

namespace qv::text::msdf::testing {

inline std::shared_ptr<const text::font::FontCollection> dejavu_chain() {
    static const auto collection = [] {
        auto loaded = text::font::FontCollection::load(
            {{"DejaVuSans.ttf", text::font::testing::file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0}});
        EXPECT_TRUE(loaded.ok());
        return std::make_shared<const text::font::FontCollection>(std::move(*loaded));
    }();
    return collection;
}

inline const text::font::FontCollection& dejavu() { return *dejavu_chain(); }

}  // namespace qv::text::msdf::testing
