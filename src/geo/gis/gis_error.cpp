/*
 * Turns a GisError into text in three forms: the bare message, the message led by its display
 * name, and a structural debug form. Each form looks at the payload first, as a path or a failure
 * record, and otherwise uses the stored string.
 */
#include "geo/gis/gis_error.hpp"

#include <array>
#include <cstdio>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::gis {

namespace {

// Kind names as declared, indexed by the kind.
constexpr std::array<std::string_view, GisError::kKindCount> kKindNames = {
    "NotFound", "Io", "UnsupportedDriver", "InvalidRaster", "InvalidCrs", "AlreadyExists", "InvalidShape",
    "UnsupportedDType", "InvalidTransform", "MissingTransform", "InvalidNodata", "InvalidArgument",
    "InvalidGeometry", "InvalidBounds", "MissingCrs", "CrsAlreadyExists", "CrsMismatch", "ResamplingRequired",
    "UnsupportedResamplingMethod", "TransformFailed", "ReprojectTransformFailed", "BackendUnavailable",
    "ShapeMismatch", "UnsupportedCreationOption", "WriteFailed", "PostWriteValidationFailed",
};

// A path as the debug form shows it: quoted like any text, with each byte
// that is not part of valid UTF-8 written as \xNN, so that the exact bytes
// stay visible where the message shows U+FFFD.
std::string debug_path(std::string_view bytes) {
    std::string out = "\"";
    std::size_t run_start = 0;
    const auto flush_run = [&](std::size_t end) {
        const std::string quoted = foundation::util::debug_quote(bytes.substr(run_start, end - run_start));
        // Copies the quoted run without its own surrounding quotes, since the whole path gets a
        // single pair.
        out.append(quoted, 1, quoted.size() - 2);
    };
    // run_start marks the first byte not yet written. Valid characters only move at; an invalid
    // byte writes the pending run, then its escape, and restarts the run after it. The bytes a,
    // FF, b come out as "a\xFFb".
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (const auto code_point = foundation::util::decode_utf8_at(bytes, at)) {
            at += code_point->length;
            continue;
        }
        flush_run(at);
        char escaped[8];
        // Without the cast to unsigned char, a byte such as FF could be a negative char and print
        // as FFFFFFFF.
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[at]));
        out += escaped;
        run_start = ++at;
    }
    // Writes the text after the last invalid byte; run_start may equal the size here, which substr
    // accepts as an empty run.
    flush_run(bytes.size());
    return out + "\"";
}

std::string path_text(const std::filesystem::path& path) { return foundation::util::utf8_lossy(path.native()); }

}  // namespace

// The kind is used as an index unchecked, so a new kind needs its name at the same position in the
// table and a larger kKindCount.
std::string_view GisError::kind_name() const noexcept { return kKindNames[static_cast<std::size_t>(kind_)]; }

std::string_view GisError::display_name() const noexcept {
    switch (kind_) {
        case Kind::ResamplingRequired: return "resampling_required";
        case Kind::UnsupportedResamplingMethod: return "unsupported_resampling_method";
        case Kind::ReprojectTransformFailed: return "TransformFailed";
        default: return kind_name();
    }
}

std::string GisError::message() const {
    // Only NotFound and AlreadyExists are built with a path, so a kind other than AlreadyExists
    // means not found here.
    if (const auto* p = path()) {
        return (kind_ == Kind::AlreadyExists ? "output path already exists: " : "path not found: ") + path_text(*p);
    }
    // The payload is tested, not the kind, because a ReprojectTransformFailed built from text has
    // no record and must reach the stored string below.
    if (const auto* f = transform_failure()) {
        return "transform_failed: " + std::to_string(f->count) + " pixel(s) failed to transform from " + f->src_crs +
               " to " + f->dst_crs + " (first at row " + std::to_string(f->first_row) + ", col " +
               std::to_string(f->first_col) + "); pass on_transform_error='nodata' to fill them with nodata instead";
    }
    return std::get<std::string>(payload_);
}

std::string GisError::display() const { return std::string(display_name()) + ": " + message(); }

std::string GisError::debug() const {
    const std::string name(kind_name());
    // The native bytes are used here, not path_text, which would already have replaced the invalid
    // ones.
    if (const auto* p = path()) return name + "(" + debug_path(p->native()) + ")";
    if (const auto* f = transform_failure()) {
        return name + " { count: " + std::to_string(f->count) + ", first_pixel: (" + std::to_string(f->first_row) +
               ", " + std::to_string(f->first_col) + "), src_crs: " + foundation::util::debug_quote(f->src_crs) +
               ", dst_crs: " + foundation::util::debug_quote(f->dst_crs) + ", policy: " + foundation::util::debug_quote(f->policy) + " }";
    }
    return name + "(" + foundation::util::debug_quote(std::get<std::string>(payload_)) + ")";
}

}  // namespace qv::geo::gis
