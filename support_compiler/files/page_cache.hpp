// The page cache of an open file: a bounded number of its pages, read on first use and
// written back when a page is evicted (the least recently used one) and when all are written
// back, adjacent dirty pages in one write. So a file read byte by byte costs one system call
// per page, and one written a few bytes at a time costs one per page written back.
//
// The bytes of a page beyond the end of the file (Cached_file::size) are zeros and are never
// written back. A write-back that fails marks the file (write_failed, and the status) in the
// call that caused it; after that nothing more is written back: dirty pages are dropped, so
// that the file keeps what was written before the failure.
//
// A file with a rollback journal (journal.hpp) has the original bytes of every page it writes
// back journaled and synced first: of all its dirty pages at once, so that a batch of
// write-backs costs one sync.
#pragma once

#include "files/file_status.hpp"
#include "files/journal.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace zebu {

// 16 pages of 8 KiB: a whole vocabulary file (2048 records of 16 bytes), whose chains are read
// all over, and the header, index and growing end of a message file stay cached.
constexpr int page_size = 8192;
constexpr int cache_page_count = 16;
// The most pages written back in one write.
constexpr int gather_page_count = 8;

struct Cached_page {
    std::int64_t start = -1; // file position of the page's first byte; -1: slot unused
    bool dirty = false;
    std::uint32_t last_use = 0;
};

struct Page_cache {
    std::array<Cached_page, cache_page_count> pages{};
    std::array<std::uint8_t, std::size_t{cache_page_count} * page_size> bytes{};
    std::array<std::uint8_t, std::size_t{gather_page_count} * page_size> gather{};
    std::uint32_t clock = 0;
    // The slot a page was last put in, by its page number modulo the table's size; checked
    // against the slot's page before use.
    std::array<std::int8_t, 64> slot_hint{};
};

// An open file as its page cache sees it (the file record is one).
struct Cached_file {
    explicit Cached_file(Platform& platform_in) : platform(&platform_in) {}

    Platform* platform;
    int handle = 0; // 0 when no file is open
    File_status status = File_status::ok;
    // Set when a write of this file failed or fell short since it was opened; while set,
    // nothing more is written back.
    bool write_failed = false;
    bool cut = false;                  // the size on disk is set at the write-back (cut_pages)
    std::int64_t size = 0;             // the file's size, with what the cache holds
    std::unique_ptr<Page_cache> cache; // made on first use, kept over closes
    Rollback_journal journal;          // of a support file opened for update or rebuild
    // A rebuild's file keeps its old bytes on disk up to here until the close: a page there
    // not written back since the open reads as zeros, and one written back is written to
    // its end (with the zeros after the file's end), so that no old byte is read back.
    std::int64_t stale_end = 0;
    // The cached bytes the last read came from: window_count bytes of the file from
    // window_start (0 when none); forgotten when their page goes.
    const std::uint8_t* window = nullptr;
    std::int64_t window_start = 0;
    int window_count = 0;
};

inline void note_failed_write(Cached_file& file, File_status status) {
    file.write_failed = true;
    file.status = status;
}

inline void forget_window(Cached_file& file) {
    file.window = nullptr;
    file.window_count = 0;
}

// The page-number hint of a page: where slot_hint keeps its slot.
inline std::size_t page_hint(std::uint64_t position) {
    return static_cast<std::size_t>(position / page_size) % Page_cache{}.slot_hint.size();
}

inline std::uint8_t* page_bytes(Page_cache& cache, int slot) {
    return cache.bytes.data() + static_cast<std::size_t>(slot) * page_size;
}

// The bytes of the page from start that lie inside the file.
inline int bytes_in_file(const Cached_file& file, std::int64_t start) {
    return static_cast<int>(std::clamp<std::int64_t>(file.size - start, 0, page_size));
}

// The bytes of the page from start that a write-back writes: those in the file, and up to the
// page's end where stale bytes lie on disk.
inline int bytes_written_back(const Cached_file& file, std::int64_t start) {
    return std::max(bytes_in_file(file, start), static_cast<int>(std::clamp<std::int64_t>(
                                                    file.stale_end - start, 0, page_size)));
}

// The slot holding the page from start, or -1.
inline int find_page(const Page_cache& cache, std::int64_t start) {
    const int hinted = cache.slot_hint[page_hint(static_cast<std::uint64_t>(start))];
    if (cache.pages[static_cast<std::size_t>(hinted)].start == start) {
        return hinted;
    }
    for (int slot = 0; slot < cache_page_count; ++slot) {
        if (cache.pages[static_cast<std::size_t>(slot)].start == start) {
            return slot;
        }
    }
    return -1;
}

// The file's cache, made when it has none.
Page_cache& cache_of(Cached_file& file);

// The slot holding the page from start (a multiple of page_size), the least recently used
// one written back and taken for it when it is not cached; the page is read from the file
// unless fresh (the caller overwrites every byte of it that lies in the file). -1 after a
// failed read (status set).
int cached_page(Cached_file& file, std::int64_t start, bool fresh);

// Reads into.size() bytes at position when they lie inside the file in one cached page (status
// ok); false, changing nothing, otherwise.
inline bool read_cached(Cached_file& file, std::int64_t position, std::span<std::uint8_t> into) {
    if (!file.cache || position < 0 ||
        position + static_cast<std::int64_t>(into.size()) > file.size || into.empty()) {
        return false;
    }
    const auto at = static_cast<std::uint64_t>(position);
    const std::uint64_t offset = at % page_size;
    if (offset + into.size() > page_size) {
        return false;
    }
    Page_cache& cache = *file.cache;
    const auto slot = static_cast<std::size_t>(cache.slot_hint[page_hint(at)]);
    Cached_page& page = cache.pages[slot];
    if (page.start != static_cast<std::int64_t>(at - offset)) {
        return false;
    }
    page.last_use = ++cache.clock;
    std::memcpy(into.data(), cache.bytes.data() + slot * page_size + offset, into.size());
    file.status = File_status::ok;
    return true;
}

// Writes back every dirty page, lowest first, and sets the size of a file that was cut.
void write_back_all(Cached_file& file);
// Forgets every page (dirty ones are not written back).
void drop_pages(Cached_file& file);
// The cache's part of cutting the file to size bytes: pages past the new end are dropped, the
// one it falls in keeps zeros after it; the file's size is set.
void cut_pages(Cached_file& file, std::int64_t size);

} // namespace zebu
