/*
 * Saves the original bytes of a file's pages in a journal and puts them back on demand.
 * start_journal creates the journal empty; journal_range appends records, with the header written
 * ahead of the first one or at the first sync. sync_journal has to succeed before the file's own
 * bytes change, since a record that is not on disk cannot undo anything. roll_back goes through
 * walk_records twice, first to check that the records suffice and then to write them. The end
 * offset, the unsynced flag and the saved marks in Rollback_journal tie the writing calls
 * together.
 */
#include "files/journal.hpp"

#include "files/page_cache.hpp"
#include "platform/bytes.hpp"

#include <algorithm>
#include <array>

namespace zebu {

namespace {

constexpr std::string_view journal_magic = "ZEBU-JNL";
constexpr std::uint32_t flag_new_file = 1;

bool fully(const Transfer& done, std::size_t count) {
    return done.result == Transfer_result::done && done.count == static_cast<std::int64_t>(count);
}

} // namespace

Journal_start start_journal(Platform& platform, Rollback_journal& journal) {
    journal.handle = platform.create_new(journal.name);
    // No handle comes back either for a name that is taken or for a folder that refuses; exists
    // tells the two apart.
    if (journal.handle == 0) {
        return platform.exists(journal.name) ? Journal_start::in_the_way : Journal_start::refused;
    }
    journal.end = 0;
    // Set although nothing is written yet, so that the first sync_journal writes the header even
    // for a file without original bytes, where journal_range returns early.
    journal.unsynced = true;
    // Rounded up so that a partial last page has its own mark: an original size of page_size + 1
    // gives 2 pages, a size of 0 gives none.
    const std::int64_t pages = (journal.original_size + page_size - 1) / page_size;
    journal.saved.assign(static_cast<std::size_t>(pages), 0);
    return Journal_start::made;
}

namespace {

// Writes the header when the journal has none yet; false when that failed.
bool write_header(Platform& platform, Rollback_journal& journal) {
    if (journal.end != 0) {
        return true;
    }
    std::array<std::uint8_t, journal_header_size> header{};
    std::copy(journal_magic.begin(), journal_magic.end(), header.begin());
    put_u64(header, 8, journal.file.device);
    put_u64(header, 16, journal.file.file);
    put_u64(header, 24, static_cast<std::uint64_t>(journal.original_size));
    put_u32(header, 32, journal.new_file ? flag_new_file : 0);
    put_u32(header, 36, journal_checksum(Bytes(header).first(36)));
    if (!fully(platform.write_at(journal.handle, 0, header), header.size())) {
        return false;
    }
    journal.end = journal_header_size;
    journal.unsynced = true;
    return true;
}

} // namespace

bool journal_range(Platform& platform, Rollback_journal& journal, int file, std::int64_t start,
                   std::int64_t end) {
    // Bytes past the original size have nothing to restore, so a range wholly past it succeeds
    // without touching the journal.
    end = std::min(end, journal.original_size);
    if (start >= end) {
        return true;
    }
    if (!write_header(platform, journal)) {
        return false;
    }
    journal.buffer.resize(std::size_t{journal_record_header_size} + page_size);
    const Byte_buffer record(journal.buffer);
    // The start is rounded down to its page, a negative one taken as 0: page_size + 10 begins at
    // page_size. As end is at most the original size, the index into saved stays in range.
    for (std::int64_t page = std::max<std::int64_t>(start, 0) / page_size * page_size; page < end;
         page += page_size) {
        std::uint8_t& saved = journal.saved[static_cast<std::size_t>(page / page_size)];
        if (saved != 0) {
            continue;
        }
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(page_size, journal.original_size - page));
        const Transfer got =
            platform.read_at(file, page, record.subspan(journal_record_header_size, count));
        if (got.result != Transfer_result::done) {
            return false;
        }
        const auto bytes = static_cast<std::size_t>(got.count);
        put_u64(record, 0, static_cast<std::uint64_t>(page));
        put_u32(record, 8, static_cast<std::uint32_t>(bytes));
        // The checksum runs over bytes 0 to 11 and continues over the page's bytes, leaving out
        // its own field at 12; walk_records computes it in the same order.
        put_u32(record, 12,
                journal_checksum(Bytes(record).subspan(journal_record_header_size, bytes),
                                 journal_checksum(Bytes(record).first(12))));
        const std::size_t length = journal_record_header_size + bytes;
        if (!fully(platform.write_at(journal.handle, journal.end, record.first(length)), length)) {
            return false;
        }
        // The end and the mark move only after the whole record is written, so a failed write
        // leaves the page unsaved.
        journal.end += static_cast<std::int64_t>(length);
        journal.unsynced = true;
        saved = 1;
    }
    return true;
}

bool sync_journal(Platform& platform, Rollback_journal& journal) {
    if (!journal.unsynced) {
        return true;
    }
    if (!write_header(platform, journal) || !platform.sync(journal.handle)) {
        return false;
    }
    journal.unsynced = false;
    return true;
}

namespace {

// Hands the records of the journal to apply(offset, bytes) in order, up to the first one that is
// cut short, fails its checksum or lies outside the original size: that one and all after it
// were never made whole, so their pages were never written to the file. False on a failed
// transfer, of the journal or in apply.
template <typename Apply>
bool walk_records(Platform& platform, int journal_handle, std::int64_t original_size,
                  Byte_buffer record, Apply apply) {
    for (std::int64_t at = journal_header_size;;) {
        const Transfer read_head =
            platform.read_at(journal_handle, at, record.first(journal_record_header_size));
        if (read_head.result != Transfer_result::done) {
            return false;
        }
        if (read_head.count < journal_record_header_size) {
            return true; // the end, or a record cut short
        }
        const auto offset = static_cast<std::int64_t>(get_u64(record, 0));
        const std::uint32_t count = get_u32(record, 8);
        // Checked before the bytes are read: the limit on count keeps the subspan inside the
        // buffer, which has room for one page after the record header.
        if (count > static_cast<std::uint32_t>(page_size) || offset < 0 ||
            offset + count > original_size) {
            return true;
        }
        const Byte_buffer bytes = record.subspan(journal_record_header_size, count);
        const Transfer read_bytes =
            platform.read_at(journal_handle, at + journal_record_header_size, bytes);
        if (read_bytes.result != Transfer_result::done) {
            return false;
        }
        if (read_bytes.count < count ||
            get_u32(record, 12) !=
                journal_checksum(bytes, journal_checksum(Bytes(record).first(12)))) {
            return true;
        }
        if (!apply(offset, Bytes(bytes))) {
            return false;
        }
        // A first record of 100 bytes at 40 puts the next one at 40 + 16 + 100 = 156.
        at += journal_record_header_size + count;
    }
}

struct Byte_range {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The highest offset below size that none of the ranges holds; -1 when they hold all.
std::int64_t highest_gap(std::vector<Byte_range>& ranges, std::int64_t size) {
    std::sort(ranges.begin(), ranges.end(),
              [](const Byte_range& a, const Byte_range& b) { return a.end > b.end; });
    std::int64_t gap_end = size; // every offset from here to size is held
    // Going down from the highest end, ranges lower gap_end as long as they reach it. With size
    // 100 and the ranges 50 to 100 and 0 to 40, gap_end falls to 50, the second range ends below
    // that, and the result is 49.
    for (const Byte_range& range : ranges) {
        if (range.end < gap_end) {
            break;
        }
        gap_end = std::min(gap_end, range.start);
    }
    return gap_end - 1;
}

} // namespace

Rollback_result roll_back(Platform& platform, int journal_handle, int file,
                          const File_identity& identity, bool& was_new,
                          std::vector<std::uint8_t>& buffer) {
    was_new = false;
    std::array<std::uint8_t, journal_header_size> header{};
    const Transfer got = platform.read_at(journal_handle, 0, header);
    if (got.result != Transfer_result::done) {
        return Rollback_result::failed;
    }
    if (got.count == 0) {
        return Rollback_result::empty;
    }
    const Bytes head(header);
    // The size is compared while still unsigned, so a huge value is refused before the cast could
    // make it negative.
    if (got.count < journal_header_size ||
        !std::equal(journal_magic.begin(), journal_magic.end(), head.begin()) ||
        get_u32(head, 36) != journal_checksum(head.first(36)) ||
        File_identity{get_u64(head, 8), get_u64(head, 16)} != identity ||
        get_u64(head, 24) > static_cast<std::uint64_t>(INT32_MAX)) {
        return Rollback_result::foreign;
    }
    const auto original_size = static_cast<std::int64_t>(get_u64(head, 24));
    const bool new_file = (get_u32(head, 32) & flag_new_file) != 0;
    if (new_file && original_size != 0) {
        return Rollback_result::damaged; // a new file has no original bytes
    }
    buffer.resize(std::size_t{journal_record_header_size} + page_size);
    const Byte_buffer record(buffer);
    // Before a byte is written: the records must give back every original byte past the file's
    // end (a cut journals them first); otherwise the file would grow by bytes it never had.
    std::vector<Byte_range> ranges;
    if (!walk_records(
            platform, journal_handle, original_size, record,
            [&ranges](std::int64_t offset, Bytes bytes) {
                ranges.push_back({offset, offset + static_cast<std::int64_t>(bytes.size())});
                return true;
            })) {
        return Rollback_result::failed;
    }
    if (const std::int64_t gap = highest_gap(ranges, original_size); gap >= 0) {
        std::array<std::uint8_t, 1> probe{};
        // One byte is enough: a file that reaches the highest offset no record holds also has the
        // lower ones, and records hold those above. With the gap at 49, a file of 50 bytes passes
        // and one of 30 is damaged.
        const Transfer there = platform.read_at(file, gap, probe);
        if (there.result != Transfer_result::done) {
            return Rollback_result::failed;
        }
        if (there.count == 0) {
            return Rollback_result::damaged;
        }
    }
    // The size and the sync follow only when all records were written. The journal itself is not
    // changed here, so after a failure the same records can be applied again.
    if (!walk_records(platform, journal_handle, original_size, record,
                      [&platform, file](std::int64_t offset, Bytes bytes) {
                          return fully(platform.write_at(file, offset, bytes), bytes.size());
                      }) ||
        !platform.truncate(file, original_size) || !platform.sync(file)) {
        return Rollback_result::failed;
    }
    was_new = new_file;
    return Rollback_result::done;
}

} // namespace zebu
