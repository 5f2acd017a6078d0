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

// Status values of a file record.
constexpr int file_ok = 0;
constexpr int file_access_failed = 5; // create, access test or seek failed
constexpr int file_failed = 12;       // bad name or mode, open failed, read or write failed
constexpr int file_short = 99;        // fewer bytes moved than asked, or a transfer of 0 bytes

// Open modes.
constexpr int mode_read_write = 0;
constexpr int mode_read_only = 1;

struct File_record {
    explicit File_record(Platform& platform_in) : platform(&platform_in) {}

    Platform* platform;
    int handle = 0; // 0 when no file is open
    std::int32_t position = 0;
    int transfer_length = 0;
    int status = file_ok;
    int mode = mode_read_write;
    // Set when a write of this file failed or fell short since it was opened.
    bool write_failed = false;

    // Read buffer: bytes of the file from buffer_start, buffer_count of them valid.
    std::array<std::uint8_t, 4096> buffer{};
    std::int64_t buffer_start = 0;
    int buffer_count = -1; // -1: nothing buffered
};

inline bool is_open(const File_record& record) {
    return record.handle != 0;
}

// Opens the file named by a NUL-terminated name (the NUL is where the name ends); creates it
// when missing; never truncates.
void open_file(File_record& record, Bytes name);
// Status 0 on success, -1 on failure; the record is closed either way.
void close_file(File_record& record);
void read_record(File_record& record, Byte_buffer into);
void write_record(File_record& record, Bytes from);

// Name helpers. A name is a byte text; the platform receives it up to its first NUL.
void delete_file(Platform& platform, Bytes name, int& result);
int file_exists(Platform& platform, Bytes name);
void file_size(Platform& platform, Bytes name, std::int32_t& size);

// Directory search. search_flag != 0 starts a search for the pattern in name, 0 continues the
// last one on the same search block. On success search_flag is 0 and name receives the found
// name, blank-padded to 12 characters (a longer name is given whole; name_length tells how many
// bytes were written); otherwise search_flag is the DOS error code. A found name that does not
// fit the buffer gives the code 206 (and the search can be continued).
constexpr int search_name_too_long = 206;
void find_file(Platform& platform, Directory_search& search, Byte_buffer name, int& name_length,
               std::uint16_t& time, std::uint16_t& date, std::int32_t& size, int& attributes,
               int& search_flag);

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

} // namespace zebu
