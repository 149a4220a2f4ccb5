// The render-cache store's per-entry meta.json records.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "repro/render_cache/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)qv::repro::render_cache::parse_meta(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
