// The one error of the geospatial layer: raster reading and writing, CRS
// handling, affine grids, warping, vectors and remote data all return their
// result or a GisError. It becomes a Python exception only at the binding
// boundary, where its kind chooses the exception type; other layers embed its
// display text in their own messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::geo::gis {

class GisError {
public:
    // The kinds, in the order of their display names.
    enum class Kind : std::uint8_t {
        NotFound,
        Io,
        UnsupportedDriver,
        InvalidRaster,
        InvalidCrs,
        AlreadyExists,
        InvalidShape,
        UnsupportedDType,
        InvalidTransform,
        MissingTransform,
        InvalidNodata,
        InvalidArgument,
        InvalidGeometry,
        InvalidBounds,
        MissingCrs,
        CrsAlreadyExists,
        CrsMismatch,
        ResamplingRequired,
        UnsupportedResamplingMethod,
        TransformFailed,
        ReprojectTransformFailed,
        BackendUnavailable,
        ShapeMismatch,
        UnsupportedCreationOption,
        WriteFailed,
        PostWriteValidationFailed,
    };
    static constexpr std::size_t kKindCount = 26;

    // Output pixels of a reprojection whose coordinates could not be
    // transformed: the one failure callers inspect field by field instead of
    // parsing its text.
    struct TransformFailure {
        std::uint64_t count = 0;
        std::uint64_t first_row = 0;
        std::uint64_t first_col = 0;
        std::string src_crs;  // canonical label, "<unknown>" when none could be formed
        std::string dst_crs;
        std::string policy;   // the transform-error policy in force ("raise")
    };

    // The path kinds carry the path concerned; their message is built from it.
    static GisError not_found(std::filesystem::path path) { return {Kind::NotFound, std::move(path)}; }
    static GisError already_exists(std::filesystem::path path) { return {Kind::AlreadyExists, std::move(path)}; }
    static GisError reproject_transform_failed(TransformFailure failure) {
        return {Kind::ReprojectTransformFailed, std::move(failure)};
    }
    // An error of any kind from one text: the complete message, by
    // convention led by a snake_case code and ": "; for the two path kinds
    // the text is the path. A ReprojectTransformFailed built this way has no
    // record and shows the text as its message.
    static GisError with_message(Kind kind, std::string message) {
        if (kind == Kind::NotFound || kind == Kind::AlreadyExists) return {kind, std::filesystem::path(std::move(message))};
        return {kind, std::move(message)};
    }

    static GisError io(std::string message) { return {Kind::Io, std::move(message)}; }
    static GisError unsupported_driver(std::string message) { return {Kind::UnsupportedDriver, std::move(message)}; }
    static GisError invalid_raster(std::string message) { return {Kind::InvalidRaster, std::move(message)}; }
    static GisError invalid_crs(std::string message) { return {Kind::InvalidCrs, std::move(message)}; }
    static GisError invalid_shape(std::string message) { return {Kind::InvalidShape, std::move(message)}; }
    static GisError unsupported_dtype(std::string message) { return {Kind::UnsupportedDType, std::move(message)}; }
    static GisError invalid_transform(std::string message) { return {Kind::InvalidTransform, std::move(message)}; }
    static GisError missing_transform(std::string message) { return {Kind::MissingTransform, std::move(message)}; }
    static GisError invalid_nodata(std::string message) { return {Kind::InvalidNodata, std::move(message)}; }
    static GisError invalid_argument(std::string message) { return {Kind::InvalidArgument, std::move(message)}; }
    static GisError invalid_geometry(std::string message) { return {Kind::InvalidGeometry, std::move(message)}; }
    static GisError invalid_bounds(std::string message) { return {Kind::InvalidBounds, std::move(message)}; }
    static GisError missing_crs(std::string message) { return {Kind::MissingCrs, std::move(message)}; }
    static GisError crs_already_exists(std::string message) { return {Kind::CrsAlreadyExists, std::move(message)}; }
    static GisError crs_mismatch(std::string message) { return {Kind::CrsMismatch, std::move(message)}; }
    static GisError resampling_required(std::string message) { return {Kind::ResamplingRequired, std::move(message)}; }
    static GisError unsupported_resampling_method(std::string message) {
        return {Kind::UnsupportedResamplingMethod, std::move(message)};
    }
    static GisError transform_failed(std::string message) { return {Kind::TransformFailed, std::move(message)}; }
    static GisError backend_unavailable(std::string message) { return {Kind::BackendUnavailable, std::move(message)}; }
    static GisError shape_mismatch(std::string message) { return {Kind::ShapeMismatch, std::move(message)}; }
    static GisError unsupported_creation_option(std::string message) {
        return {Kind::UnsupportedCreationOption, std::move(message)};
    }
    static GisError write_failed(std::string message) { return {Kind::WriteFailed, std::move(message)}; }
    static GisError post_write_validation_failed(std::string message) {
        return {Kind::PostWriteValidationFailed, std::move(message)};
    }

    // An I/O failure: kind Io carrying the I/O error's own text. Only the
    // layer's own existence checks produce NotFound.
    static GisError from_io(const IoError& error) { return io(error.display()); }
    // A failure of the TIFF decoder: kind InvalidRaster carrying its text.
    static GisError from_tiff(std::string_view decoder_message) { return invalid_raster(std::string(decoder_message)); }

    Kind kind() const noexcept { return kind_; }
    // The kind as declared ("ReprojectTransformFailed"), used by the debug form.
    std::string_view kind_name() const noexcept;
    // The name the display form leads with: the kind name, except
    // "resampling_required", "unsupported_resampling_method", and
    // "TransformFailed" for both transform kinds.
    std::string_view display_name() const noexcept;

    // The message without the kind: the stored text, or the sentence a path
    // kind or a transform failure makes of its payload. A path that is not
    // valid UTF-8 shows U+FFFD for its invalid bytes.
    std::string message() const;
    // The display name, ": " and the message.
    std::string display() const;
    // The structural form: InvalidCrs("..."), NotFound("a.tif") with bytes
    // that are not UTF-8 escaped, ReprojectTransformFailed { count: 3, ... }.
    std::string debug() const;

    // The payload of the path kinds and of ReprojectTransformFailed; null
    // for the kinds that carry a message.
    const std::filesystem::path* path() const noexcept { return std::get_if<std::filesystem::path>(&payload_); }
    const TransformFailure* transform_failure() const noexcept { return std::get_if<TransformFailure>(&payload_); }

private:
    using Payload = std::variant<std::string, std::filesystem::path, TransformFailure>;
    GisError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    Payload payload_;
};

template <class T>
using GisResult = Result<T, GisError>;

inline Unexpected<GisError> fail(GisError error) { return unexpected(std::move(error)); }

}  // namespace qv::geo::gis
