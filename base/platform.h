// Which platform calls the code may make.
//
// PANELORA_LINUX_CALLS is 1 where the Linux-only calls (renameat2, pipe2,
// madvise with huge pages, mallopt) are used, 0 where their portable
// fallbacks are: on every other system, and on Linux in a build configured
// with PANELORA_PORTABLE=ON, which runs the fallbacks under the Linux tests.
#pragma once

#if defined(__linux__) && !(defined(PANELORA_PORTABLE) && PANELORA_PORTABLE)
#define PANELORA_LINUX_CALLS 1
#else
#define PANELORA_LINUX_CALLS 0
#endif

// 1 in builds with AddressSanitizer or ThreadSanitizer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PANELORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PANELORA_SANITIZED 1
#endif
#endif
#ifndef PANELORA_SANITIZED
#define PANELORA_SANITIZED 0
#endif
