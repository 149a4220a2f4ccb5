// DejaVu Sans as a one-face chain, loaded once for the bake tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "font_test_data.hpp"
#include "text/font/font_collection.hpp"

namespace qv::msdf::testing {

inline std::shared_ptr<const font::FontCollection> dejavu_chain() {
    static const auto collection = [] {
        auto loaded = font::FontCollection::load(
            {{"DejaVuSans.ttf", font::testing::file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0}});
        EXPECT_TRUE(loaded.ok());
        return std::make_shared<const font::FontCollection>(std::move(*loaded));
    }();
    return collection;
}

inline const font::FontCollection& dejavu() { return *dejavu_chain(); }

}  // namespace qv::msdf::testing
