/*
 * Turns a rectangle and tag conditions into Overpass query text, then takes the answer from the
 * payload in `cache` or from one download. Bounds and tags are checked first, so a bad request
 * fails even when a held payload could have answered it. Both ways end in `query_result`, so
 * callers see the same five keys whichever was used.
 */
#include "geo/osm_query/query_osm_features.hpp"

#include <filesystem>
#include <string_view>
#include <utility>
#include <nlohmann/json.hpp>

#include "geo/gis/affine.hpp"
#include "geo/osm_features/osm_features.hpp"
#include "geo/osm_features/osm_json_text.hpp"
#include "geo/osm_query/overpass_query.hpp"
#include "geo/remote/remote_fetch.hpp"

namespace qv::geo::osm_query {

namespace {

using nlohmann::json;

json query_result(const gis::Bounds& aoi, json payload, std::string query, json remote, json warnings) {
    json out = json::object();
    out["bounds"] = json::array({aoi.left, aoi.bottom, aoi.right, aoi.top});
    out["osm_json"] = std::move(payload);
    out["query"] = std::move(query);
    out["remote"] = std::move(remote);
    out["warnings"] = std::move(warnings);
    return out;
}

// The pointer leads into `cache` and is good only as long as `cache` is. Null means no cache, a
// cache that is not an object, or no such key; a key that holds JSON null still gives a pointer.
const json* cached_member(const std::optional<json>& cache, const char* key) {
    if (!cache || !cache->is_object()) return nullptr;
    const auto found = cache->find(key);
    return found == cache->end() ? nullptr : &*found;
}

json download_record(const remote::RemoteDatasetInfo& info) {
    json remote = json::object();
    remote["byte_size"] = info.byte_size;
    remote["cache_path"] = info.cache_path ? json(info.cache_path->string()) : json(nullptr);
    remote["checksum"] = info.checksum;
    remote["from_cache"] = info.from_cache;
    remote["status"] = info.status;
    remote["url"] = info.url;
    return remote;
}

}  // namespace

gis::GisResult<json> query_osm_features_value(const gis::Bounds& aoi, const json& tags, const std::optional<json>& cache,
                                              const std::optional<std::string>& endpoint,
                                              std::optional<double> timeout_seconds, OverpassConditions conditions) {
    QV_TRY(gis::affine::validate_bounds_tuple(aoi, true));
    auto query = overpass_query_text(aoi, tags, conditions);
    if (!query) return gis::fail(std::move(query).error());

    // The key's presence decides, not its value: {"osm_json": null} counts as held and comes back
    // as a null payload without a download.
    if (const json* held = cached_member(cache, "osm_json")) {
        json payload = *held;
        // Only a string is decoded. Other values pass through as they are, without the "elements"
        // test that a download must meet.
        if (held->is_string()) {
            auto decoded = osm_features::decode_osm_json(held->get_ref<const std::string&>());
            if (!decoded) return gis::fail(std::move(decoded).error());
            payload = std::move(decoded).value();
        }
        // This "remote" record has two keys, not the six of `download_record`, so readers cannot
        // count on "url" or "checksum" here.
        return query_result(aoi, std::move(payload), std::move(*query),
                            json{{"from_cache", true}, {"status", "mocked"}}, json::array());
    }

    if (!endpoint) {
        return gis::fail(gis::GisError::backend_unavailable(
            "backend_unavailable: explicit Overpass endpoint or cache payload required; no hidden default downloads"));
    }
    if (!remote::is_http_url(*endpoint)) {
        return gis::fail(gis::GisError::invalid_argument("unsupported_scheme: only http and https URLs are supported"));
    }
    const std::string url = overpass_request_url(*endpoint, *query);
    std::optional<std::filesystem::path> cache_dir;
    // A "cache_dir" that is not a string is ignored rather than refused, and the download then
    // runs with no directory named.
    if (const json* dir = cached_member(cache, "cache_dir"); dir != nullptr && dir->is_string()) {
        cache_dir = std::filesystem::path(dir->get_ref<const std::string&>());
    }
    auto fetched = remote::fetch_remote_geodata_payload(url, cache_dir, timeout_seconds);
    if (!fetched) return gis::fail(std::move(fetched).error());
    // `bytes` and the view made from it refer to storage inside `fetched`, which must stay in
    // place until decoding is done.
    const std::vector<std::uint8_t>& bytes = fetched->bytes;
    auto payload = osm_features::decode_osm_json(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!payload) return gis::fail(std::move(payload).error());
    // `elements` points into `payload`, so it has to be used before the payload is moved into the
    // result below.
    const auto elements = payload->is_object() ? payload->find("elements") : payload->end();
    if (!payload->is_object() || elements == payload->end() || !elements->is_array()) {
        return gis::fail(gis::GisError::invalid_argument(
            "malformed_payload: Overpass response must include an elements array"));
    }
    return query_result(aoi, std::move(payload).value(), std::move(*query), download_record(fetched->info),
                        osm_features::warnings_to_json(fetched->info.warnings));
}

}  // namespace qv::geo::osm_query
