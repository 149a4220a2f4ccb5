#include "geo/terrarium/terrarium_tile_source.hpp"

#include <sys/stat.h>

#include "geo/remote/remote_cache.hpp"

namespace qv::geo::terrarium {

namespace {

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

std::filesystem::path terrarium_tile_path(const std::filesystem::path& tile_dir, std::uint8_t z, std::uint32_t x,
                                          std::uint32_t y) {
    return tile_dir / std::to_string(z) / std::to_string(x) / (std::to_string(y) + ".png");
}

gis::GisResult<void> check_terrarium_url_template(std::string_view url_template) {
    for (const std::string_view placeholder : {"{z}", "{x}", "{y}"}) {
        if (url_template.find(placeholder) == std::string_view::npos) {
            return gis::fail(gis::GisError::invalid_argument("invalid_argument: Terrarium url_template is missing " +
                                                             std::string(placeholder)));
        }
    }
    return {};
}

std::string terrarium_tile_url(std::string_view url_template, std::uint8_t z, std::uint32_t x, std::uint32_t y) {
    std::string url(url_template);
    replace_all(url, "{z}", std::to_string(z));
    replace_all(url, "{x}", std::to_string(x));
    replace_all(url, "{y}", std::to_string(y));
    return url;
}

bool terrarium_tile_exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

gis::GisResult<std::vector<std::uint8_t>> read_terrarium_tile(const std::filesystem::path& path) {
    // The remote cache's reader: no link followed, no FIFO waited on, a
    // length cap checked before the bytes are reserved.
    return remote::read_cache_file(path);
}

gis::GisResult<void> store_terrarium_tile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    return remote::atomic_write(path, bytes);
}

}  // namespace qv::geo::terrarium
