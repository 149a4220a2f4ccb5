#include "viewer/capture/report_meta.hpp"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "foundation/crypto/sha256.hpp"
#include "foundation/util/console_lines.hpp"
#include "foundation/util/json_nesting.hpp"
#include "foundation/util/json_text_end.hpp"
#include "formats/files/regular_file.hpp"
#include "shaders/library.hpp"
#include "viewer/capture/report_files.hpp"
#include "viewer/ssr_report/m5_status.hpp"
#include "viewer/ssr_report/shader_hashes.hpp"
#include "viewer/ssr_report/ssr_defaults.hpp"

namespace qv::viewer::capture {

namespace {

// The G-buffer record's names of the shaders and the texts the engine runs
// under them. A name without a text here is written as null.
struct ShaderName {
    std::string_view report;
    std::string_view embedded;  // empty: not a shader of this engine
};
constexpr std::array<ShaderName, 4> kGbufferShaderNames = {{
    {"hzb_build", "src/shaders/screen_space/hzb_build.wgsl"},
    {"ssao", "src/shaders/screen_space/ssao_kernel.wgsl"},
    // The viewer's geometry pass packs the G-buffer in one program; there
    // is no separate common part.
    {"gbuffer_common", ""},
    {"gbuffer_pack", "src/shaders/viewer/gbuffer_geometry.wgsl"},
}};

std::string folder_path(std::string_view folder, std::string_view name) {
    return (std::filesystem::path(std::string(folder)) / std::string(name)).string();
}

Result<void> make_folder(std::string_view folder) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(std::string(folder)), ec);
    if (ec) return unexpected(Error::from_os(ec.value()));
    return {};
}

// The file's object, when the text is one the report's readers can walk.
std::optional<Json> parse_record(const std::string& text) {
    // Walking a parsed value recurses once per level.
    if (foundation::util::json::nesting_fault(text)) return std::nullopt;
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || foundation::util::json::bytes_after_document(text)) return std::nullopt;
    return parsed;
}

// The record to merge into: the file's object, or an empty one when there
// is no file. A file that is not an object is moved aside first.
Result<Json> read_record(std::string_view folder, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Json::object();
    auto text = formats::files::read_regular_file(path, kMaxReportMetaBytes, "report file");
    if (!text) return unexpected(Error::io("read " + path).caused_by(std::move(text).error()));
    if (std::optional<Json> record = parse_record(*text)) return std::move(*record);
    const std::string bad = folder_path(folder, kReportMetaBadName);
    std::error_code ec;
    std::filesystem::rename(path, bad, ec);
    if (ec)
        foundation::util::print_line_err("[P5] Warning: " + path + " is not a JSON object and could not be kept as " + bad +
                             " (" + std::system_category().message(ec.value()) + "); it is replaced");
    else
        foundation::util::print_line_err("[P5] Warning: " + path + " is not a JSON object; kept as " + bad);
    return Json::object();
}

}  // namespace

const ReflectionReportRules& reflection_report_rules() {
    static const ReflectionReportRules rules{
        [](Json& record) { ssr_report::ensure_ssr_defaults(record); },
        [](const Json& record) { return std::string(ssr_report::evaluate_m5_status(record)); },
    };
    return rules;
}

std::optional<std::string> report_shader_hash(std::string_view report_name) {
    for (const ShaderName& name : kGbufferShaderNames) {
        if (name.report != report_name || name.embedded.empty()) continue;
        const std::optional<std::string_view> text = shaders::library_text(name.embedded);
        if (text) return foundation::crypto::sha256_hex(*text);
    }
    return std::nullopt;
}

Result<void> write_report_meta(std::string_view folder, const ReportUpdate& update,
                               const ReflectionReportRules& rules) {
    QV_TRY(make_folder(folder));
    const std::string path = folder_path(folder, kReportMetaName);
    auto record = read_record(folder, path);
    if (!record) return unexpected(std::move(record).error());
    ssr_report::insert_shader_hashes(*record);
    if (update) update(*record);
    if (!record->is_object()) *record = Json::object();
    if (rules.complete) rules.complete(*record);
    const std::string status = rules.status ? rules.status(*record) : std::string("FAIL: trace_stats_unavailable");
    if (auto ssr = record->find("ssr"); ssr != record->end() && ssr->is_object()) (*ssr)["status"] = status;
    (*record)["ssr_status"] = status;
    (*record)["status"] = status;
    auto written = replace_file_text(path, record->dump(2, ' ', false, Json::error_handler_t::replace));
    if (!written) return unexpected(Error::io("create " + path).caused_by(std::move(written).error()));
    foundation::util::print_line_out("[P5] Wrote " + path);
    return {};
}

Result<void> write_p5_meta(const ReportUpdate& update) {
    return write_report_meta(kReportDirectory, update, reflection_report_rules());
}

}  // namespace qv::viewer::capture
