/*
 * Keeps pages of an open file in memory, loads them on demand and writes changed ones back.
 * cached_page finds or loads a page and writes back the one whose slot it reuses; write_back_all
 * writes the remaining dirty pages and then, when a cut is due, sets the file's size on disk. In a
 * journaled file the original bytes are journaled and synced before the disk changes. Once a write
 * has failed, dirty pages are dropped instead of written.
 */
#include "files/page_cache.hpp"

#include <cstring>
#include <vector>

namespace zebu {

namespace {

// Journals the original bytes of every dirty page (those past the original end have none),
// then syncs the journal; false, with the file marked as a failed write, when that failed.
bool journal_dirty_pages(Cached_file& file) {
    Rollback_journal& journal = file.journal;
    const Page_cache& cache = *file.cache;
    // Takes in all dirty pages, not just the run about to be written, so that one sync serves
    // later write-backs too: pages already saved are skipped, and a journal without new records is
    // not synced again.
    for (const Cached_page& page : cache.pages) {
        if (page.dirty && page.start < journal.original_size &&
            !journal_range(*file.platform, journal, file.handle, page.start,
                           page.start + page_size)) {
            note_failed_write(file, File_status::failed);
            return false;
        }
    }
    if (!sync_journal(*file.platform, journal)) {
        note_failed_write(file, File_status::failed);
        return false;
    }
    return true;
}

// Writes back the dirty page in slot with the dirty pages next to it in the file, in one write
// of at most gather_page_count pages; after a failed write, drops it.
void write_back(Cached_file& file, int slot) {
    Page_cache& cache = *file.cache;
    Cached_page& page = cache.pages[static_cast<std::size_t>(slot)];
    if (!page.dirty) {
        return;
    }
    // The flag is cleared without a write so that write_back_all, which loops while a page is
    // dirty, comes to an end.
    if (file.write_failed) {
        page.dirty = false;
        return;
    }
    if (journaled(file.journal) && !journal_dirty_pages(file)) {
        page.dirty = false;
        return;
    }
    // The run: the dirty pages right before the victim, the victim, the dirty pages after it.
    std::int64_t first = page.start;
    int count = 1;
    // Both loops share count and so one limit, and each stops at a page that is clean or not
    // cached. With pages 2, 3 and 4 dirty and 3 the victim, the run is 2 to 4 if the limit allows
    // it.
    while (count < gather_page_count && first >= page_size) {
        const int s = find_page(cache, first - page_size);
        if (s < 0 || !cache.pages[static_cast<std::size_t>(s)].dirty) {
            break;
        }
        first -= page_size;
        ++count;
    }
    std::int64_t end = page.start + page_size;
    while (count < gather_page_count) {
        const int s = find_page(cache, end);
        if (s < 0 || !cache.pages[static_cast<std::size_t>(s)].dirty) {
            break;
        }
        end += page_size;
        ++count;
    }
    std::array<int, gather_page_count> order{};
    const int n = count;
    for (int i = 0; i < n; ++i) {
        order[static_cast<std::size_t>(i)] = find_page(cache, first + std::int64_t{i} * page_size);
    }
    const std::int64_t start = cache.pages[static_cast<std::size_t>(order[0])].start;
    std::size_t length = 0;
    const std::uint8_t* from = nullptr;
    // A single page goes out straight from its slot; several are first copied together, as their
    // slots need not be adjacent.
    if (n == 1) {
        from = page_bytes(cache, order[0]);
        length = static_cast<std::size_t>(bytes_written_back(file, start));
    } else {
        for (int i = 0; i < n; ++i) {
            const int s = order[static_cast<std::size_t>(i)];
            const int in_file =
                bytes_written_back(file, cache.pages[static_cast<std::size_t>(s)].start);
            std::memcpy(cache.gather.data() + length, page_bytes(cache, s),
                        static_cast<std::size_t>(in_file));
            length += static_cast<std::size_t>(in_file);
        }
        from = cache.gather.data();
    }
    // Cleared whatever the write's result: a failed write marks the file instead of being tried
    // again.
    for (int i = 0; i < n; ++i) {
        cache.pages[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])].dirty = false;
    }
    if (length == 0) {
        return;
    }
    const Transfer done =
        file.platform->write_at(file.handle, start, std::span<const std::uint8_t>(from, length));
    if (done.result != Transfer_result::done) {
        note_failed_write(file, status_of(done.result));
    } else if (done.count < static_cast<std::int64_t>(length)) {
        note_failed_write(file, File_status::short_transfer);
    }
}

// A rebuild's pages inside its file that were never written back still hold old bytes on
// disk: journaled, then zeroed, before the file gets its size.
bool clear_stale_pages(Cached_file& file) {
    Rollback_journal& journal = file.journal;
    // With an old end of 3 pages and a new size of one and a half, pages 0 and 1 are looked at;
    // page 2 goes with the truncate.
    const std::int64_t end = std::min(file.stale_end, file.size);
    std::vector<std::int64_t> stale;
    for (std::int64_t start = 0; start < end; start += page_size) {
        // write_back_all has written the dirty pages by now, each journaled beforehand, so a page
        // without a mark still has its old bytes on disk.
        if (!page_saved(journal, start, page_size)) {
            stale.push_back(start);
            if (!journal_range(*file.platform, journal, file.handle, start, start + page_size)) {
                return false;
            }
        }
    }
    if (!sync_journal(*file.platform, journal)) {
        return false;
    }
    const std::array<std::uint8_t, page_size> zeros{};
    for (const std::int64_t start : stale) {
        const auto count = static_cast<std::size_t>(bytes_in_file(file, start));
        const Transfer done =
            file.platform->write_at(file.handle, start, std::span(zeros).first(count));
        if (done.result != Transfer_result::done || done.count < static_cast<std::int64_t>(count)) {
            return false;
        }
    }
    file.stale_end = 0;
    return true;
}

} // namespace

Page_cache& cache_of(Cached_file& file) {
    if (!file.cache) {
        file.cache = std::make_unique<Page_cache>();
    }
    return *file.cache;
}

// Returns the slot that holds the page at start, or -1 with the status set when the read failed.
// With fresh set, a page not yet cached starts as zeros without a read; one already cached keeps
// its bytes.
int cached_page(Cached_file& file, std::int64_t start, bool fresh) {
    Page_cache& cache = cache_of(file);
    int slot = find_page(cache, start);
    if (slot < 0) {
        slot = 0;
        for (int s = 0; s < cache_page_count; ++s) {
            const Cached_page& page = cache.pages[static_cast<std::size_t>(s)];
            // An empty slot ends the search; otherwise the page used longest ago gives way.
            if (page.start < 0) {
                slot = s;
                break;
            }
            if (page.last_use < cache.pages[static_cast<std::size_t>(slot)].last_use) {
                slot = s;
            }
        }
        write_back(file, slot);
        Cached_page& page = cache.pages[static_cast<std::size_t>(slot)];
        // Marked empty before the load, so that a failed read does not leave the old offset on
        // bytes already overwritten.
        page.start = -1;
        // A window on this slot would otherwise show the bytes of the page loaded next.
        if (file.window == page_bytes(cache, slot)) {
            forget_window(file);
        }
        std::uint8_t* bytes = page_bytes(cache, slot);
        const int in_file = bytes_in_file(file, start);
        int got = 0;
        // In a rebuild, a page below the old end that is not journaled has not been rewritten, so
        // what the disk holds there belongs to the old contents.
        const bool stale = start < file.stale_end && !page_saved(file.journal, start, page_size);
        if (!fresh && in_file > 0 && !stale) {
            const Transfer done = file.platform->read_at(
                file.handle, start,
                std::span<std::uint8_t>(bytes, static_cast<std::size_t>(in_file)));
            if (done.result != Transfer_result::done) {
                file.status = status_of(done.result);
                return -1;
            }
            got = static_cast<int>(done.count);
        }
        // Zeros fill what was not read: the whole page when the read was skipped, the tail after a
        // short read.
        std::memset(bytes + got, 0, static_cast<std::size_t>(page_size - got));
        page.start = start;
        page.dirty = false;
    }
    cache.pages[static_cast<std::size_t>(slot)].last_use = ++cache.clock;
    cache.slot_hint[page_hint(static_cast<std::uint64_t>(start))] = static_cast<std::int8_t>(slot);
    return slot;
}

void write_back_all(Cached_file& file) {
    while (file.cache) {
        Page_cache& cache = *file.cache;
        int lowest = -1;
        // Starting from the lowest offset lets write_back gather the pages after it. Each call
        // clears at least the chosen page's flag, so the loop ends.
        for (int slot = 0; slot < cache_page_count; ++slot) {
            const Cached_page& page = cache.pages[static_cast<std::size_t>(slot)];
            if (page.dirty &&
                (lowest < 0 || page.start < cache.pages[static_cast<std::size_t>(lowest)].start)) {
                lowest = slot;
            }
        }
        if (lowest < 0) {
            break;
        }
        write_back(file, lowest);
    }
    if (file.cut && !file.write_failed) {
        file.cut = false;
        // The original bytes a cut takes away are journaled first.
        Rollback_journal& journal = file.journal;
        // The order matters: stale pages are journaled and zeroed, then the original pages from
        // the new size on are journaled and synced, and only then does truncate take bytes away. A
        // failure at one step skips the rest.
        if ((file.stale_end > 0 && !clear_stale_pages(file)) ||
            (journaled(journal) && (!journal_range(*file.platform, journal, file.handle, file.size,
                                                   journal.original_size) ||
                                    !sync_journal(*file.platform, journal))) ||
            !file.platform->truncate(file.handle, file.size)) {
            note_failed_write(file, File_status::failed);
        }
    }
}

// Dirty pages are lost here without a write-back; a caller that needs them must call
// write_back_all first.
void drop_pages(Cached_file& file) {
    forget_window(file);
    if (file.cache) {
        file.cache->pages.fill(Cached_page{});
    }
}

void cut_pages(Cached_file& file, std::int64_t size) {
    file.cut = file.cut || size > file.size;
    forget_window(file);
    if (file.cache) {
        for (int slot = 0; slot < cache_page_count; ++slot) {
            Cached_page& page = file.cache->pages[static_cast<std::size_t>(slot)];
            if (page.start < 0) {
                continue;
            }
            if (page.start >= size) {
                page = Cached_page{};
            } else if (page.start + page_size > size) {
                // For a page at offset 0 and a size of 100, bytes 0 to 99 stay and the rest become
                // zero, so the cached page does not bring old bytes back if the file grows again.
                const auto kept = static_cast<std::size_t>(size - page.start);
                std::memset(page_bytes(*file.cache, slot) + kept, 0, page_size - kept);
            }
        }
    }
    file.size = size;
}

} // namespace zebu
