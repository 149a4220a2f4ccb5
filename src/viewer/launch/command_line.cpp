#include "viewer/launch/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "viewer/commands/brdf_model.hpp"
#include "viewer/launch/gi_flags.hpp"
#include "viewer/text_commands/line_syntax.hpp"
#include "viewer/text_commands/text_command.hpp"

namespace qv::viewer::launch {

namespace {

// How a viewer flag's value becomes its text.
enum class ValueForm : std::uint8_t { AsTyped, Lower, Switch, CommaList };

struct TextFlag {
    std::string_view flag;
    std::string_view word;
    ValueForm form;
};

// The flags of commands whose words have a syntax of their own (the command
// list's flags follow, listed_flag).
constexpr TextFlag kTextFlags[] = {
    // The bare word: a snapshot flag's text is read like a typed line.
    {"--snapshot", "snapshot", ValueForm::AsTyped},
    {"--terrain", ":terrain", ValueForm::AsTyped},
    {"--ibl", ":ibl", ValueForm::AsTyped},
    {"--viz", ":viz", ValueForm::Lower},
    {"--sky", ":sky", ValueForm::Lower},
    {"--oit", ":oit", ValueForm::Lower},
    {"--fog", ":fog", ValueForm::Switch},
    {"--fog-shadow", ":fog-shadow", ValueForm::Switch},
};

// A flag of the command list (its QV_FLAG and QV_FLAG_LIST lines): its
// value goes, as typed or with its commas as blanks, to the first word of
// the same entry.
std::optional<TextFlag> listed_flag(std::string_view arg) {
    std::string_view word;
#define QV_COMMAND(Name, Route, Layout) word = {};
#define QV_TYPED(typed, syntax, usage) \
    if (word.empty()) word = ":" typed;
#define QV_FLAG(flag) \
    if (arg == flag) return TextFlag{flag, word, ValueForm::AsTyped};
#define QV_FLAG_LIST(flag) \
    if (arg == flag) return TextFlag{flag, word, ValueForm::CommaList};
#include "viewer/commands/command_list.inc"
    return std::nullopt;
}

std::optional<TextFlag> text_flag(std::string_view arg) {
    for (const TextFlag& f : kTextFlags)
        if (f.flag == arg) return f;
    return listed_flag(arg);
}

bool is_viewer_flag(std::string_view arg) {
    return text_flag(arg) || arg == "--fov" || arg == "--size" || arg == "--brdf";
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// Whether a start-up text reads as commands (what it prints is not kept).
bool reads_as_command(const std::string& text) {
    auto outcome = text_commands::translate_text_command(text, [](std::string_view) {});
    return outcome && *outcome && !(*outcome)->empty();
}

// One viewer flag and its value.
void apply_viewer_flag(std::string_view flag, const std::string& value, CommandLineLaunch& launch) {
    std::vector<std::string>& texts = launch.start_up_texts;
    if (const auto f = text_flag(flag)) {
        switch (f->form) {
            case ValueForm::AsTyped: texts.push_back(std::string(f->word) + " " + value); break;
            case ValueForm::Lower: texts.push_back(std::string(f->word) + " " + text_commands::unicode_lower(value)); break;
            case ValueForm::Switch:
                texts.push_back(std::string(f->word) + (text_commands::read_lenient_switch(value) ? " on" : " off"));
                break;
            case ValueForm::CommaList: {
                std::string text(f->word);
                for (std::string_view piece : split(value, ',')) text += " " + std::string(piece);
                if (reads_as_command(text)) texts.push_back(std::move(text));
                break;
            }
        }
    } else if (flag == "--fov") {
        texts.push_back(":fov " + value);
        if (const auto fov = text_commands::read_decimal(value)) launch.config.fov_deg = std::clamp(*fov, 1.0f, 179.0f);
    } else if (flag == "--size") {
        const std::size_t x = value.find('x');
        if (x == std::string::npos) return;
        const auto w = text_commands::read_unsigned(std::string_view(value).substr(0, x));
        const auto h = text_commands::read_unsigned(std::string_view(value).substr(x + 1));
        if (!w || !h) return;
        texts.push_back(":size " + std::to_string(*w) + " " + std::to_string(*h));
        launch.config.width = std::max<std::uint32_t>(*w, 1);
        launch.config.height = std::max<std::uint32_t>(*h, 1);
    } else if (flag == "--brdf") {
        const std::string model = text_commands::unicode_lower(value);
        if (commands::brdf_model_named(model)) texts.push_back(":brdf " + model);
    }
}

// A number of seconds, or NaN (which the endpoint refuses) when the text is
// none: a malformed safety setting must not fall back to the default.
double seconds_value(std::string_view text) {
    double value = 0.0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// The last --ipc-host and --ipc-port decide; either chooses IPC mode. A port
// that is missing or not a number from 0 to 65535 is refused: a controller
// that asked for IPC mode waits for the ready line that plain mode never
// prints. The endpoint's other flags (--ipc-allow-remote, --ipc-token-file
// PATH, --ipc-idle-timeout SECONDS, --ipc-output-dir PATH) only shape it; a
// missing value is kept as an empty path or NaN, for the run to refuse.
Result<std::optional<window::IpcListenConfig>> read_ipc_flags(const std::vector<std::string>& args) {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    window::IpcListenConfig listen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--ipc-allow-remote") {
            listen.allow_remote = true;
            continue;
        }
        if (args[i] == "--ipc-token-file") {
            listen.token_file = i + 1 < args.size() ? std::filesystem::path(args[++i]) : std::filesystem::path();
            continue;
        }
        if (args[i] == "--ipc-output-dir") {
            listen.output_dir = i + 1 < args.size() ? std::filesystem::path(args[++i]) : std::filesystem::path();
            continue;
        }
        if (args[i] == "--ipc-idle-timeout") {
            listen.idle_timeout_seconds =
                i + 1 < args.size() ? seconds_value(args[++i]) : std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        if (args[i] == "--ipc-host") {
            if (i + 1 >= args.size()) {
                host.reset();
                break;
            }
            host = args[++i];
            continue;
        }
        if (args[i] != "--ipc-port") continue;
        if (i + 1 >= args.size()) return unexpected(Error::invalid_argument("[quarvex CLI] missing value for --ipc-port"));
        const std::string& value = args[++i];
        const auto n = text_commands::read_unsigned(value);
        if (!n || *n > 65535)
            return unexpected(Error::invalid_argument("[quarvex CLI] invalid port value '" + value +
                                                      "' for --ipc-port; expected an integer from 0 to 65535"));
        port = static_cast<std::uint16_t>(*n);
    }
    if (!host && !port) return std::optional<window::IpcListenConfig>{};
    if (host) listen.host = *host;
    listen.port = port.value_or(0);
    return std::optional<window::IpcListenConfig>{std::move(listen)};
}

}  // namespace

Result<CommandLineLaunch> read_command_line(const std::vector<std::string>& args, const text_commands::TextWriter& err) {
    auto gi = GiCliConfig::parse(args, err);
    if (!gi)
        return unexpected(Error::invalid_argument("[quarvex CLI] error parsing GI flags: " + gi.error().message));
    CommandLineLaunch launch;
    launch.config.title = "quarvex Interactive Viewer Demo";
    launch.config.width = 1280;
    launch.config.height = 720;
    launch.config.vsync = true;
    launch.config.fov_deg = 60.0f;
    launch.config.znear = 0.1f;
    launch.config.zfar = 1000.0f;
    launch.start_up_texts = gi->start_up_texts();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (is_gi_flag(args[i])) {
            ++i;  // its value was read above
        } else if (is_viewer_flag(args[i]) && i + 1 < args.size()) {
            apply_viewer_flag(args[i], args[i + 1], launch);
            ++i;
        }
    }
    auto ipc = read_ipc_flags(args);
    if (!ipc) return unexpected(std::move(ipc).error());
    launch.ipc = std::move(*ipc);
    return launch;
}

}  // namespace qv::viewer::launch
