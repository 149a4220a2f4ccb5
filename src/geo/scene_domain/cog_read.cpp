#include "geo/scene_domain/cog_read.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "formats/tiff/tiff_decoder.hpp"
#include "geo/cog/range_reader.hpp"
#include "geo/raster_read/read_checks.hpp"
#include "geo/raster_window/range_cursor.hpp"
#include "geo/raster_window/window_error.hpp"
#include "geo/raster_window/window_reader.hpp"
#include "geo/remote/remote_fetch.hpp"
#include "geo/scene_domain/cog_cache_folder.hpp"

namespace qv::geo::scene_domain::cog_read {

namespace {

constexpr std::string_view kField = "path_or_url";

// The outcome of a failed window read: a fallback, or the error itself.
gis::GisResult<RangeAttempt> classified(gis::GisError error, geo::raster_window::RangeErrorSlot& slot) {
    auto decision = geo::raster_window::classify_window_error(std::move(error), slot);
    if (auto* fallback = std::get_if<geo::raster_window::RangeFallback>(&decision)) {
        return RangeAttempt{std::nullopt, std::string(fallback->reason)};
    }
    return gis::fail(std::get<gis::GisError>(std::move(decision)));
}

// Samples outside the seven raster dtypes are reported the same way however
// far the reader got before it met them (the metadata or the decoder).
gis::GisError as_raster_operation_error(gis::GisError error) {
    if (error.kind() != gis::GisError::Kind::UnsupportedDType) return error;
    return gis::GisError::unsupported_dtype("unsupported TIFF dtype for raster operation");
}

RangeAttempt fallback(std::string_view reason) { return RangeAttempt{std::nullopt, std::string(reason)}; }

// The readers of the last few remote files read by windows, each with its
// byte cache (header, directory and the tiles earlier windows fetched) and
// the tiles earlier windows decoded: a window of a file that its server
// still names by the same version and length reads through what came
// before, so neighbouring windows fetch and decode their shared tiles once.
// A file whose server names no version is never taken for an earlier one.
constexpr std::size_t kKeptFiles = 2;

struct KeptFile {
    std::shared_ptr<geo::cog::RangeReader> reader;
    std::shared_ptr<geo::raster_window::DecodedChunkCache> decoded;  // null: nothing kept
};

KeptFile file_for_window(std::shared_ptr<geo::cog::RangeReader> fresh) {
    if (!fresh->version()) return {std::move(fresh), nullptr};
    static std::mutex mutex;
    static std::deque<KeptFile> kept;
    std::lock_guard lock(mutex);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const geo::cog::RangeReader& earlier = *it->reader;
        if (earlier.url() == fresh->url() && earlier.file_length() == fresh->file_length() &&
            earlier.version() == fresh->version()) {
            KeptFile reused = *it;
            kept.erase(it);
            kept.push_front(reused);
            return reused;
        }
    }
    // Another version of a file kept before is dropped with its bytes.
    std::erase_if(kept, [&](const KeptFile& earlier) { return earlier.reader->url() == fresh->url(); });
    kept.push_front({std::move(fresh), std::make_shared<geo::raster_window::DecodedChunkCache>()});
    if (kept.size() > kKeptFiles) kept.pop_back();
    return kept.front();
}

}  // namespace

gis::GisResult<void> check_overview(std::optional<std::int64_t> overview) {
    if (overview && *overview != 0) {
        return gis::fail(gis::GisError::invalid_argument(
            "metadata_unavailable: local TIFF reader has no overview selection support"));
    }
    return {};
}

gis::GisResult<void> check_window_size(const gis::PixelWindow& window) {
    if (window.width == 0 || window.height == 0) {
        return gis::fail(gis::GisError::invalid_argument("window width and height must be positive"));
    }
    return {};
}

bool is_remote(std::string_view path_or_url) { return remote::is_http_url(path_or_url); }

gis::GisResult<RangeAttempt> try_range_window_read(const std::string& url, const gis::PixelWindow& window) {
    auto reader = geo::cog::RangeReader::open(url);
    if (!reader) return fallback("range_not_supported");
    const auto slot = std::make_shared<geo::raster_window::RangeErrorSlot>();
    const KeptFile file = file_for_window(std::move(reader).value());
    geo::raster_window::RangeCursor cursor(file.reader, slot);
    auto decoder = formats::tiff::TiffDecoder::open(cursor);
    if (!decoder) return classified(gis::GisError::from_tiff(decoder.error().text()), *slot);
    auto read = geo::raster_window::read_window_from_decoder(*decoder, url, window, file.decoded.get());
    if (!read) return classified(as_raster_operation_error(std::move(read).error()), *slot);
    return RangeAttempt{std::move(read).value(), {}};
}

gis::RasterWarning range_read_warning() {
    return gis::RasterWarning("range_read",
                              "read_cog streamed the requested window from the remote COG using HTTP range requests", kField);
}

gis::GisResult<CogDownload> download_remote_cog(const std::string& url, const std::optional<std::string>& fallback_reason) {
    auto folder = prepare_cog_cache_folder();
    if (!folder) return gis::fail(std::move(folder).error());
    auto fetched = remote::fetch_remote_geodata_inner(url, *folder, std::nullopt, std::nullopt, true);
    if (!fetched) return gis::fail(std::move(fetched).error());

    CogDownload download;
    download.warnings.emplace_back(fetched->from_cache ? "cache_hit" : "cache_miss",
                                   "read_cog downloaded the full remote COG (" + fetched->status +
                                       "); any window is applied after decode",
                                   kField);
    if (!fetched->cache_path) return gis::fail(gis::GisError::io("io: remote COG fetch produced no cache path"));
    if (fallback_reason) {
        download.warnings.emplace_back("range_fallback",
                                       "read_cog fell back to a full download because HTTP range streaming was not "
                                       "usable (" + *fallback_reason + ")",
                                       kField);
    }
    download.path = *fetched->cache_path;
    return download;
}

gis::GisResult<RasterReadResult> read_local_cog(const std::filesystem::path& path,
                                                const std::optional<gis::PixelWindow>& window) {
    auto read = geo::raster_read::read_raster(path, std::nullopt, window, false);
    if (!read) return gis::fail(as_raster_operation_error(std::move(read).error()));
    return read;
}

}  // namespace qv::geo::scene_domain::cog_read
