// The proof contract texts compiled into the module, one per contracted
// shader module, looked up by key ("shaders/contracts/line_aa.toml"), and
// the ledger of shaders not yet proven.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qv::shader_check::contract {

struct EmbeddedText {
    std::string_view path;  // the key
    std::string_view text;  // the file's bytes, unchanged
};

// Every embedded contract text, sorted by key (generated at build time).
std::span<const EmbeddedText> contract_texts() noexcept;

// The keys a contract may be stored under, one per contracted module.
std::span<const std::string_view> contract_keys() noexcept;

// The text stored under exactly this key, if the key is one of
// contract_keys() and its text has been written.
std::optional<std::string_view> embedded_contract_text(std::string_view key) noexcept;

// The ledger's repository path, also the name a report gives it.
inline constexpr std::string_view kLedgerPath = "tests/shader_proofs_ledger.toml";

// The embedded ledger texts, sorted by path (generated at build time): the
// one under kLedgerPath.
std::span<const EmbeddedText> ledger_texts() noexcept;

// The ledger text as it was built into the module.
std::string_view embedded_ledger_text() noexcept;

}  // namespace qv::shader_check::contract
