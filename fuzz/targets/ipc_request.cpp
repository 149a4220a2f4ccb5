// One remote request line: decoded, and when it decodes, translated. Every
// failure must be a text; a decoded request names a command of the table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/check.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/ipc_request.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto request = qv::viewer::ipc::protocol::decode_ipc_request(line);
    if (!request) {
        QV_FUZZ_CHECK(!request.error().empty());
        return 0;
    }
    QV_FUZZ_CHECK(request->command < qv::viewer::ipc::protocol::kCommandCount);
    auto translated = qv::viewer::ipc::protocol::ipc_request_to_viewer_cmd(*request);
    if (!translated) QV_FUZZ_CHECK(!translated.error().empty());
    return 0;
}
