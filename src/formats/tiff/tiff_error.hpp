// The one error of the TIFF reader: the byte source failed, the file breaks
// the format (or a limit the reader holds it to), or it uses something this
// reader does not decode. Its text is what callers show; the geospatial layer
// carries it as an invalid-raster error, the COG reader as an invalid
// directory or a failed decompression.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"

namespace qv::formats::tiff {

class TiffError {
public:
    enum class Kind : std::uint8_t {
        Source,       // the bytes could not be read (I/O, a range past the end, HTTP)
        Malformed,    // the bytes are not a TIFF this reader can trust
        Unsupported,  // a valid TIFF feature this reader does not decode
    };

    static TiffError source(std::string text) { return {Kind::Source, std::move(text)}; }
    static TiffError malformed(std::string text) { return {Kind::Malformed, std::move(text)}; }
    static TiffError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }

    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }

private:
    TiffError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

template <class T>
using TiffResult = Result<T, TiffError>;

inline Unexpected<TiffError> fail(TiffError error) { return unexpected(std::move(error)); }

}  // namespace qv::formats::tiff
