#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quorvel {

// Readies [data, data + size), freshly allocated and about to be filled
// whole, for a big export: its text and its line offsets run to tens of
// megabytes, and taken 4 KB page fault by page fault mapping that memory
// cost more than reading the export. So the pages are advised to be huge: a
// fault then maps 2 MB at once. They are not mapped ahead of use
// (MADV_POPULATE_WRITE): on our test machine, after it had been idle, that
// alone took 39 ms for a 23 MB export, more than the whole conversion warm.
// A hint only: a kernel without it maps the pages as they are touched. An
// export need not come here at all: loader/export_stream.h reads one
// through a small buffer used again and again.
inline void PrepareBigBuffer(const void* data, std::size_t size) {
#if defined(__linux__)
    // Below a few huge pages the system call is not worth making.
    constexpr std::size_t kWorthIt = std::size_t{4} << 20;
    if (size < kWorthIt) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end <= begin) return;
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
#else
    (void)data;
    (void)size;
#endif
}

// A buffer of at least `size` bytes that nothing initialises, readied as
// PrepareBigBuffer readies one, for those we allocate ourselves (a file's
// bytes as read, the line offsets). A megabyte and more is placed on
// huge-page boundaries and rounded up to whole huge pages, so that all of
// it, not just the whole huge pages that happen to fall inside it, is
// mapped in huge pages: on our test machine a 2 MB export then converted in
// 9 ms instead of 18, most of that having gone on 4 KB pages.
inline std::shared_ptr<char[]> AllocateBigBuffer(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (size < kHugePage / 2) {
        std::shared_ptr<char[]> buffer(new char[size]);
        PrepareBigBuffer(buffer.get(), size);
        return buffer;
    }
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    std::shared_ptr<char[]> buffer(static_cast<char*>(std::aligned_alloc(kHugePage, rounded)),
                                   [](char* p) { std::free(p); });
    if (!buffer) throw std::bad_alloc();
    PrepareBigBuffer(buffer.get(), rounded);
    return buffer;
}

}  // namespace quorvel
