#include "viewer/labels/font_sources.hpp"

#include <filesystem>
#include <system_error>

#include "formats/files/regular_file.hpp"
#include "foundation/json/json_reader.hpp"

namespace qv::viewer::label_atlas {

namespace fs = std::filesystem;

Result<std::vector<std::string>, std::string> atlas_font_sources(std::string_view metrics_text) {
    auto parsed = json::parse(metrics_text);
    if (!parsed) return unexpected("Invalid atlas font metadata JSON: " + parsed.error().text());
    std::vector<std::string> sources;
    if (parsed->kind != json::Kind::Object) return sources;
    // A repeated member: the last one counts, as a generic reading keeps it.
    const json::Value* list = nullptr;
    const json::Value* single = nullptr;
    for (std::size_t i = 0; i < parsed->names.size(); ++i) {
        if (parsed->names[i] == "font_sources") list = &parsed->elements[i];
        if (parsed->names[i] == "font_source") single = &parsed->elements[i];
    }
    if (list && list->kind == json::Kind::Array)
        for (const json::Value& element : list->elements)
            if (element.kind == json::Kind::String) sources.push_back(element.string);
    if (sources.empty() && single && single->kind == json::Kind::String) sources.push_back(single->string);
    return sources;
}

// Font files are tens of megabytes at most.
constexpr std::uint64_t kMaxFontBytes = 512ull << 20;

Result<qv::labels::FontRequest, std::string> resolve_font_source(const std::string& source,
                                                                 const std::string& folder) {
    const fs::path written(source);
    const fs::path candidates[] = {written, fs::path(folder) / written, fs::path(folder) / written.filename()};
    for (const fs::path& candidate : candidates) {
        auto bytes = formats::read_regular_file(candidate.string(), kMaxFontBytes, "font file");
        if (!bytes) continue;
        qv::labels::FontRequest request;
        request.source = source;
        request.bytes.assign(bytes->begin(), bytes->end());
        return request;
    }
    return unexpected("Atlas font source is unavailable: " + source);
}

Result<std::optional<qv::labels::FontCollection>, std::string> load_atlas_fonts(
    const std::vector<std::string>& sources, const std::string& metrics_path) {
    if (sources.empty()) return std::optional<qv::labels::FontCollection>{};
    std::string folder = fs::path(metrics_path).parent_path().string();
    if (folder.empty()) folder = ".";
    std::vector<qv::labels::FontRequest> requests;
    requests.reserve(sources.size());
    for (const std::string& source : sources) {
        auto request = resolve_font_source(source, folder);
        if (!request) return unexpected(std::move(request).error());
        requests.push_back(std::move(request).value());
    }
    auto collection = qv::labels::FontCollection::load(std::move(requests));
    if (!collection) return unexpected(std::move(collection).error());
    return std::optional<qv::labels::FontCollection>(std::move(collection).value());
}

}  // namespace qv::viewer::label_atlas
