/*
 * Picks the font sources out of an atlas's metrics JSON and turns them into loaded fonts. The list
 * from atlas_font_sources is what load_atlas_fonts takes, together with the path of the document
 * it came from. Finding and reading the font files is left to atlas_font_requests, for one source
 * or for many, and its errors are passed on unchanged.
 */
#include "viewer/labels/font_sources.hpp"

#include <filesystem>
#include <system_error>

#include "foundation/json/json_reader.hpp"
#include "text/font/atlas_font_files.hpp"

namespace qv::viewer::labels {

namespace fs = std::filesystem;

// Text that doesn't parse is the one error here. A root that is no object, or members of another
// kind, give an empty list, which load_atlas_fonts answers with success and no collection.
Result<std::vector<std::string>, std::string> atlas_font_sources(std::string_view metrics_text) {
    auto parsed = foundation::json::parse(metrics_text);
    if (!parsed) return unexpected("Invalid atlas font metadata JSON: " + parsed.error().text());
    std::vector<std::string> sources;
    if (parsed->kind != foundation::json::Kind::Object) return sources;
    // A repeated member: the last one counts, as a generic reading keeps it.
    const foundation::json::Value* list = nullptr;
    const foundation::json::Value* single = nullptr;
    for (std::size_t i = 0; i < parsed->names.size(); ++i) {
        if (parsed->names[i] == "font_sources") list = &parsed->elements[i];
        if (parsed->names[i] == "font_source") single = &parsed->elements[i];
    }
    if (list && list->kind == foundation::json::Kind::Array)
        for (const foundation::json::Value& element : list->elements)
            if (element.kind == foundation::json::Kind::String) sources.push_back(element.string);
    // The fallback hangs on the gathered list being empty, not on the member being absent:
    // "font_sources": [1] beside "font_source": "a.ttf" still gives a.ttf.
    if (sources.empty() && single && single->kind == foundation::json::Kind::String) sources.push_back(single->string);
    return sources;
}

Result<qv::text::labels::FontRequest, std::string> resolve_font_source(const std::string& source,
                                                                 const std::string& folder) {
    auto found = qv::text::font::atlas_font_requests({source}, folder);
    if (!found) return unexpected(std::move(found).error());
    qv::text::font::FontRequest& request = found->front();
    // The bytes are copied, so the returned request doesn't depend on the local one.
    return qv::text::labels::FontRequest{source, std::vector<std::uint8_t>(*request.data)};
}

Result<std::optional<qv::text::labels::FontCollection>, std::string> load_atlas_fonts(
    const std::vector<std::string>& sources, const std::string& metrics_path) {
    if (sources.empty()) return std::optional<qv::text::labels::FontCollection>{};
    std::string folder = fs::path(metrics_path).parent_path().string();
    // A bare "metrics.json" has no parent path, so the current directory stands in.
    if (folder.empty()) folder = ".";
    auto requests = qv::text::font::atlas_font_requests(sources, folder);
    if (!requests) return unexpected(std::move(requests).error());
    // The viewer lists its atlas fonts by the sources as the document wrote them.
    for (std::size_t i = 0; i < sources.size(); ++i) (*requests)[i].name = sources[i];
    auto collection = qv::text::labels::FontCollection::load(std::move(requests).value());
    if (!collection) return unexpected(std::move(collection).error());
    return std::optional<qv::text::labels::FontCollection>(std::move(collection).value());
}

}  // namespace qv::viewer::labels
