/*
 * Moves bytes between a caller's buffer and an open file, and edits file names in place. A caller
 * opens the record, sets position and transfer_length, then calls read_record or write_record and
 * finds the outcome in status, with transfer_length cut to what was moved when the transfer fell
 * short. Reads are served from the record's buffer where it covers the request; writes and
 * truncation adjust that buffer so that it keeps matching the file. Names are cut at their first
 * NUL before the platform sees them.
 */
#include "front_end/file_record.hpp"

#include <algorithm>
#include <cstring>

namespace zebu {

namespace {

std::string_view platform_name(Bytes name) {
    return chars_of(name_text(name));
}

void forget_buffer(File_record& record) {
    // -1 differs from 0: a count of 0 is still a buffer, left by a refill at the end of the file
    // or by a truncation, and write_record may extend it.
    record.buffer_count = -1;
}

// The whole range must be buffered. With 120 bytes buffered from 0, a request for 50 at 100 ends
// at 150 and is not covered, so read_record refills from 100.
bool buffer_covers(const File_record& record, std::int64_t start, int count) {
    return record.buffer_count >= 0 && start >= record.buffer_start &&
           start + count <= record.buffer_start + record.buffer_count;
}

bool is_separator(std::uint8_t c) {
    return c == '\\' || c == '/';
}

// The checks before a transfer of the record's transfer length with a caller's buffer of
// buffer_size bytes; sets the status and returns false when the transfer cannot be made.
bool transfer_possible(File_record& record, std::size_t buffer_size) {
    record.status = File_status::ok;
    // Tested first, so that the cast below sees a positive number. An empty transfer gets
    // short_transfer, which write_record does not count as a failed write.
    if (record.transfer_length <= 0) {
        record.status = File_status::short_transfer;
    } else if (static_cast<std::size_t>(record.transfer_length) > buffer_size ||
               record.handle == 0) {
        record.status = File_status::failed;
    } else if (record.position < 0) {
        record.status = File_status::access_failed;
    }
    return record.status == File_status::ok;
}

File_status status_of(Transfer_result result) {
    return result == Transfer_result::seek_failed ? File_status::access_failed
                                                  : File_status::failed;
}

} // namespace

Bytes name_text(Bytes name) {
    // Without a NUL the search stops at the end and the whole name is kept.
    const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
    return name.first(static_cast<std::size_t>(nul - name.begin()));
}

bool same_file_name(Bytes a, Bytes b) {
    const Bytes x = name_text(a);
    const Bytes y = name_text(b);
    // Folds a to z only ('a' is 97, 97 - 32 = 65 is 'A'); other bytes must match exactly.
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [&](std::uint8_t p, std::uint8_t q) { return upper(p) == upper(q); });
}

void open_file(File_record& record, Bytes name) {
    forget_buffer(record);
    record.write_failed = false;
    // An empty name is refused before the platform is asked; without this test it would go on to
    // create.
    if (name.empty() || name[0] == 0) {
        record.handle = 0;
        record.status = File_status::failed;
        return;
    }
    record.position = 0;
    record.status = File_status::ok;
    Platform& platform = *record.platform;
    const std::string_view path = platform_name(name);
    const bool writable = record.mode == Open_mode::read_write;
    // A missing file is created in read_only mode too; the mode only decides how it is created.
    if (!platform.exists(path)) {
        record.handle = platform.create(path, !writable);
        if (record.handle == 0) {
            record.status = File_status::access_failed;
        }
        return;
    }
    // Tested apart from the open, so that a denied access gives access_failed and a failing open
    // gives failed.
    if (!platform.accessible(path, writable)) {
        record.handle = 0;
        record.status = File_status::access_failed;
        return;
    }
    record.handle = platform.open(path, writable);
    if (record.handle == 0) {
        record.status = File_status::failed;
    }
}

void close_file(File_record& record) {
    forget_buffer(record);
    const bool closed = record.platform->close(record.handle);
    // The handle is dropped even when the close failed. write_failed stays set until the next
    // open, so it can still be read after closing.
    record.handle = 0;
    record.status = closed ? File_status::ok : File_status::close_failed;
}

bool read_next_byte_refilling(File_record& record, std::uint8_t& byte) {
    // Overwrites the caller's transfer_length; set it again before a read_record that follows a
    // stream read.
    record.transfer_length = 1;
    // Asks for one byte, but read_record loads a whole block from here, from which read_next_byte
    // serves the following bytes.
    read_record(record, Byte_buffer(&byte, 1));
    if (record.status != File_status::ok) {
        return false;
    }
    record.position += 1;
    return true;
}

void read_record(File_record& record, Byte_buffer into) {
    if (!transfer_possible(record, into.size())) {
        return;
    }
    const int wanted = record.transfer_length;
    const std::int64_t start = record.position;
    // A request larger than the buffer goes straight to the file. The buffered block is left
    // alone, as it still equals the file.
    if (static_cast<std::size_t>(wanted) > record.buffer.size()) {
        const Transfer done = record.platform->read_at(record.handle, start, into.first(wanted));
        if (done.result != Transfer_result::done) {
            record.status = status_of(done.result);
            return;
        }
        if (done.count < wanted) {
            record.transfer_length = static_cast<int>(done.count);
            record.status = File_status::short_transfer;
        }
        return;
    }
    if (!buffer_covers(record, start, wanted)) {
        // Forgotten before the read: a failing read may have overwritten part of the buffer, and
        // the old count would then vouch for wrong bytes.
        forget_buffer(record);
        const Transfer done = record.platform->read_at(record.handle, start, record.buffer);
        if (done.result != Transfer_result::done) {
            record.status = status_of(done.result);
            return;
        }
        record.buffer_start = start;
        record.buffer_count = static_cast<int>(done.count);
    }
    // The buffer now starts at or before start. For 100 bytes wanted at 69950 of a 70000-byte
    // file, the refill brings 50, so 50 are moved and the status is short_transfer.
    const std::int64_t available = record.buffer_start + record.buffer_count - start;
    const int moved = static_cast<int>(std::min<std::int64_t>(wanted, available));
    std::memcpy(into.data(), record.buffer.data() + (start - record.buffer_start),
                static_cast<std::size_t>(moved));
    if (moved < wanted) {
        record.transfer_length = moved;
        record.status = File_status::short_transfer;
    }
}

void write_record(File_record& record, Bytes from) {
    if (!transfer_possible(record, from.size())) {
        // Once set, write_failed survives later successful writes, so one check at the end finds
        // an earlier failure.
        record.write_failed = record.write_failed || record.status != File_status::short_transfer;
        return;
    }
    const int wanted = record.transfer_length;
    const std::int64_t start = record.position;
    const Transfer done = record.platform->write_at(record.handle, start, from.first(wanted));
    // Keep the read buffer equal to the file: copy what was written over the buffered bytes,
    // and take in what was written right after them while the buffer has room. A write
    // elsewhere leaves the buffered bytes as they are: they still equal the file.
    if (record.buffer_count >= 0 && done.count > 0) {
        const std::int64_t buffer_end = record.buffer_start + record.buffer_count;
        const std::int64_t room_end =
            record.buffer_start + static_cast<std::int64_t>(record.buffer.size());
        const std::int64_t written_end = start + done.count;
        const std::int64_t first = std::max(start, record.buffer_start);
        // A write that touches or overlaps the buffered bytes may extend them; one beyond their
        // end may not, since the gap was never read. With 100 bytes buffered from 0, 50 written at
        // 90 give first 90 and last 140; 50 written at 200 give last 100, below first, and nothing
        // is copied.
        const std::int64_t last =
            std::min(written_end, start <= buffer_end ? room_end : buffer_end);
        if (first < last) {
            std::memcpy(record.buffer.data() + (first - record.buffer_start),
                        from.data() + (first - start), static_cast<std::size_t>(last - first));
            // The maximum keeps the count from shrinking when the write lies inside the buffered
            // bytes.
            record.buffer_count =
                static_cast<int>(std::max(buffer_end, last) - record.buffer_start);
        }
    }
    if (done.result != Transfer_result::done) {
        record.status = status_of(done.result);
        record.write_failed = true;
        return;
    }
    if (done.count < wanted) {
        record.transfer_length = static_cast<int>(done.count);
        record.status = File_status::short_transfer;
        record.write_failed = true;
    }
}

void truncate_file(File_record& record, std::int32_t size) {
    record.status = File_status::ok;
    if (record.handle == 0 || size < 0 || !record.platform->truncate(record.handle, size)) {
        record.status = File_status::failed;
        record.write_failed = true;
        return;
    }
    // Keep the read buffer equal to the file.
    if (record.buffer_count >= 0 && record.buffer_start + record.buffer_count > size) {
        // A buffer wholly past the cut becomes empty: buffer_start 1000 and size 400 give -600,
        // raised to 0.
        record.buffer_count =
            static_cast<int>(std::max<std::int64_t>(0, size - record.buffer_start));
    }
}

bool delete_file(Platform& platform, Bytes name) {
    return platform.remove(platform_name(name));
}

bool file_exists(Platform& platform, Bytes name) {
    const std::string_view path = platform_name(name);
    return !path.empty() && platform.exists(path);
}

void file_size(Platform& platform, Bytes name, std::int32_t& size) {
    Directory_search search;
    Found_file found;
    // A missing file leaves 0, so the caller cannot tell it from an empty one.
    size = 0;
    if (platform.find_first(platform_name(name), search, found) == 0) {
        size = found.size;
    }
}

// name is both the pattern and the result: a found name overwrites the pattern, so put it back
// before starting another search.
int find_file(Platform& platform, Directory_search& search, Byte_buffer name, int& name_length,
              bool first) {
    Found_file found;
    const int code = first ? platform.find_first(platform_name(name), search, found)
                           : platform.find_next(search, found);
    if (code != 0) {
        return code;
    }
    const std::size_t width = std::max<std::size_t>(12, found.name.size());
    // The search has already moved past this match, so going on gives the next name.
    if (width > name.size()) {
        return search_name_too_long;
    }
    std::fill(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(width), std::uint8_t{' '});
    std::memcpy(name.data(), found.name.data(), found.name.size());
    name_length = static_cast<int>(width);
    return 0;
}

void get_command_tail(Platform& platform, std::vector<std::uint8_t>& tail) {
    tail = platform.command_tail();
}

bool add_default_extension(Byte_buffer name, int& length, Bytes extension, bool force) {
    if (length <= 0) {
        return true;
    }
    int last_start = 0; // index of the first character of the last path component
    // Looks for the last separator so that a point in a folder name is not taken for an extension:
    // in DIR.X\FILE the last component starts at 6.
    for (int i = length - 1; i >= 0; --i) {
        if (is_separator(name[static_cast<std::size_t>(i)])) {
            last_start = i + 1;
            break;
        }
    }
    int point = -1;
    // Takes the first point of the component, so a forced extension turns A.B.C into A and the new
    // extension.
    for (int i = last_start; i < length; ++i) {
        if (name[static_cast<std::size_t>(i)] == '.') {
            point = i;
            break;
        }
    }
    if (point >= 0 && !force) {
        return terminate_name(name, length);
    }
    int new_length = length;
    if (point >= 0) {
        new_length = point; // cut before the point; it is written again below
    } else if (name[static_cast<std::size_t>(length - 1)] < 32) {
        // Drops one trailing NUL or control character that the length counts; otherwise the point
        // would land behind it.
        --new_length;
        if (new_length == 0) {
            length = 0;
            return true;
        }
    }
    int extension_length = 0;
    while (extension_length < 3 && static_cast<std::size_t>(extension_length) < extension.size() &&
           extension[static_cast<std::size_t>(extension_length)] != ' ') {
        ++extension_length;
    }
    // Room for the point, the extension and the NUL.
    if (static_cast<std::size_t>(new_length + 1 + extension_length + 1) > name.size()) {
        return false;
    }
    name[static_cast<std::size_t>(new_length)] = '.';
    std::memcpy(name.data() + new_length + 1, extension.data(),
                static_cast<std::size_t>(extension_length));
    length = new_length + 1 + extension_length;
    return terminate_name(name, length);
}

bool terminate_name(Byte_buffer name, int& length) {
    if (length <= 0) {
        if (name.empty()) {
            return false;
        }
        name[0] = 0;
        return true;
    }
    if (name[static_cast<std::size_t>(length - 1)] == 0) {
        return true;
    }
    int kept = length;
    // "AB" with two blanks, length 4, keeps 2 and ends with length 3. A name of blanks alone
    // becomes a single NUL with length 1.
    while (kept > 0 && name[static_cast<std::size_t>(kept - 1)] <= 32) {
        --kept;
    }
    if (static_cast<std::size_t>(kept) >= name.size()) {
        return false;
    }
    name[static_cast<std::size_t>(kept)] = 0;
    length = kept + 1;
    return true;
}

void copy_bytes(Bytes source, Byte_buffer destination, int count) {
    // A negative count copies nothing, and the smallest of the three sizes bounds the copy;
    // memmove allows the two ranges to overlap.
    const std::size_t n =
        std::min({static_cast<std::size_t>(std::max(count, 0)), source.size(), destination.size()});
    std::memmove(destination.data(), source.data(), n);
}

} // namespace zebu
