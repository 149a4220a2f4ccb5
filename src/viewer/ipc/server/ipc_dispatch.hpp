// From a decoded request to its reply: the server's queries (the entries of
// protocol/server_queries.inc) are answered here, on the server thread, from
// what the viewer published; the two scene-review commands are first checked
// against the published summary; every other command is translated and
// forwarded through the sink, and its outcome becomes the reply. Published
// state is only copied (or taken) under its lock; replies are built after
// the lock is released.
#pragma once

#include "viewer/ipc/protocol/ipc_request.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"
#include "viewer/ipc/server/ipc_response.hpp"
#include "viewer/ipc/server/ipc_server.hpp"

namespace qv::viewer::ipc::server {

// Logs "[IPC] Conversion error: {}" and "[IPC] Command error: {}" on
// standard error; a failed pre-check logs nothing.
// Translation resolves snapshot paths below `context.output_dir`.
IpcResponse dispatch_ipc_request(const protocol::IpcRequest& request, const CommandSink& sink,
                                 const protocol::TranslationContext& context = {});

}  // namespace qv::viewer::ipc::server
