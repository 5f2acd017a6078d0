// The rollback journal of a support file that a section writes: the file is changed in place,
// and before a page of it that existed at the open is first changed (written back, or cut),
// its original bytes go to the journal beside the file, NAME.~zebu-journal, and are synced
// there before the file's bytes change. A clean close syncs the file and removes the journal
// (the commit); a failed write, or the next open after a run that stopped, writes the
// original bytes back and restores the original size (or removes a file that was new).
//
// The journal's format, all fields little-endian:
//   header (40 bytes): "ZEBU-JNL", the file's device (8 bytes) and file number (8), its size
//     at the open (8), flags (4; bit 0: the file was new), checksum of the 36 bytes before (4)
//   records, one per page: offset in the file (8), byte count (4), checksum of the offset,
//     count and bytes (4), the file's bytes there at the open.
// A record whose checksum fails (a run that stopped while writing it) and all after it are
// left out: their pages were never written to the file.
#pragma once

#include "platform/bytes.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

// No support file name ends so.
inline constexpr std::string_view journal_suffix = ".~zebu-journal";

constexpr int journal_header_size = 40;
constexpr int journal_record_header_size = 16;

// The checksum of the header and of the records: FNV-1a over the bytes, continued from value.
inline std::uint32_t journal_checksum(Bytes bytes, std::uint32_t value = 2166136261U) {
    for (const std::uint8_t byte : bytes) {
        value = (value ^ byte) * 16777619U;
    }
    return value;
}

struct Rollback_journal {
    std::string name; // the support file's name with journal_suffix
    int handle = 0;   // open while the support file is; 0 when the file has no journal
    File_identity file;
    std::int64_t original_size = 0;
    bool new_file = false;
    std::int64_t end = 0;  // where the next record goes; 0 before the header is written
    bool unsynced = false; // records written since the last sync
    // Per page of the original file: 1 when its bytes are in the journal.
    std::vector<std::uint8_t> saved;
    std::vector<std::uint8_t> buffer; // a record on its way
};

inline bool journaled(const Rollback_journal& journal) {
    return journal.handle != 0;
}

// Whether the page of the original file from start is in the journal.
inline bool page_saved(const Rollback_journal& journal, std::int64_t start, int page_bytes) {
    const auto page = static_cast<std::size_t>(start / page_bytes);
    return page < journal.saved.size() && journal.saved[page] != 0;
}

enum class Journal_start {
    made,
    refused,    // not created (a folder that may not be written)
    in_the_way, // not created: something has the name
};
// Creates the journal (never through a link, never over anything), empty: its header (for the
// file, identity, size and flag the journal holds) is written with its first record or sync,
// before the file is first written.
Journal_start start_journal(Platform& platform, Rollback_journal& journal);
// Journals the pages of the original file that meet the bytes from start to end and are not
// journaled yet, read from the file (one record a page). False on a failed transfer.
bool journal_range(Platform& platform, Rollback_journal& journal, int file, std::int64_t start,
                   std::int64_t end);
// Syncs the journal when anything was written to it since the last sync (the header written
// first when it is not yet); false on failure.
bool sync_journal(Platform& platform, Rollback_journal& journal);

enum class Rollback_result {
    done,
    empty,   // the journal holds nothing: no byte of the file was changed
    foreign, // not this file's journal: left as it is
    damaged, // this file's, but its records do not give back the original file: left as it is
    failed,  // a transfer failed
};
// Writes the original bytes that the journal open as journal_handle holds back into the file
// of the identity, cuts it to its original size and syncs it. Nothing is written when the
// journal is foreign or damaged (an original size past the file's end whose bytes no record
// holds, a new file with an original size). was_new tells whether the file
// was new (the caller removes it). The journal is left for the caller to remove.
Rollback_result roll_back(Platform& platform, int journal_handle, int file,
                          const File_identity& identity, bool& was_new,
                          std::vector<std::uint8_t>& buffer);

} // namespace zebu
