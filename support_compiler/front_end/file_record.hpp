// The file record and the file-name helpers of ZEBU.
//
// A transfer moves transfer_length bytes at position and never moves the position; the caller
// adds what it moved. Reads go through a buffer of the record's own, so that a definition file
// read byte by byte (with rewinds for second passes) costs one system call per block; writes go
// straight to the file and update that buffer, so every write is visible to later reads.
#pragma once

#include "front_end/bytes.hpp"
#include "front_end/platform.hpp"

#include <array>
#include <cstdint>

namespace zebu {

// Status of a file record after its last operation (the values are the DOS codes).
enum class File_status {
    ok = 0,
    access_failed = 5,   // create, access test or seek failed
    failed = 12,         // bad name, open failed, read or write failed
    short_transfer = 99, // fewer bytes moved than asked, or a transfer of 0 bytes
    close_failed = -1,
};

enum class Open_mode { read_write, read_only };

struct File_record {
    explicit File_record(Platform& platform_in) : platform(&platform_in) {}

    Platform* platform;
    int handle = 0; // 0 when no file is open
    std::int32_t position = 0;
    int transfer_length = 0;
    File_status status = File_status::ok;
    Open_mode mode = Open_mode::read_write;
    // Set when a write of this file failed or fell short since it was opened.
    bool write_failed = false;

    // Read buffer: bytes of the file from buffer_start, buffer_count of them valid. 64 KiB
    // hold a whole vocabulary file (2048 records of 16 bytes), whose chains are read all over.
    std::array<std::uint8_t, 65536> buffer{};
    std::int64_t buffer_start = 0;
    int buffer_count = -1; // -1: nothing buffered
};

inline bool is_open(const File_record& record) {
    return record.handle != 0;
}

// Opens the file named by a NUL-terminated name (the NUL is where the name ends); creates it
// when missing; never truncates.
void open_file(File_record& record, Bytes name);
// Status ok on success, close_failed on failure; the record is closed either way.
void close_file(File_record& record);
void read_record(File_record& record, Byte_buffer into);

// Reads the file as a stream: the byte at the record's position, which moves on by one. False
// at the end of the file or after a failed read (the status tells which). Bytes come from the
// record's buffer; only a byte outside it takes the call that refills the buffer.
bool read_next_byte_refilling(File_record& record, std::uint8_t& byte);
inline bool read_next_byte(File_record& record, std::uint8_t& byte) {
    const std::int64_t offset = static_cast<std::int64_t>(record.position) - record.buffer_start;
    if (offset >= 0 && offset < record.buffer_count && record.handle != 0) {
        byte = record.buffer[static_cast<std::size_t>(offset)];
        record.position += 1;
        record.status = File_status::ok;
        return true;
    }
    return read_next_byte_refilling(record, byte);
}
void write_record(File_record& record, Bytes from);
// Cuts the file to size bytes, so that a rewrite shorter than the old contents leaves no old
// tail. A failure counts as a failed write (status failed, write_failed set).
void truncate_file(File_record& record, std::int32_t size);

// Name helpers. A name is a byte text; the platform receives it up to its first NUL.
// True when the file was deleted.
bool delete_file(Platform& platform, Bytes name);
bool file_exists(Platform& platform, Bytes name);
void file_size(Platform& platform, Bytes name, std::int32_t& size);

// Directory search: first starts a search for the pattern in name, otherwise the last one on
// the same search block goes on. Returns 0 and puts the found name into name, blank-padded to
// 12 characters (a longer name is given whole; name_length tells how many bytes were written);
// otherwise returns the DOS error code. A found name that does not fit the buffer gives the
// code 206 (and the search can be continued).
constexpr int search_name_too_long = 206;
int find_file(Platform& platform, Directory_search& search, Byte_buffer name, int& name_length,
              bool first);

// The whole command tail (never cut).
void get_command_tail(Platform& platform, std::vector<std::uint8_t>& tail);

// Adds ".extension" when the last path component has no point (with force: replaces what
// follows the point), then terminate_name. Returns false, leaving the name unchanged, when the
// buffer has no room for the result.
bool add_default_extension(Byte_buffer name, int& length, Bytes extension, bool force);
// Removes trailing blanks and control characters and appends a NUL that the length counts.
// Returns false, leaving the name unchanged, when the buffer has no room for the NUL.
bool terminate_name(Byte_buffer name, int& length);
void copy_bytes(Bytes source, Byte_buffer destination, int count);

// The name without its NUL and what follows it.
Bytes name_text(Bytes name);
// Two names of one file as DOS sees them: equal but for letter case.
bool same_file_name(Bytes a, Bytes b);

} // namespace zebu
