/*
 * Runs the compiler against files held in memory and aborts the process when a run breaks a rule
 * that a target relies on. A target fills the folder, then run() stores the command tail and hands
 * this object to the compiler as its platform, so the compiler's file calls come back into the
 * methods below. Those fold names to capitals, record open handles and touched names, and pass the
 * work to the memory platform. When the compiler returns, run() judges the records and the files
 * left.
 */
#include "zebu_fuzz_folder.hpp"

#include "driver/file_loop.hpp"
#include "files/journal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zebu_fuzz {

namespace {

// The example files, made by CMake (fuzz/CMakeLists.txt): {"NAME", {"bytes", size}}, ...
constexpr Example_file examples[] = {
#include "zebu_example_files.inc"
};

// A write that would make a file larger than this fails as on a full disk (a large tablet key
// grid would otherwise take gigabytes of memory).
constexpr std::int64_t most_file_bytes = std::int64_t{8} << 20;
// The console text is cut back to this many bytes, but only once it has passed twice as many.
constexpr std::size_t console_tail_bytes = 4096;

} // namespace

std::span<const Example_file> example_files() {
    return examples;
}

// The name must match as spelled: it is not folded to capitals as in put() and find(). No return
// follows the loop because fail() does not come back.
std::string_view example_file(std::string_view name) {
    for (const Example_file& file : examples) {
        if (file.name == name) {
            return file.bytes;
        }
    }
    fail("zebu fuzz", "no such example file");
}

void fail(std::string_view target, std::string_view what) {
    // A string_view need not end in a zero byte, so each length is passed along as the precision,
    // which printf takes as an int.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
                 static_cast<int>(what.size()), what.data());
    std::abort();
}

std::string Fuzz_folder::key(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) {
        // toupper is undefined for negative values other than EOF, so a byte above 127 must go
        // through unsigned char where char is signed.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

void Fuzz_folder::put(std::string_view name, std::string_view bytes) {
    memory_.files[key(name)].assign(bytes.begin(), bytes.end());
}

const std::vector<std::uint8_t>* Fuzz_folder::find(std::string_view name) const {
    const auto file = memory_.files.find(key(name));
    return file == memory_.files.end() ? nullptr : &file->second;
}

int Fuzz_folder::track(std::string_view name, int handle) {
    if (handle > 0) {
        // Keeping the name lets write_at() and truncate(), which get only a handle, record which
        // file they touch.
        open_[handle] = key(name);
    }
    return handle;
}

int Fuzz_folder::run(std::string_view tail) {
    // As typed: joining it as one argument would quote a tail of several words into one name.
    tail_.assign(tail.begin(), tail.end());
    console_tail_.clear();
    // File names are stored in capitals, so the suffix must be folded too or it would match none
    // of them.
    const std::string suffix = key(zebu::journal_suffix);
    std::map<std::string, std::vector<std::uint8_t>> journals_before;
    for (const auto& [name, bytes] : memory_.files) {
        if (name.ends_with(suffix)) {
            // The bytes are copied, since the run may rewrite a journal in place and the check
            // afterwards needs the old contents.
            journals_before.emplace(name, bytes);
        }
    }
    const int status = zebu::run_compiler(*this);
    // The record is not cleared when a run starts, so a handle that the target itself opened
    // earlier and did not close counts here as well.
    if (!open_.empty()) {
        fail("zebu fuzz", "a file handle was left open after the run: " + open_.begin()->second);
    }
    for (const auto& [name, bytes] : memory_.files) {
        const auto before = journals_before.find(name);
        // A journal that was there before and is now gone passes; a new one fails even when it is
        // empty.
        if (name.ends_with(suffix) &&
            (before == journals_before.end() || before->second != bytes)) {
            fail("zebu fuzz", "a journal was left after the run: " + name);
        }
    }
    if (status != 0 && status != 1) {
        fail("zebu fuzz", "the run returned a status other than 0 and 1");
    }
    return status;
}

int Fuzz_folder::open(std::string_view name, bool writable) {
    return track(name, memory_.open(key(name), writable));
}

int Fuzz_folder::create(std::string_view name, bool read_only) {
    // Recorded before the attempt, so the name counts as written even if the call fails.
    note_written(name);
    return track(name, memory_.create(key(name), read_only));
}

int Fuzz_folder::open_output(std::string_view name) {
    note_written(name);
    return track(name, memory_.open_output(key(name)));
}

bool Fuzz_folder::close(int handle) {
    // Erasing first makes a second close of the same handle abort, unless that number has been
    // handed out again since.
    if (open_.erase(handle) == 0) {
        fail("zebu fuzz", "a handle that is not open was closed");
    }
    return memory_.close(handle);
}

zebu::Transfer Fuzz_folder::read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) {
    return memory_.read_at(handle, offset, into);
}

zebu::Transfer Fuzz_folder::write_at(int handle, std::int64_t offset,
                                     std::span<const std::uint8_t> from) {
    const auto open = open_.find(handle);
    if (open != open_.end()) {
        note_written(open->second);
    }
    // The end of the write is what counts: 8 bytes at offset 8388600 end at exactly 8388608 and
    // pass, 9 bytes there fail and nothing is stored.
    if (offset + static_cast<std::int64_t>(from.size()) > most_file_bytes) {
        return {zebu::Transfer_result::io_failed, 0};
    }
    return memory_.write_at(handle, offset, from);
}

bool Fuzz_folder::truncate(int handle, std::int64_t size) {
    const auto open = open_.find(handle);
    if (open != open_.end()) {
        note_written(open->second);
    }
    // A size over the limit returns false before the memory platform is asked, so the file keeps
    // its length.
    return size <= most_file_bytes && memory_.truncate(handle, size);
}

bool Fuzz_folder::remove(std::string_view name) {
    note_written(name);
    return memory_.remove(key(name));
}

int Fuzz_folder::create_new(std::string_view name) {
    note_written(name);
    return track(name, memory_.create_new(key(name)));
}

int Fuzz_folder::open_regular(std::string_view name) {
    return track(name, memory_.open_regular(key(name)));
}

bool Fuzz_folder::exists(std::string_view name) {
    return memory_.exists(key(name));
}

bool Fuzz_folder::accessible(std::string_view name, bool writable) {
    return memory_.accessible(key(name), writable);
}

bool Fuzz_folder::same_file(std::string_view a, std::string_view b) {
    return memory_.same_file(key(a), key(b));
}

int Fuzz_folder::find_first(std::string_view pattern, zebu::Directory_search& search,
                            zebu::Found_file& found) {
    // The folder has no sub-folders: a pattern with a folder part names a folder that does not
    // exist.
    if (pattern.find_first_of("\\/:") != std::string_view::npos) {
        search = {};
        return zebu::search_path_not_found;
    }
    return memory_.find_first(pattern, search, found);
}

int Fuzz_folder::find_next(zebu::Directory_search& search, zebu::Found_file& found) {
    return memory_.find_next(search, found);
}

void Fuzz_folder::console_write(std::span<const std::uint8_t> bytes) {
    console_tail_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Cutting only past 8192 bytes spares a move of the text on each small write: at 8193 bytes
    // the first 4097 go and the last 4096 stay.
    if (console_tail_.size() > 2 * console_tail_bytes) {
        console_tail_.erase(0, console_tail_.size() - console_tail_bytes);
    }
}

} // namespace zebu_fuzz
