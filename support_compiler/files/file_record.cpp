/*
 * Opens, reads, writes, cuts and closes files through a page cache held in the record. A transfer
 * is checked first, then split at page boundaries and copied to or from cached pages; changed
 * pages are marked dirty and reach the disk later, at the latest in close_file. Reads also leave a
 * window on the last page used, which serves the byte-wise stream reading. A failed write sets
 * write_failed, which stays set until the next open and decides the status of the close. Update
 * and rebuild modes take their own path through the journal functions.
 */
#include "files/file_record.hpp"

#include "files/journaled_file.hpp"
#include "platform/file_names.hpp"

#include <algorithm>
#include <cstring>

namespace zebu {

namespace {

// The checks before a transfer of count bytes at position; sets the status and returns false
// when the transfer cannot be made.
bool transfer_possible(File_record& record, std::int64_t position, std::size_t count) {
    record.status = File_status::ok;
    // The zero count is tested before the handle, so an empty transfer gives short_transfer even
    // on a closed record. write_record relies on this to leave write_failed alone for an empty
    // write.
    if (count == 0) {
        record.status = File_status::short_transfer;
    } else if (record.handle == 0) {
        record.status = File_status::failed;
    } else if (position < 0) {
        record.status = File_status::access_failed;
    }
    return record.status == File_status::ok;
}

bool journaled_mode(const File_record& record) {
    return record.mode == Open_mode::update || record.mode == Open_mode::rebuild;
}

// Opens the file as open_file does, but for the refusal.
void open_named(File_record& record, const File_name& name) {
    // What the record kept of an earlier file is cleared before the first check, so a refused open
    // does not inherit its pages, size or write_failed. The handle is overwritten further down
    // without being closed, so an open record has to go through close_file first.
    drop_pages(record);
    record.write_failed = false;
    record.modified = false;
    record.cut = false;
    record.size = 0;
    record.stale_end = 0;
    if (name.empty()) {
        record.handle = 0;
        record.status = File_status::failed;
        return;
    }
    record.position = 0;
    record.status = File_status::ok;
    Platform& platform = *record.platform;
    const std::string_view path = name.text();
    if (journaled_mode(record)) {
        open_journaled(record, path, name);
        return;
    }
    if (record.mode == Open_mode::output) {
        record.handle = platform.open_output(path);
        if (record.handle == 0) {
            record.status = File_status::access_failed;
        }
        return;
    }
    // Only read_write and read_only get this far. A file made by create keeps the size 0 set
    // above.
    const bool writable = record.mode == Open_mode::read_write;
    if (!platform.exists(path)) {
        record.handle = platform.create(path, !writable);
        if (record.handle == 0) {
            record.status = File_status::access_failed;
        }
        return;
    }
    // A refusal here gives access_failed, while an open that fails after this check passed gives
    // failed, so the status tells the two apart.
    if (!platform.accessible(path, writable)) {
        record.handle = 0;
        record.status = File_status::access_failed;
        return;
    }
    record.handle = platform.open(path, writable);
    if (record.handle == 0) {
        record.status = File_status::failed;
        return;
    }
    std::int32_t size = 0;
    file_size(platform, name, size);
    // This size bounds the reads: read_record treats whatever lies past it as the end of the file.
    record.size = size;
}

} // namespace

void open_file(File_record& record, const File_name& name) {
    record.refusal = Open_refusal::none;
    open_named(record, name);
    // The file type is looked up only after a failed open, to explain the failure.
    if (!is_open(record) && !name.empty() && record.platform->special_file(name.text())) {
        record.refusal = Open_refusal::not_regular;
    }
}

void open_support_for_reading(File_record& record, const File_name& name) {
    record.mode = Open_mode::read_only;
    // The journal is settled before the open, because the size and pages read afterwards must be
    // those of the restored file. On failure the function returns without calling open_file, which
    // would reset the refusal.
    if (!name.empty() && !settle_journal(record, name.text())) {
        record.status = File_status::access_failed;
        record.refusal = Open_refusal::unfinished;
        return;
    }
    open_file(record, name);
}

void close_file(File_record& record) {
    Platform& platform = *record.platform;
    record.status = File_status::ok;
    // The order matters: dirty pages are written while they still exist, then dropped, then the
    // journal is finished while the handle is still open, and only then is the file closed.
    if (record.handle != 0 && record.mode != Open_mode::read_only) {
        write_back_all(record);
    }
    const File_status written = record.status; // of a write-back that failed now
    drop_pages(record);
    if (record.handle != 0) {
        finish_journaled(record);
    }
    const bool closed = platform.close(record.handle);
    record.handle = 0;
    // A failed write outranks the result of the close. If the write-back just now fell short, its
    // short_transfer is reported; if the failure came earlier and the write-back went well, the
    // status is failed.
    if (record.write_failed) {
        record.status = written != File_status::ok ? written : File_status::failed;
    } else {
        record.status = closed ? File_status::ok : File_status::close_failed;
    }
}

void write_back_file(File_record& record) {
    if (record.handle != 0 && record.mode != Open_mode::read_only) {
        write_back_all(record);
    }
}

bool read_next_byte_refilling(File_record& record, std::uint8_t& byte) {
    // Going through read_record moves the window to this byte's page, so the following calls of
    // read_next_byte are served from it. The position moves only after a success, so at the end of
    // the file it stays put.
    if (read_record(record, record.position, Byte_buffer(&byte, 1)) != File_status::ok) {
        return false;
    }
    record.position += 1;
    return true;
}

File_status read_record(File_record& record, std::int64_t position, Byte_buffer into) {
    if (!transfer_possible(record, position, into.size())) {
        return record.status;
    }
    const auto wanted = static_cast<std::int64_t>(into.size());
    const std::int64_t start = position;
    // Most reads lie inside one page that is cached.
    const std::int64_t first_page = start - start % page_size;
    // The short way applies when the cache exists and the range lies inside both the file and one
    // page. If the page is not cached, the loop below loads it. The status is already ok from
    // transfer_possible.
    if (record.cache && start + wanted <= record.size && start + wanted <= first_page + page_size) {
        Page_cache& cache = *record.cache;
        const int slot = find_page(cache, first_page);
        if (slot >= 0) {
            // The raised clock marks the page as the most recently used.
            cache.pages[static_cast<std::size_t>(slot)].last_use = ++cache.clock;
            const std::uint8_t* bytes = page_bytes(cache, slot);
            std::memcpy(into.data(), bytes + (start - first_page), into.size());
            record.window = bytes;
            record.window_start = first_page;
            record.window_count = bytes_in_file(record, first_page);
            return File_status::ok;
        }
    }
    // Gives 0 for a start at or past the end, so the loop is skipped and the result is
    // short_transfer. With pages of 100 bytes and a size of 330, a read of 120 bytes at 250 has 80
    // available: 50 from the page at 200, then 30 from the page at 300, and ends as
    // short_transfer.
    const std::int64_t available = std::clamp<std::int64_t>(record.size - start, 0, wanted);
    std::int64_t moved = 0;
    while (moved < available) {
        const std::int64_t at = start + moved;
        const std::int64_t page_start = at - at % page_size;
        const int slot = cached_page(record, page_start, false);
        if (slot < 0) {
            return record.status; // set by the read
        }
        const std::uint8_t* bytes = page_bytes(*record.cache, slot);
        const std::int64_t offset = at - page_start;
        const std::int64_t count = std::min(available - moved, page_size - offset);
        std::memcpy(into.data() + moved, bytes + offset, static_cast<std::size_t>(count));
        moved += count;
        record.window = bytes;
        record.window_start = page_start;
        record.window_count = bytes_in_file(record, page_start);
    }
    if (moved < wanted) {
        record.status = File_status::short_transfer;
    }
    return record.status;
}

File_status write_record(File_record& record, std::int64_t position, Bytes from) {
    if (!transfer_possible(record, position, from.size())) {
        // An empty write is no failure of the file; a closed record or a negative position is.
        record.write_failed = record.write_failed || record.status != File_status::short_transfer;
        return record.status;
    }
    if (record.mode == Open_mode::read_only) {
        note_failed_write(record, File_status::failed);
        return record.status;
    }
    // The window stays: its page changes in place, and a page that is evicted takes it along.
    record.modified = true;
    const auto wanted = static_cast<std::int64_t>(from.size());
    const std::int64_t start = position;
    std::int64_t moved = 0;
    while (moved < wanted) {
        const std::int64_t at = start + moved;
        const std::int64_t page_start = at - at % page_size;
        const std::int64_t offset = at - page_start;
        const std::int64_t count = std::min(wanted - moved, page_size - offset);
        // The page need not be read when this write covers all of it that lies in the file.
        const bool fresh = offset == 0 && (count == page_size || page_start + count >= record.size);
        // With pages of 100 bytes and a size of 250, writing 60 bytes at 200 reaches past the end,
        // so the old page is not needed. Writing only 30 there is not fresh: bytes 230 to 249 must
        // be read first or they would be lost.
        const int slot = cached_page(record, page_start, fresh);
        if (slot < 0) {
            record.write_failed = true;
            return record.status; // set by the read
        }
        std::memcpy(page_bytes(*record.cache, slot) + offset, from.data() + moved,
                    static_cast<std::size_t>(count));
        record.cache->pages[static_cast<std::size_t>(slot)].dirty = true;
        moved += count;
        // The size grows page by page, so when a later page fails it covers only bytes that were
        // really placed in the cache.
        record.size = std::max(record.size, at + count);
    }
    // An earlier failure makes this write report failed too, although its bytes are in the cache.
    if (record.write_failed) {
        record.status = File_status::failed;
    }
    return record.status;
}

void truncate_file(File_record& record, std::int32_t size) {
    record.status = File_status::ok;
    if (record.handle == 0 || size < 0 || record.mode == Open_mode::read_only) {
        note_failed_write(record, File_status::failed);
        return;
    }
    // A shorter file is cut on disk at once (its bytes past the cut journaled first), so that
    // no byte past the cut is read back from it; a longer one gets its size at the write-back.
    Platform& platform = *record.platform;
    Rollback_journal& journal = record.journal;
    // The tests run in this order and stop at the first failure: save the bytes from the new size
    // up to the original size, sync the journal, then cut. Cutting before the sync could lose
    // bytes that a rollback needs. A file without a journal goes straight to the cut, and an equal
    // or larger size skips all of it.
    if (size < record.size &&
        ((journaled(journal) &&
          (!journal_range(platform, journal, record.handle, size, journal.original_size) ||
           !sync_journal(platform, journal))) ||
         !platform.truncate(record.handle, size))) {
        note_failed_write(record, File_status::failed);
        return;
    }
    record.modified = true;
    // Reached only once the disk cut has succeeded or was not needed, so a failed cut does not
    // trim the cached pages.
    cut_pages(record, size);
    if (record.write_failed) {
        record.status = File_status::failed;
    }
}

} // namespace zebu
