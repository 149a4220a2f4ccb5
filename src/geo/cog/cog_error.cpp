/*
 * Turns an error value into its two written forms and gives typed access to its payload. Both text
 * and structured find the form by testing which alternative the payload variant holds, not by the
 * kind; the factories in the header pair each kind with one payload type, which keeps the two in
 * step. A new payload type needs a branch in both, ahead of their last line.
 */
#include "geo/cog/cog_error.hpp"

#include "foundation/util/debug_text.hpp"

namespace qv::geo::cog {

namespace {

// Only the six kinds built with a string payload have a prefix. The other kinds carry typed
// payloads, so text words them itself and never reaches the default.
std::string text_prefix(CogError::Kind kind) {
    switch (kind) {
        case CogError::Kind::HttpError: return "HTTP request failed: ";
        case CogError::Kind::InvalidRangeResponse: return "Invalid range response: ";
        case CogError::Kind::InvalidTiffHeader: return "Invalid TIFF header: ";
        case CogError::Kind::InvalidIfd: return "Invalid IFD: ";
        case CogError::Kind::DecompressionError: return "Decompression failed: ";
        case CogError::Kind::UrlError: return "URL parse error: ";
        default: return "";
    }
}

}  // namespace

std::string_view CogError::kind_name() const noexcept {
    switch (kind_) {
        case Kind::HttpError: return "HttpError";
        case Kind::InvalidRangeResponse: return "InvalidRangeResponse";
        case Kind::InvalidRange: return "InvalidRange";
        case Kind::InvalidTiffHeader: return "InvalidTiffHeader";
        case Kind::InvalidIfd: return "InvalidIfd";
        case Kind::UnsupportedCompression: return "UnsupportedCompression";
        case Kind::UnsupportedSampleFormat: return "UnsupportedSampleFormat";
        case Kind::TileNotFound: return "TileNotFound";
        case Kind::DecompressionError: return "DecompressionError";
        case Kind::IoError: return "IoError";
        case Kind::UrlError: return "UrlError";
    }
    // The switch has no default and returns for each enumerator, so this is reached only by a
    // value outside the enumeration.
    return "CogError";
}

std::string_view CogError::detail() const noexcept {
    // The view points into this error's own payload, so it must not outlive the error or an
    // assignment to it.
    if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
    return {};
}

CogError::Range CogError::range() const noexcept {
    if (const auto* r = std::get_if<Range>(&payload_)) return *r;
    return Range{0, 0, 0};
}

std::string CogError::text() const {
    if (const auto* text = std::get_if<std::string>(&payload_)) return text_prefix(kind_) + *text;
    if (const auto* r = std::get_if<Range>(&payload_)) {
        return "Invalid byte range: offset=" + std::to_string(r->offset) + ", length=" + std::to_string(r->length) +
               ", file_size=" + std::to_string(r->file_size);
    }
    if (const auto* code = std::get_if<std::uint16_t>(&payload_)) {
        return "Unsupported compression: " + std::to_string(*code);
    }
    if (const auto* f = std::get_if<SampleFormat>(&payload_)) {
        return "Unsupported sample format: bits=" + std::to_string(f->bits) + ", format=" + std::to_string(f->format);
    }
    if (const auto* t = std::get_if<Tile>(&payload_)) {
        return "Tile not found: x=" + std::to_string(t->x) + ", y=" + std::to_string(t->y) +
               ", lod=" + std::to_string(t->lod);
    }
    // The earlier branches have ruled out the other five alternatives, so std::get finds the
    // IoError here and cannot throw.
    return "IO error: " + std::get<qv::IoError>(payload_).display();
}

std::string CogError::structured() const {
    const std::string name(kind_name());
    // The text goes through debug_quote here, whereas text appends it as it is.
    if (const auto* text = std::get_if<std::string>(&payload_)) return name + "(" + foundation::util::debug_quote(*text) + ")";
    if (const auto* r = std::get_if<Range>(&payload_)) {
        return name + " { offset: " + std::to_string(r->offset) + ", length: " + std::to_string(r->length) +
               ", file_size: " + std::to_string(r->file_size) + " }";
    }
    if (const auto* code = std::get_if<std::uint16_t>(&payload_)) return name + "(" + std::to_string(*code) + ")";
    if (const auto* f = std::get_if<SampleFormat>(&payload_)) {
        return name + " { bits: " + std::to_string(f->bits) + ", format: " + std::to_string(f->format) + " }";
    }
    if (const auto* t = std::get_if<Tile>(&payload_)) {
        return name + " { x: " + std::to_string(t->x) + ", y: " + std::to_string(t->y) +
               ", lod: " + std::to_string(t->lod) + " }";
    }
    // As in text, IoError is the one alternative left, but its debug form is used instead of its
    // display form.
    return name + "(" + std::get<qv::IoError>(payload_).debug() + ")";
}

}  // namespace qv::geo::cog
