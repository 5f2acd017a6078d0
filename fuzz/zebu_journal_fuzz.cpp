// Fuzz target: the rollback journal that a stopped run left beside a support file.
//
// The input is a mode byte and the bytes of a journal (journal.hpp). The mode picks the support
// file, one of the files ZEBU compiles from the example definition files (bits 0-1: PROMPTS.MSG,
// COMMANDS.VNP, LAYOUT.MNU, MENU.TAB; compiled once, in a folder of their own), and what of the
// journal is set right before it is planted, so that damage goes past the checks that come
// first: bit 2 writes the support file's identity into the header, bit 3 the header's checksum,
// bit 4 every record's checksum (records found as the rollback walks them). The journal is put
// beside the support file as NAME.~ZEBU-JOURNAL and ZEBU runs twice in the folder:
//
//   1. DUMP.DEF: FILE NAME and DUMP D.DMP;
//   2. CHANGE.DEF (with /E): FILE NAME and lines that change the file.
//
// Checked, besides the sanitizers (and what Fuzz_folder::run checks: status 0 or 1, no handle
// left open, no journal left that was not there before the run, unchanged): after the first run
// the support file and the journal are what a rollback of that journal must leave, worked out
// here from the journal's layout on its own:
//   - an empty journal (the run stopped before its header): removed, the file unchanged;
//   - a header that is damaged or names another file: the journal left as it is, and the file;
//     the change run says why ("not this file's journal");
//   - a journal whose records do not restore the whole original file (an original size past
//     the file's end with no record of those bytes, a new file of some size): damage, left as it
//     is with the file, and the change run says so;
//   - otherwise the records up to the first one that is damaged, cut short or out of the
//     original size are written back, the file gets the original size (a file that was new is
//     removed, and may be made anew, empty, by the open), the journal is removed and the console
//     says that the file was rolled back.
// No byte is ever written past the original size, so the file never grows past it. The change
// run leaves a refused journal and the file as they were.
#include "zebu_fuzz_folder.hpp"

#include "files/journal.hpp"
#include "files/page_cache.hpp"
#include "platform/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view target = "zebu_journal";

struct Support_file {
    std::string_view definition; // the example definition file that makes it
    std::string_view file;
    std::string_view change; // lines after FILE NAME that change the file
};
constexpr std::array<Support_file, 4> support_files{{
    {"PROMPTS.DEF", "PROMPTS.MSG", "MSG 5 A NEW TEXT\r\nMSG 40 'another'"},
    {"COMMANDS.DEF", "COMMANDS.VNP", "CMD 999 NEWWORD\r\nCMD 100 LINE"},
    {"SCREEN.DEF", "LAYOUT.MNU", "MENU CMD 1 0 0 10 10 \"X#13#\"\r\nMENU ACTIVE 2"},
    {"TABLET.DEF", "MENU.TAB", "TABLET CMD 1 1 'X#13#'\r\nTABLET CMD 3 3 'Y'"},
}};
constexpr std::uint8_t set_identity = 4;
constexpr std::uint8_t set_header_checksum = 8;
constexpr std::uint8_t set_record_checksums = 16;

std::string journal_name_of(std::string_view file) {
    return std::string(file) + ".~ZEBU-JOURNAL";
}

// The bytes of the support file, compiled from its example definition file once.
const std::vector<std::uint8_t>& compiled(const Support_file& support) {
    static std::array<std::optional<std::vector<std::uint8_t>>, support_files.size()> made;
    auto& bytes = made[static_cast<std::size_t>(&support - support_files.data())];
    if (!bytes) {
        zebu_fuzz::Fuzz_folder folder;
        for (const zebu_fuzz::Example_file& file : zebu_fuzz::example_files()) {
            folder.put(file.name, file.bytes);
        }
        const std::string definition(support.definition);
        if (folder.run(definition.substr(0, definition.size() - 4)) != 0 ||
            folder.find(support.file) == nullptr) {
            zebu_fuzz::fail(target, "an example definition file did not compile");
        }
        bytes = *folder.find(support.file);
    }
    return *bytes;
}

// What a rollback of the journal must leave.
enum class Outcome { removed, refused, rolled_back, new_file_removed };
struct Expected {
    Outcome outcome = Outcome::refused;
    std::vector<std::uint8_t> file;
};

// Sets right what the mode asks for (see the top of the file).
void repair(std::vector<std::uint8_t>& journal, std::uint8_t mode,
            const zebu::File_identity& identity) {
    if (journal.size() < zebu::journal_header_size) {
        return;
    }
    const zebu::Byte_buffer head(journal.data(), zebu::journal_header_size);
    if ((mode & set_identity) != 0) {
        zebu::put_u64(head, 8, identity.device);
        zebu::put_u64(head, 16, identity.file);
    }
    if ((mode & set_header_checksum) != 0) {
        zebu::put_u32(head, 36, zebu::journal_checksum(zebu::Bytes(head).first(36)));
    }
    if ((mode & set_record_checksums) == 0) {
        return;
    }
    for (std::size_t at = zebu::journal_header_size;
         journal.size() - at >= zebu::journal_record_header_size;) {
        const zebu::Byte_buffer record = zebu::Byte_buffer(journal).subspan(at);
        const std::size_t count = std::min<std::size_t>(
            zebu::get_u32(record, 8), journal.size() - at - zebu::journal_record_header_size);
        zebu::put_u32(record, 12,
                      zebu::journal_checksum(
                          zebu::Bytes(record).subspan(zebu::journal_record_header_size, count),
                          zebu::journal_checksum(zebu::Bytes(record).first(12))));
        at += zebu::journal_record_header_size + count;
    }
}

Expected expect(const std::vector<std::uint8_t>& journal, const std::vector<std::uint8_t>& file,
                const zebu::File_identity& identity) {
    Expected expected{Outcome::refused, file};
    if (journal.empty()) {
        expected.outcome = Outcome::removed;
        return expected;
    }
    const zebu::Bytes bytes(journal);
    if (journal.size() < zebu::journal_header_size ||
        std::string_view(reinterpret_cast<const char*>(journal.data()), 8) != "ZEBU-JNL" ||
        zebu::get_u32(bytes, 36) != zebu::journal_checksum(bytes.first(36)) ||
        zebu::get_u64(bytes, 8) != identity.device || zebu::get_u64(bytes, 16) != identity.file ||
        zebu::get_u64(bytes, 24) > 0x7fffffffU) {
        return expected;
    }
    const auto original_size = static_cast<std::int64_t>(zebu::get_u64(bytes, 24));
    const bool new_file = (zebu::get_u32(bytes, 32) & 1) != 0;
    const auto size = static_cast<std::int64_t>(file.size());
    // The records hold fewer bytes than the journal: more original bytes past the file's end
    // than that cannot all be given back.
    if ((new_file && original_size != 0) ||
        original_size - size > static_cast<std::int64_t>(journal.size())) {
        return expected;
    }
    std::vector<std::pair<std::int64_t, zebu::Bytes>> records;
    std::vector<bool> restored(static_cast<std::size_t>(std::max(original_size - size, {})));
    for (std::size_t at = zebu::journal_header_size;
         journal.size() - at >= zebu::journal_record_header_size;) {
        const zebu::Bytes record = bytes.subspan(at);
        const auto offset = static_cast<std::int64_t>(zebu::get_u64(record, 0));
        const std::uint32_t count = zebu::get_u32(record, 8);
        if (count > static_cast<std::uint32_t>(zebu::page_size) || offset < 0 ||
            offset + count > original_size ||
            journal.size() - at - zebu::journal_record_header_size < count) {
            break;
        }
        const zebu::Bytes saved = record.subspan(zebu::journal_record_header_size, count);
        if (zebu::get_u32(record, 12) !=
            zebu::journal_checksum(saved, zebu::journal_checksum(record.first(12)))) {
            break;
        }
        records.emplace_back(offset, saved);
        for (std::int64_t n = std::max(offset, size); n < offset + count; ++n) {
            restored[static_cast<std::size_t>(n - size)] = true;
        }
        at += zebu::journal_record_header_size + count;
    }
    if (std::find(restored.begin(), restored.end(), false) != restored.end()) {
        return expected; // damage: refused
    }
    std::vector<std::uint8_t> result = file;
    result.resize(static_cast<std::size_t>(std::max(original_size, size)));
    for (const auto& [offset, saved] : records) {
        std::copy(saved.begin(), saved.end(), result.begin() + offset);
    }
    result.resize(static_cast<std::size_t>(original_size));
    expected.outcome = new_file ? Outcome::new_file_removed : Outcome::rolled_back;
    expected.file = std::move(result);
    return expected;
}

std::string section_text(std::string_view file, std::string_view lines) {
    const std::string_view kind = file.substr(file.find('.') + 1) == "MSG"   ? "MSG"
                                  : file.substr(file.find('.') + 1) == "VNP" ? "VNP"
                                  : file.substr(file.find('.') + 1) == "MNU" ? "SCREEN"
                                                                             : "TABLET";
    std::string text = "BEGIN ";
    text.append(kind).append("\r\nFILE ").append(file).append("\r\n").append(lines);
    text.append("\r\nEND ").append(kind).append("\r\nEND\r\n");
    return text;
}

bool said(const zebu_fuzz::Fuzz_folder& folder, std::string_view text) {
    return folder.console_tail().find(text) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const Support_file& support = support_files[mode & 3];
    const std::vector<std::uint8_t>& original = compiled(support);
    const std::string journal_name = journal_name_of(support.file);

    zebu_fuzz::Fuzz_folder folder;
    folder.put("LINE.ICN", zebu_fuzz::example_file("LINE.ICN"));
    folder.files()[std::string(support.file)] = original;
    zebu::File_identity identity;
    if (!folder.name_identity(support.file, identity)) {
        zebu_fuzz::fail(target, "the support file has no identity");
    }
    std::vector<std::uint8_t> journal(data + 1, data + size);
    repair(journal, mode, identity);
    folder.files()[journal_name] = journal;
    folder.put("DUMP.DEF", section_text(support.file, "DUMP D.DMP"));
    folder.put("CHANGE.DEF", section_text(support.file, support.change));
    const Expected expected = expect(journal, original, identity);

    folder.run("DUMP");
    const std::vector<std::uint8_t>* file = folder.find(support.file);
    const std::vector<std::uint8_t>* left = folder.find(journal_name);
    if (expected.outcome == Outcome::refused) {
        if (left == nullptr || *left != journal) {
            zebu_fuzz::fail(target, "a journal that cannot be played back was not left alone");
        }
    } else if (left != nullptr) {
        zebu_fuzz::fail(target, "a journal that was played back was left");
    }
    if (expected.outcome == Outcome::new_file_removed) {
        // Gone, or empty: made anew by the open after the rollback, as a missing file is.
        if (file != nullptr && !file->empty()) {
            zebu_fuzz::fail(target, "the rollback of a new file did not remove it");
        }
    } else if (file == nullptr || *file != expected.file) {
        std::fprintf(stderr, "%s\n", folder.console_tail().c_str());
        zebu_fuzz::fail(target, expected.outcome == Outcome::rolled_back
                                    ? "the file is not what its journal restores"
                                    : "a file whose journal was not played back changed");
    }
    if (expected.outcome == Outcome::rolled_back &&
        !said(folder, "rolled back what a stopped run left unfinished in ")) {
        zebu_fuzz::fail(target, "a rollback was not reported");
    }

    folder.run("/E CHANGE");
    if (expected.outcome == Outcome::refused) {
        if (folder.find(journal_name) == nullptr || *folder.find(journal_name) != journal ||
            folder.find(support.file) == nullptr || *folder.find(support.file) != original) {
            zebu_fuzz::fail(target, "a change went past a journal that cannot be played back");
        }
        if (!said(folder, "journal")) {
            zebu_fuzz::fail(target, "a change refused for a journal did not say why");
        }
    }
    return 0;
}
