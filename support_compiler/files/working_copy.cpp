/*
 * Redirects a record's writes to a second file and decides at the close whether that file takes
 * the target's place. Opening sets target, working and handle, and for an update fills the new
 * file from the old one. Finishing relies on the record's modified, replace_always and
 * write_failed, so it has to run after the last write-back. A non-empty working name is what marks
 * a copy as pending between the two calls.
 */
#include "files/working_copy.hpp"

namespace zebu {

namespace {

// Copies the file of the record's target into the file it works on, a cache's worth of bytes
// a transfer; false (status set, write_failed for a failed write) when that failed.
bool copy_target(File_record& record) {
    Platform& platform = *record.platform;
    const int source = platform.open(record.target, false);
    if (source == 0) {
        record.status = File_status::failed;
        return false;
    }
    // The page cache's own bytes serve as the transfer buffer, so no slot may hold a page yet.
    // With full transfers, a 300000-byte file takes reads of 131072, 131072 and 37856 bytes, then
    // one of 0 that ends the loop.
    const Byte_buffer block(cache_of(record).bytes);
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

} // namespace

void open_working_copy(File_record& record, std::string_view path) {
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
    // A rebuild or a new file must appear even if nothing is written to it; an existing file
    // opened for update is replaced only once modified.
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

void finish_working_copy(File_record& record, bool closed) {
    if (record.working.empty()) {
        return;
    }
    Platform& platform = *record.platform;
    // An earlier write failure keeps its own status.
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
    // The empty name makes a repeated call return at once.
    record.working.clear();
}

} // namespace zebu
