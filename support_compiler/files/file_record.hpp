// The file record of ZEBU: a support, definition or dump file, read and written through its
// page cache (page_cache.hpp).
//
// A transfer moves the bytes it is given at the position it is given, and returns its status
// (also kept in the record). A write goes to the cache and reaches the file at a write-back;
// one that fails marks the record (write_failed, and the status failed) in the call that
// caused it.
//
// A support file opened for update or rebuild is changed in place under an exclusive lock, with
// a rollback journal beside it that undoes the changes after a failed write
// (journaled_file.hpp).
#pragma once

#include "files/file_status.hpp"
#include "files/page_cache.hpp"
#include "platform/bytes.hpp"
#include "platform/file_names.hpp"
#include "platform/platform.hpp"

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace zebu {

enum class Open_mode {
    read_write, // the file itself, created when missing
    read_only,
    output,  // a dump, listing or exported image, written from its start (Platform::open_output)
    update,  // the file itself (created when missing), locked and journaled
    rebuild, // the same, cut to empty at the open
};

// Why an open failed on a file that is there but not to be read.
enum class Open_refusal {
    none,
    not_regular, // a FIFO, a device or a socket
    unfinished,  // a support file whose journal could not be rolled back
};

// What the open of a support file tells on the way (journaled_file.hpp); the section prints it.
enum class File_notice {
    waiting,         // another run holds the file's lock: this one waits for it
    rolled_back,     // the changes of a run that stopped were undone from its journal
    foreign_journal, // something that is not the file's journal has the journal's name
    damaged_journal, // the file's journal cannot give the file back: left alone, and the file
};
class File_notices {
  public:
    // name: the support file's (waiting, rolled_back) or the journal's (foreign_journal,
    // damaged_journal).
    virtual void notice(File_notice what, std::string_view name) = 0;

  protected:
    ~File_notices() = default;
};

// The handle, status, write_failed flag, size and cache are the Cached_file's.
struct File_record : Cached_file {
    explicit File_record(Platform& platform_in) : Cached_file(platform_in) {}

    // The stream position: where read_next_byte and bytes_ahead read next, and where the text
    // writer (dump_writer.hpp) puts its next bytes. Record transfers neither use nor move it.
    std::int32_t position = 0;
    Open_mode mode = Open_mode::read_write;
    // A write or cut since the file was opened (the close of an update that changed nothing
    // need not sync the file).
    bool modified = false;
    // After a failed open: why the file was refused, when it was.
    Open_refusal refusal = Open_refusal::none;
    // Update and rebuild: the name the file was opened by, and where the open's notices go
    // (none when null).
    std::string path;
    File_notices* notices = nullptr;
};

inline bool is_open(const File_record& record) {
    return record.handle != 0;
}

// Opens the named file as the record's mode says (an empty name opens nothing: status failed);
// read_write, update and rebuild create a missing file, only rebuild truncates one (journaled
// first).
void open_file(File_record& record, const File_name& name);
// Opens a support file for reading only (mode read_only). A journal that a run that stopped
// left beside it is rolled back first, as an open for update does (File_notice::rolled_back);
// when it cannot be (the file or its folder may not be written), the open fails (status
// access_failed, refusal unfinished), so that no mix of old and new bytes is read.
void open_support_for_reading(File_record& record, const File_name& name);
// Writes back what the cache holds and, for update and rebuild, commits the changes (or rolls
// them back after a failed write). Status ok on success, close_failed when the close
// failed; after a failed write of the file (write_failed, also when the write-back or the
// commit failed now) failed, or short_transfer for a write-back that fell short. The
// record is closed either way.
void close_file(File_record& record);
// Writes back what the cache holds now; the file stays open. A failure marks the record as a
// failed write.
void write_back_file(File_record& record);
// Reads into.size() bytes at position. ok; short_transfer when the file ends before them (the
// bytes past its end are left as they were) or none were asked; access_failed for a negative
// position; failed when no file is open or the read failed.
File_status read_record(File_record& record, std::int64_t position, Byte_buffer into);

// Whether a transfer of count bytes at position stays inside what a support file addresses
// (positions of 32 bits, 1 to 32767 bytes a transfer); otherwise false with the status
// access_failed, and for a write the record marked as a failed write.
inline bool transfer_in_range(File_record& record, std::int64_t position, std::size_t count,
                              bool write) {
    if (position < 0 || position > INT32_MAX || count == 0 || count > INT16_MAX) {
        record.status = File_status::access_failed;
        record.write_failed = record.write_failed || write;
        return false;
    }
    return true;
}

// Reads the file as a stream: the byte at the record's position, which moves on by one. False
// at the end of the file or after a failed read (the status tells which). Bytes come from the
// cached page the last read used (the window); only a byte outside it takes the cache.
bool read_next_byte_refilling(File_record& record, std::uint8_t& byte);
inline bool read_next_byte(File_record& record, std::uint8_t& byte) {
    const std::int64_t offset = static_cast<std::int64_t>(record.position) - record.window_start;
    if (offset >= 0 && offset < record.window_count) {
        byte = record.window[offset];
        record.position += 1;
        record.status = File_status::ok;
        return true;
    }
    return read_next_byte_refilling(record, byte);
}
// The bytes from the record's position to the end of the cached page the last read came from
// (none when the position lies outside it), for a reader that takes them in runs and then
// moves the position on past what it took.
inline Bytes bytes_ahead(const File_record& record) {
    const std::int64_t offset = static_cast<std::int64_t>(record.position) - record.window_start;
    if (offset < 0 || offset >= record.window_count) {
        return {};
    }
    return {record.window + offset, static_cast<std::size_t>(record.window_count - offset)};
}
// Writes from's bytes at position (the file grows as needed). ok; short_transfer when none were
// given; access_failed for a negative position; failed when no file is open, it is read only
// or a read of a page failed. Any failure but short_transfer marks the record write_failed.
File_status write_record(File_record& record, std::int64_t position, Bytes from);
// Cuts the file to size bytes (or extends it with zeros), so that a rewrite shorter than the
// old contents leaves no old tail; the file on disk is cut at the write-back. A failure counts
// as a failed write (status failed, write_failed set).
void truncate_file(File_record& record, std::int32_t size);

} // namespace zebu
