/*
 * Opens a file for change in place under a lock, undoes what a stopped run left, and ends the
 * change by commit or rollback. open_journaled repeats open_locked and roll_back_left until the
 * locked file is the one its name reaches, then starts the journal. settle_journal takes the same
 * two steps for a file about to be read and closes it again. finish_journaled needs the handle
 * still open, and the record's write_failed flag decides which way it goes.
 */
#include "files/journaled_file.hpp"

#include "platform/file_names.hpp"

namespace zebu {

namespace {

void tell(const File_record& record, File_notice what, std::string_view name) {
    if (record.notices != nullptr) {
        record.notices->notice(what, name);
    }
}

// A handle of 0 marks the record as closed; settle_journal tests it to avoid closing twice.
void close_handle(File_record& record) {
    record.platform->close(record.handle);
    record.handle = 0;
}

enum class Locked { yes, no, moved };

// Opens the file (created when missing) and takes its lock. moved: the name no longer reaches
// the file locked (a new file that the run waited for removed when it rolled back).
Locked open_locked(File_record& record, std::string_view path, bool& created) {
    Platform& platform = *record.platform;
    created = !platform.exists(path);
    if (!created && !platform.accessible(path, true)) {
        record.status = File_status::access_failed;
        return Locked::no;
    }
    record.handle = created ? platform.create(path, false) : platform.open(path, true);
    if (record.handle == 0) {
        record.status = created ? File_status::access_failed : File_status::failed;
        return Locked::no;
    }
    // The first try does not wait, so the notice goes out before the second one blocks.
    Lock_result lock = platform.lock(record.handle, false);
    if (lock == Lock_result::busy) {
        tell(record, File_notice::waiting, path);
        lock = platform.lock(record.handle, true);
    }
    // The identity taken here goes into the journal's header and is what roll_back compares a
    // journal found on disk with.
    if (lock != Lock_result::locked || !platform.identity(record.handle, record.journal.file)) {
        close_handle(record);
        record.status = File_status::failed;
        return Locked::no;
    }
    // The lock is on the opened file, not on its name. If the name now reaches nothing or a newer
    // file, work done through this handle would be lost.
    File_identity named;
    if (!platform.name_identity(path, named) || named != record.journal.file) {
        close_handle(record);
        return Locked::moved;
    }
    return Locked::yes;
}

enum class Left { none, rolled_back, new_file_removed, foreign, damaged, refused };

// Rolls back the journal that a run that stopped left. foreign (a journal that is not the
// file's), damaged (the file's, but it cannot give the file back: both left alone) and refused:
// the file is closed, with the status set.
Left roll_back_left(File_record& record, std::string_view path) {
    Platform& platform = *record.platform;
    Rollback_journal& journal = record.journal;
    const int left = platform.open_regular(journal.name);
    if (left == 0) {
        return Left::none;
    }
    bool was_new = false;
    const Rollback_result result =
        roll_back(platform, left, record.handle, journal.file, was_new, journal.buffer);
    platform.close(left);
    if (result == Rollback_result::foreign || result == Rollback_result::damaged ||
        result == Rollback_result::failed) {
        close_handle(record);
        record.status = File_status::access_failed;
        return result == Rollback_result::foreign   ? Left::foreign
               : result == Rollback_result::damaged ? Left::damaged
                                                    : Left::refused;
    }
    if (was_new) {
        platform.remove(path);
    }
    // A journal left in place would make start_journal fail with in_the_way, so a failed removal
    // ends the open.
    if (!platform.remove(journal.name)) {
        close_handle(record);
        record.status = File_status::access_failed;
        return Left::refused;
    }
    if (result == Rollback_result::done) {
        tell(record, File_notice::rolled_back, path);
    }
    // An empty journal also ends as rolled_back: it is removed without a notice, as nothing was
    // undone.
    return was_new ? Left::new_file_removed : Left::rolled_back;
}

// Undoes what the journal holds and removes it (kept when the rollback failed, for the next
// open); closes the journal.
void roll_back_now(File_record& record) {
    Platform& platform = *record.platform;
    Rollback_journal& journal = record.journal;
    bool was_new = false;
    const Rollback_result result =
        roll_back(platform, journal.handle, record.handle, journal.file, was_new, journal.buffer);
    platform.close(journal.handle);
    journal.handle = 0;
    if (result == Rollback_result::done || result == Rollback_result::empty) {
        // roll_back leaves was_new false for an empty journal, so the journal's own flag covers a
        // new file whose header was not written yet.
        if (was_new || journal.new_file) {
            platform.remove(record.path);
        }
        platform.remove(journal.name);
    }
}

} // namespace

void open_journaled(File_record& record, std::string_view path, const File_name& name) {
    Platform& platform = *record.platform;
    Rollback_journal& journal = record.journal;
    record.path.assign(path);
    journal.name.assign(path).append(journal_suffix);
    bool created = false;
    for (int attempt = 0;; ++attempt) {
        const Locked locked = open_locked(record, path, created);
        if (locked == Locked::no) {
            return;
        }
        if (locked == Locked::moved) {
            // A moved file is tried again on attempts 0 to 7; on attempt 8 the open fails.
            if (attempt < 8) {
                continue;
            }
            record.status = File_status::failed;
            return;
        }
        const Left left = roll_back_left(record, path);
        if (left == Left::foreign || left == Left::damaged || left == Left::refused) {
            if (left != Left::refused) {
                tell(record,
                     left == Left::foreign ? File_notice::foreign_journal
                                           : File_notice::damaged_journal,
                     journal.name);
            }
            return;
        }
        if (left != Left::new_file_removed) {
            break;
        }
        close_handle(record); // the file is gone: made anew
    }
    std::int32_t size = 0;
    file_size(platform, name, size);
    // Read after the rollback, so it is the restored size, and set before start_journal, which
    // counts the saved marks from it.
    journal.original_size = size;
    journal.new_file = created && size == 0;
    const Journal_start start = start_journal(platform, journal);
    if (start != Journal_start::made) {
        if (start == Journal_start::in_the_way) {
            tell(record, File_notice::foreign_journal, journal.name);
        }
        if (journal.new_file) {
            platform.remove(path);
        }
        close_handle(record);
        record.status = File_status::access_failed;
        return;
    }
    record.size = size;
    if (record.mode == Open_mode::rebuild) {
        // Empty from now on; the file on disk is cut at the write-back (page_cache.hpp).
        record.size = 0;
        // Up to stale_end the disk still holds old bytes, which cached_page gives as zeros as long
        // as their page is not journaled. Setting modified makes finish_journaled sync even when
        // no page was changed.
        record.stale_end = size;
        record.cut = true;
        record.modified = true;
    }
}

bool settle_journal(File_record& record, std::string_view path) {
    Platform& platform = *record.platform;
    Rollback_journal& journal = record.journal;
    journal.name.assign(path).append(journal_suffix);
    if (!platform.exists(journal.name)) {
        return true;
    }
    record.path.assign(path);
    bool created = false;
    const Left left = open_locked(record, path, created) == Locked::yes
                          ? roll_back_left(record, path)
                          : Left::refused;
    if (record.handle != 0) {
        close_handle(record);
    }
    // The return value carries the result, so an error from the attempt does not stay in the
    // record.
    record.status = File_status::ok;
    // Left::none passes too: a run that held the lock may have committed and removed its journal
    // after the exists test above.
    return left != Left::refused && left != Left::damaged;
}

void finish_journaled(File_record& record) {
    Platform& platform = *record.platform;
    Rollback_journal& journal = record.journal;
    if (!journaled(journal)) {
        return;
    }
    // The new bytes must be on disk before the journal goes, or a stop in between could lose both
    // the new and the old contents.
    if (!record.write_failed && record.modified && !platform.sync(record.handle)) {
        note_failed_write(record, File_status::failed);
    }
    if (!record.write_failed) {
        // The handle is closed after the removal, so that a failed removal can still be rolled
        // back through it.
        if (platform.remove(journal.name)) { // the commit
            platform.close(journal.handle);
            journal.handle = 0;
            return;
        }
        note_failed_write(record, File_status::failed);
    }
    roll_back_now(record);
}

} // namespace zebu
