// Process-wide tuning of the memory allocator for a long-running server.
//
// Every tool call loads a whole package (images of a few megabytes each) and
// drops it at the end of the call. With the allocator's defaults each of those
// buffers is a fresh memory mapping, so every call pays for zero-filling and
// faulting in all of its pages again. Keeping such buffers in the heap and not
// handing freed memory straight back lets the next call reuse the same pages.
#pragma once

namespace panelora {

// Call once at start, before any large allocation. A no-op where the C
// library offers no such tuning.
void tuneAllocatorForServer();

}  // namespace panelora
