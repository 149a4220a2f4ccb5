// The global-illumination flags of the viewer's command line: read into a
// `GiCliConfig` (values after their clamps, each clamp announced on standard
// error) and turned into start-up texts of the command language, one row of
// the flag table after the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/core/result.hpp"
#include "viewer/text_commands/line_syntax.hpp"

namespace qv::viewer::launch {

struct GiCliError {
    std::string message;
    const std::string& display() const { return message; }
};

// One --gi value: every effect off, or one effect switched on or off.
struct GiEntry {
    enum class Effect : std::uint8_t { AllOff, Ssao, Ssgi, Ssr, Gtao };
    Effect effect = Effect::AllOff;
    bool on = false;
};

// The flags of one GI setting (two flags may share one) and how a value is read.
enum class GiValueKind : std::uint8_t { Switch, Integer, Number, Technique, View };
using GiValue = std::variant<bool, std::uint32_t, float, std::string>;

struct GiCliConfig {
    // One per --gi, in flag order.
    std::vector<GiEntry> entries;
    // Every other setting by its row of the flag table (gi_setting_rows());
    // absent while its flag was not given.
    std::vector<std::optional<GiValue>> settings;

    // Walks the arguments once; clamp lines go to `err`.
    static Result<GiCliConfig, GiCliError> parse(const std::vector<std::string>& args, const text_commands::TextWriter& err);
    // The start-up texts of the GI flags, in the table's order.
    std::vector<std::string> start_up_texts() const;
};

// Whether the argument names a GI flag (which takes the next argument).
bool is_gi_flag(std::string_view argument);

namespace gi_parsing {
// The argument after the flag at `position`, read as a command-line switch
// ("1", "on", "yes", "true" / "0", "off", "no", "false", any ASCII case) or
// as an unsigned 32-bit integer.
Result<bool, GiCliError> parse_bool(const std::vector<std::string>& args, std::size_t position, std::string_view flag);
Result<std::uint32_t, GiCliError> parse_u32(const std::vector<std::string>& args, std::size_t position,
                                            std::string_view flag);
}  // namespace gi_parsing

}  // namespace qv::viewer::launch
