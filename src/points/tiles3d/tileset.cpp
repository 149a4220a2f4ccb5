/*
 * Loads a tileset document as a chain in which the first failing step ends the load: bounded file
 * read, UTF-8 check, nesting-limited JSON parse, typed decoding, region check. Failures leave as a
 * Tiles3dError whose kind tells the stage. The result keeps the folder of the loaded path, which a
 * caller can hand to the content resolver together with a tile's location.
 */
#include "points/tiles3d/tileset.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/json/json_reader.hpp"
#include "foundation/util/unicode_text.hpp"
#include "formats/files/regular_file.hpp"
#include "points/tiles3d/tileset_document.hpp"

namespace qv::points::tiles3d {

namespace {

// Arrays and objects inside one another, the document's own braces counted.
constexpr std::size_t kMaxNesting = 127;
// The parsed tree takes well over a hundred bytes a value, so a document is
// refused before it is read when its text alone would be that large.
constexpr std::uint64_t kMaxDocumentBytes = 32ull << 20;

// The bounds are inclusive doubles: a longitude of 3.141592653589793 passes, while one rounded up
// to 3.1415926536 is refused.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

Tiles3dError io_fault(const Error& error) {
    if (const auto code = error.os_code())
        return Tiles3dError::io(std::string(std::strerror(*code)) + " (os error " + std::to_string(*code) + ")");
    return Tiles3dError::io(error.message());
}

bool region_in_range(const BoundingVolume& volume) {
    const auto& v = volume.values;
    // The range test below leaves out the two heights, v[4] and v[5], so this loop is what stops a
    // NaN or infinite height. West is not compared with east, so a region crossing the
    // antimeridian passes.
    for (std::size_t i = 0; i < 6; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return std::fabs(v[0]) <= kPi && std::fabs(v[2]) <= kPi && std::fabs(v[1]) <= kHalfPi &&
           std::fabs(v[3]) <= kHalfPi;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Volumes of tile contents and viewer requests are not checked here. The stack holds pointers into
// the tree, which must stay unchanged during the walk.
Result<void, Tiles3dError> validate_tile_regions(const Tile& root) {
    // An explicit stack: children pushed in reverse so they pop in order.
    std::vector<const Tile*> pending{&root};
    while (!pending.empty()) {
        const Tile* tile = pending.back();
        pending.pop_back();
        if (tile->bounding_volume.kind == BoundingVolumeKind::Region && !region_in_range(tile->bounding_volume))
            return unexpected(
                Tiles3dError::invalid_tileset("bounding volume region has a non-finite or out-of-range coordinate"));
        for (auto child = tile->children.rbegin(); child != tile->children.rend(); ++child) pending.push_back(&*child);
    }
    return {};
}

std::string parent_folder(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return ".";  // empty, or the root
    const std::size_t slash = path.substr(0, end).rfind('/');
    // A bare name gives "", which the resolver treats as no base, unlike "." above.
    if (slash == std::string_view::npos) return "";
    // Runs of slashes collapse at the cut: "data//city/" loses its last slash, is cut at index 5,
    // then steps back to 4, giving "data".
    std::size_t parent_end = slash;
    while (parent_end > 0 && path[parent_end - 1] == '/') --parent_end;
    if (parent_end == 0) return "/";
    return std::string(path.substr(0, parent_end));
}

std::string resolve_content_uri(std::string_view base_dir, std::string_view uri) {
    if (starts_with(uri, "http://") || starts_with(uri, "https://")) return std::string(uri);
    // Returning early on an empty base also keeps back() below from being called on an empty
    // string.
    if (starts_with(uri, "/") || base_dir.empty()) return std::string(uri);
    std::string joined(base_dir);
    if (joined.back() != '/') joined += '/';
    joined += uri;
    return joined;
}

Result<Tileset, Tiles3dError> Tileset::load(std::string_view path) {
    auto text = formats::files::read_regular_file(path, kMaxDocumentBytes, "tileset");
    if (!text.ok()) return unexpected(io_fault(text.error()));
    // Checked before parsing, so badly encoded text is reported as an IO error and not as a JSON
    // one.
    if (!foundation::util::is_valid_utf8(text.value())) return unexpected(Tiles3dError::io("stream did not contain valid UTF-8"));
    auto document = foundation::json::parse_nested_within(text.value(), kMaxNesting);
    if (!document.ok()) return unexpected(Tiles3dError::json(document.error().text()));
    auto decoded = decode_tileset_document(document.value());
    if (!decoded.ok()) return unexpected(Tiles3dError::json(decoded.error().text()));
    auto regions = validate_tile_regions(decoded.value().root);
    if (!regions.ok()) return unexpected(std::move(regions).error());
    return Tileset{std::move(decoded).value(), parent_folder(path)};
}

}  // namespace qv::points::tiles3d
