// The program's memory policy, all of it: what the C library's allocator
// keeps, how pixel buffers are allocated, reused and returned, and what
// scratch a thread keeps.
//
// A server call loads a package, draws canvases of up to 8000 x 8000 pixels
// and encodes them; the next call does the same again. Fresh memory is what
// costs: each new 4 KiB page is a fault and a clearing by the kernel (some
// 15 us where the machine is virtual), so buffers used again and again are
// kept, and large ones take 2 MiB huge pages where the system has them.
//
// 1. The heap (tuneAllocatorForServer, glibc only): allocations below 32 MiB
//    (image files, decoded screenshots below that size) come from the heap,
//    and up to 256 MiB of freed heap stays mapped for the next call. Larger
//    plain allocations are mappings of their own, returned when freed.
// 2. Pixel buffers (allocatePixelMemory):
//    - below 1 MiB: operator new, as anything else;
//    - 1 MiB to 4 MiB (Linux): a mapping of their own in whole huge pages,
//      marked for huge pages, returned to the system when freed;
//    - 4 MiB and more: whole huge pages from the heap, aligned to them (and
//      marked on Linux). The last two freed (96 MiB at most together) are
//      kept, and the next buffer of exactly the same size takes one of them;
//      beyond that they go back to the heap, which returns those of 32 MiB
//      and more to the system at once.
//    Their contents are left unset: the writer sets every pixel. Builds with
//    a sanitizer fill them with kUnsetPixelByte instead, so that a pixel read
//    before it was written shows in the tests as that colour.
// 3. Thread scratch (threadScratch): a thread that encodes keeps one buffer,
//    grown to the largest size it was asked for (at least 1 MiB, so that it
//    takes huge pages) and never shrunk; it is freed when the thread ends.
//    The threads that encode are the work pool's, which live as long as the
//    pool, so the scratch is a few MiB per processor for the program's run.
//
// mimalloc in place of all this (the program linked with it, pixel buffers
// from mi_malloc) makes the export of every store preset half again as slow
// at its defaults (with half the peak memory), and a tenth slower with its
// large OS pages and delayed decommits; it would also have to stay out of
// the sanitizer builds, whose runtimes own malloc.
//
// Without Linux calls (other systems, or PANELORA_PORTABLE builds), there
// are no own mappings and no huge-page marks: pixel buffers of 4 MiB and
// more are still aligned, rounded and kept as above.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panelora {

// Call once at start, before any large allocation. Does nothing where the C
// library offers no such tuning.
void tuneAllocatorForServer();

void* allocatePixelMemory(std::size_t bytes);
void freePixelMemory(void* memory, std::size_t bytes) noexcept;
// What a buffer of `bytes` from allocatePixelMemory takes from the system.
std::size_t pixelMemoryBytes(std::size_t bytes);
// The size from which a pixel buffer takes whole huge pages where it can: a
// scratch buffer used again and again is best made at least this large.
inline constexpr std::size_t kHugePageBufferBytes = std::size_t{1} << 20;
// The byte sanitizer builds fill unset pixel memory with.
inline constexpr std::uint8_t kUnsetPixelByte = 0xA5;

// This thread's scratch buffer, at least `bytes` long; its contents are
// unset. Valid until the thread's next call.
std::uint8_t* threadScratch(std::size_t bytes);

}  // namespace panelora
