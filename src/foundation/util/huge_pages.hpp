// Large buffers that are filled once and then handed on (a decoded grid of
// tens of megabytes) spend much of their first write in the kernel, one page
// fault per 4 KiB page. Asking for transparent huge pages before the first
// write cuts that to one fault per 2 MiB.
#pragma once

#include <cstddef>

namespace qv::foundation::util {

// Asks the kernel to back the whole 2 MiB pages within [data, data + bytes)
// with huge pages when they are first touched. Only a hint: where the
// system does not offer them, or the range holds no whole huge page, nothing
// changes. Call it before the buffer is first written.
void prefer_huge_pages(void* data, std::size_t bytes) noexcept;

}  // namespace qv::foundation::util
