// The file record of ZEBU: a support, definition or dump file, read and written through a page
// cache.
//
// A transfer moves the bytes it is given at the position it is given, and returns its status
// (also kept in the record). Every transfer goes through the record's page cache: a bounded number
// of pages of the file, read on first use and written back when a page is evicted and when the file
// is closed, adjacent dirty pages in one write. So a definition file read byte by byte costs one
// system call per page, and a support file written a few bytes at a time costs one per page written
// back. A write-back that fails marks the record (write_failed, and the status failed) in the call
// that caused it; after that nothing more is written back.
//
// A support file opened for update or rebuild is worked on as a file beside it, its name with
// replacement_suffix appended: a copy of the file (update) or an empty file (rebuild). A clean
// close renames it over the file in one step; after a failed write it is removed, and a run
// that stops before the close leaves it behind. Either way the file itself is as it was until
// the rename.
#pragma once

#include "platform/bytes.hpp"
#include "platform/file_names.hpp"
#include "platform/platform.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace zebu {

// Status of a file record after its last operation (the values are the DOS codes).
enum class File_status {
    ok = 0,
    access_failed = 5,   // create, access test or seek failed
    failed = 12,         // bad name, open failed, read or write failed
    short_transfer = 99, // fewer bytes moved than asked, or a transfer of 0 bytes
    close_failed = -1,
};

enum class Open_mode {
    read_write, // the file itself, created when missing (dumps, listings, exported images)
    read_only,
    update,  // a copy of the file (empty when missing) that replaces it at a clean close
    rebuild, // an empty file that replaces the file at a clean close
};

// The name of the file an update or rebuild works on is the file's name with this appended:
// no support file name ends so, and a stale one left by a stopped run is overwritten.
inline constexpr std::string_view replacement_suffix = ".~zebu";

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

// The bytes of a page beyond the end of the file are zeros.
struct Page_cache {
    std::array<Cached_page, cache_page_count> pages{};
    std::array<std::uint8_t, std::size_t{cache_page_count} * page_size> bytes{};
    std::array<std::uint8_t, std::size_t{gather_page_count} * page_size> gather{};
    std::uint32_t clock = 0;
    // The slot a page was last put in, by its page number modulo the table's size; checked
    // against the slot's page before use.
    std::array<std::int8_t, 64> slot_hint{};
};

struct File_record {
    explicit File_record(Platform& platform_in) : platform(&platform_in) {}

    Platform* platform;
    int handle = 0; // 0 when no file is open
    // The stream position: where read_next_byte and bytes_ahead read next, and where the text
    // writer (dump_writer.hpp) puts its next bytes. Record transfers neither use nor move it.
    std::int32_t position = 0;
    File_status status = File_status::ok;
    Open_mode mode = Open_mode::read_write;
    // Set when a write of this file failed or fell short since it was opened, also when the
    // write-back or the replacement at the close failed.
    bool write_failed = false;
    // A write or cut since the file was opened (an update that changed nothing and replaces
    // no missing file leaves the file alone).
    bool modified = false;
    bool cut = false;            // truncate_file was called: the size is set at write-back
    bool replace_always = false; // rebuild, or update of a missing file
    std::int64_t size = 0;       // the file's size, with what the cache holds
    std::string target;          // update and rebuild: the file replaced at the close
    std::string working;         // and the file worked on
    std::unique_ptr<Page_cache> cache;
    // The cached bytes the last read came from, for read_next_byte: window_count bytes of the
    // file from window_start (0 when none).
    const std::uint8_t* window = nullptr;
    std::int64_t window_start = 0;
    int window_count = 0;
};

inline bool is_open(const File_record& record) {
    return record.handle != 0;
}

// Opens the file named by a NUL-terminated name (the NUL is where the name ends) as the
// record's mode says; read_write and update create a missing file, nothing truncates one
// (rebuild leaves it to the close).
void open_file(File_record& record, Bytes name);
// Writes back what the cache holds and, for update and rebuild, replaces the file (or removes
// what was worked on after a failed write). Status ok on success, close_failed when the close
// failed; after a failed write of the file (write_failed, also when the write-back or the
// replacement failed now) failed, or short_transfer for a write-back that fell short. The
// record is closed either way.
void close_file(File_record& record);
// Writes back what the cache holds now; the file stays open (for update and rebuild, that is
// the file worked on). A failure marks the record as a failed write.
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

// The page-number hint of a page: where slot_hint keeps its slot.
inline std::size_t page_hint(std::uint64_t position) {
    return static_cast<std::size_t>(position / page_size) % Page_cache{}.slot_hint.size();
}

// Reads into.size() bytes at position when they lie inside the file in one cached page, as
// read_record would (status ok); false, changing nothing, otherwise.
inline bool read_cached(File_record& record, std::int64_t position, Byte_buffer into) {
    if (!record.cache || position < 0 ||
        position + static_cast<std::int64_t>(into.size()) > record.size || into.empty()) {
        return false;
    }
    const auto at = static_cast<std::uint64_t>(position);
    const std::uint64_t offset = at % page_size;
    if (offset + into.size() > page_size) {
        return false;
    }
    Page_cache& cache = *record.cache;
    const auto slot = static_cast<std::size_t>(cache.slot_hint[page_hint(at)]);
    Cached_page& page = cache.pages[slot];
    if (page.start != static_cast<std::int64_t>(at - offset)) {
        return false;
    }
    page.last_use = ++cache.clock;
    std::memcpy(into.data(), cache.bytes.data() + slot * page_size + offset, into.size());
    record.status = File_status::ok;
    return true;
}

// Reads the file as a stream: the byte at the record's position, which moves on by one. False
// at the end of the file or after a failed read (the status tells which). Bytes come from the
// page the last read used; only a byte outside it takes the cache.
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
