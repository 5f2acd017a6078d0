#include "files/file_record.hpp"

#include "platform/file_names.hpp"

#include <algorithm>
#include <cstring>

namespace zebu {

namespace {

std::string_view platform_name(Bytes name) {
    return chars_of(name_text(name));
}

// The checks before a transfer of count bytes at position; sets the status and returns false
// when the transfer cannot be made.
bool transfer_possible(File_record& record, std::int64_t position, std::size_t count) {
    record.status = File_status::ok;
    if (count == 0) {
        record.status = File_status::short_transfer;
    } else if (record.handle == 0) {
        record.status = File_status::failed;
    } else if (position < 0) {
        record.status = File_status::access_failed;
    }
    return record.status == File_status::ok;
}

File_status status_of(Transfer_result result) {
    return result == Transfer_result::seek_failed ? File_status::access_failed
                                                  : File_status::failed;
}

bool replaces(const File_record& record) {
    return record.mode == Open_mode::update || record.mode == Open_mode::rebuild;
}

void forget_window(File_record& record) {
    record.window = nullptr;
    record.window_count = 0;
}

std::uint8_t* page_bytes(Page_cache& cache, int slot) {
    return cache.bytes.data() + static_cast<std::size_t>(slot) * page_size;
}

// The bytes of the page from start that lie inside the file.
int bytes_in_file(const File_record& record, std::int64_t start) {
    return static_cast<int>(std::clamp<std::int64_t>(record.size - start, 0, page_size));
}

std::size_t hint_of(std::int64_t start) {
    return page_hint(static_cast<std::uint64_t>(start));
}

int find_page(const Page_cache& cache, std::int64_t start) {
    const int hinted = cache.slot_hint[hint_of(start)];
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

void note_failed_write(File_record& record, File_status status) {
    record.write_failed = true;
    record.status = status;
}

// Writes back the dirty page in slot with the dirty pages next to it in the file, in one write
// of at most gather_page_count pages. After a failed write nothing more is written back: the
// pages are dropped, so that the file keeps what was written before the failure.
void write_back(File_record& record, int slot) {
    Page_cache& cache = *record.cache;
    Cached_page& page = cache.pages[static_cast<std::size_t>(slot)];
    if (!page.dirty) {
        return;
    }
    if (record.write_failed) {
        page.dirty = false;
        return;
    }
    // The run: the dirty pages right before the victim, the victim, the dirty pages after it.
    std::int64_t first = page.start;
    int count = 1;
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
    if (n == 1) {
        from = page_bytes(cache, order[0]);
        length = static_cast<std::size_t>(bytes_in_file(record, start));
    } else {
        for (int i = 0; i < n; ++i) {
            const int s = order[static_cast<std::size_t>(i)];
            const int in_file =
                bytes_in_file(record, cache.pages[static_cast<std::size_t>(s)].start);
            std::memcpy(cache.gather.data() + length, page_bytes(cache, s),
                        static_cast<std::size_t>(in_file));
            length += static_cast<std::size_t>(in_file);
        }
        from = cache.gather.data();
    }
    for (int i = 0; i < n; ++i) {
        cache.pages[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])].dirty = false;
    }
    if (length == 0) {
        return;
    }
    const Transfer done = record.platform->write_at(record.handle, start, Bytes(from, length));
    if (done.result != Transfer_result::done) {
        note_failed_write(record, status_of(done.result));
    } else if (done.count < static_cast<std::int64_t>(length)) {
        note_failed_write(record, File_status::short_transfer);
    }
}

// Writes back every dirty page, lowest first, and sets the size of a file that was cut.
void write_back_all(File_record& record) {
    if (!record.cache) {
        return;
    }
    Page_cache& cache = *record.cache;
    for (;;) {
        int lowest = -1;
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
        write_back(record, lowest);
    }
    if (record.cut && !record.write_failed) {
        record.cut = false;
        if (!record.platform->truncate(record.handle, record.size)) {
            note_failed_write(record, File_status::failed);
        }
    }
}

void drop_pages(File_record& record) {
    forget_window(record);
    if (record.cache) {
        record.cache->pages.fill(Cached_page{});
    }
}

// The slot holding the page from start (a multiple of page_size), read from the file unless
// fresh (the caller overwrites every byte of it that lies in the file); -1 after a failed
// read (status set).
int cached_page(File_record& record, std::int64_t start, bool fresh) {
    if (!record.cache) {
        record.cache = std::make_unique<Page_cache>();
    }
    Page_cache& cache = *record.cache;
    int slot = find_page(cache, start);
    if (slot < 0) {
        slot = 0;
        for (int s = 0; s < cache_page_count; ++s) {
            const Cached_page& page = cache.pages[static_cast<std::size_t>(s)];
            if (page.start < 0) {
                slot = s;
                break;
            }
            if (page.last_use < cache.pages[static_cast<std::size_t>(slot)].last_use) {
                slot = s;
            }
        }
        write_back(record, slot);
        Cached_page& page = cache.pages[static_cast<std::size_t>(slot)];
        page.start = -1;
        if (record.window == page_bytes(cache, slot)) {
            forget_window(record);
        }
        std::uint8_t* bytes = page_bytes(cache, slot);
        const int in_file = bytes_in_file(record, start);
        int got = 0;
        if (!fresh && in_file > 0) {
            const Transfer done = record.platform->read_at(
                record.handle, start, Byte_buffer(bytes, static_cast<std::size_t>(in_file)));
            if (done.result != Transfer_result::done) {
                record.status = status_of(done.result);
                return -1;
            }
            got = static_cast<int>(done.count);
        }
        std::memset(bytes + got, 0, static_cast<std::size_t>(page_size - got));
        page.start = start;
        page.dirty = false;
    }
    cache.pages[static_cast<std::size_t>(slot)].last_use = ++cache.clock;
    cache.slot_hint[hint_of(start)] = static_cast<std::int8_t>(slot);
    return slot;
}

// Copies the file of the record's target into the file it works on, a cache's worth of bytes
// a transfer; false (status set, write_failed for a failed write) when that failed.
bool copy_target(File_record& record) {
    Platform& platform = *record.platform;
    const int source = platform.open(record.target, false);
    if (source == 0) {
        record.status = File_status::failed;
        return false;
    }
    if (!record.cache) {
        record.cache = std::make_unique<Page_cache>();
    }
    const Byte_buffer block(record.cache->bytes);
    std::int64_t at = 0;
    bool copied = true;
    for (;;) {
        const Transfer got = platform.read_at(source, at, block);
        if (got.result != Transfer_result::done) {
            record.status = status_of(got.result);
            copied = false;
            break;
        }
        if (got.count == 0) {
            break;
        }
        const Bytes piece = Bytes(block).first(static_cast<std::size_t>(got.count));
        const Transfer put = platform.write_at(record.handle, at, piece);
        if (put.result != Transfer_result::done || put.count < got.count) {
            note_failed_write(record, put.result != Transfer_result::done
                                          ? status_of(put.result)
                                          : File_status::short_transfer);
            copied = false;
            break;
        }
        at += got.count;
    }
    platform.close(source);
    record.size = at;
    return copied;
}

void open_replacement(File_record& record, std::string_view path) {
    Platform& platform = *record.platform;
    const bool exists = platform.exists(path);
    if (exists && !platform.accessible(path, true)) {
        record.status = File_status::access_failed;
        return;
    }
    record.target.assign(path);
    record.working.assign(path).append(replacement_suffix);
    platform.remove(record.working); // left by a run that stopped
    record.handle = platform.create(record.working, false);
    if (record.handle == 0) {
        record.status = File_status::access_failed;
        record.working.clear();
        return;
    }
    record.replace_always = record.mode == Open_mode::rebuild || !exists;
    if (record.mode == Open_mode::update && exists && !copy_target(record)) {
        platform.close(record.handle);
        platform.remove(record.working);
        record.working.clear();
        record.handle = 0;
        if (record.status == File_status::ok) {
            record.status = File_status::failed;
        }
    }
}

} // namespace

void open_file(File_record& record, Bytes name) {
    drop_pages(record);
    record.write_failed = false;
    record.modified = false;
    record.cut = false;
    record.replace_always = false;
    record.size = 0;
    record.target.clear();
    record.working.clear();
    if (name.empty() || name[0] == 0) {
        record.handle = 0;
        record.status = File_status::failed;
        return;
    }
    record.position = 0;
    record.status = File_status::ok;
    Platform& platform = *record.platform;
    const std::string_view path = platform_name(name);
    if (replaces(record)) {
        open_replacement(record, path);
        return;
    }
    const bool writable = record.mode == Open_mode::read_write;
    if (!platform.exists(path)) {
        record.handle = platform.create(path, !writable);
        if (record.handle == 0) {
            record.status = File_status::access_failed;
        }
        return;
    }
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
    record.size = size;
}

void close_file(File_record& record) {
    Platform& platform = *record.platform;
    record.status = File_status::ok;
    if (record.handle != 0 && record.mode != Open_mode::read_only) {
        write_back_all(record);
    }
    const File_status written = record.status; // of a write-back that failed now
    drop_pages(record);
    const bool closed = platform.close(record.handle);
    record.handle = 0;
    if (replaces(record) && !record.working.empty()) {
        if (!closed && !record.write_failed) {
            note_failed_write(record, File_status::close_failed);
        }
        const bool keep = !record.write_failed && (record.modified || record.replace_always);
        if (!keep || !platform.rename_replacing(record.working, record.target)) {
            if (keep) {
                note_failed_write(record, File_status::failed);
            }
            platform.remove(record.working);
        }
        record.working.clear();
    }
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
    if (record.cache && start + wanted <= record.size && start + wanted <= first_page + page_size) {
        Page_cache& cache = *record.cache;
        const int slot = find_page(cache, first_page);
        if (slot >= 0) {
            cache.pages[static_cast<std::size_t>(slot)].last_use = ++cache.clock;
            const std::uint8_t* bytes = page_bytes(cache, slot);
            std::memcpy(into.data(), bytes + (start - first_page), into.size());
            record.window = bytes;
            record.window_start = first_page;
            record.window_count = bytes_in_file(record, first_page);
            return File_status::ok;
        }
    }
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
        const int slot = cached_page(record, page_start, fresh);
        if (slot < 0) {
            record.write_failed = true;
            return record.status; // set by the read
        }
        std::memcpy(page_bytes(*record.cache, slot) + offset, from.data() + moved,
                    static_cast<std::size_t>(count));
        record.cache->pages[static_cast<std::size_t>(slot)].dirty = true;
        moved += count;
        record.size = std::max(record.size, at + count);
    }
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
    // A shorter file is cut on disk at once, so that no byte past the cut is read back from
    // it; a longer one gets its size at the write-back.
    if (size < record.size && !record.platform->truncate(record.handle, size)) {
        note_failed_write(record, File_status::failed);
        return;
    }
    record.modified = true;
    record.cut = record.cut || size > record.size;
    forget_window(record);
    if (record.cache) {
        // Pages past the new end are dropped; the one it falls in keeps zeros after it.
        for (int slot = 0; slot < cache_page_count; ++slot) {
            Cached_page& page = record.cache->pages[static_cast<std::size_t>(slot)];
            if (page.start < 0) {
                continue;
            }
            if (page.start >= size) {
                page = Cached_page{};
            } else if (page.start + page_size > size) {
                const auto kept = static_cast<std::size_t>(size - page.start);
                std::memset(page_bytes(*record.cache, slot) + kept, 0, page_size - kept);
            }
        }
    }
    record.size = size;
    if (record.write_failed) {
        record.status = File_status::failed;
    }
}

} // namespace zebu
