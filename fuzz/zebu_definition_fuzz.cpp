// Fuzz target: ZEBU on one whole definition file.
//
// The input is written as FUZZ.DEF into a private scratch folder (the process changes into it
// once) and compiled by the real file loop and dispatcher, so every section compiler in the
// section table is reached. When the input holds a zero byte, what follows the first one is
// written as FUZZ.PRT instead (a part file for TFONT's PART line). Writes that would reach
// past 8 MiB fail, as on a full disk, so that no input fills the disk (a large tablet grid). File
// access goes through the platform of the build, confined to the scratch folder: a name that is
// absolute, names a drive or climbs out with ".." is refused as if the file could not be opened.
// The console is dropped. After each input every file the run left is removed, and a handle still
// open at the end of the run is a fault.
#include "driver/file_loop.hpp"
#include "platform/command_tail.hpp"
#include "platform/system_platform.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr const char* definition_name = "FUZZ.DEF";
const std::pair<const char*, std::string_view> menu_images[] = {
    {"A.ICN", {"\x10\x00\x20\x00\x03\x00\x04\x00picture bytes", 21}},
    {"E.ICN", {"\x01\x00\x02\x00\x03\x00\x04\x00", 8}},
    {"S.ICN", {"short", 5}},
};
constexpr const char* part_file_name = "FUZZ.PRT";
constexpr std::int64_t most_file_bytes = std::int64_t{8} << 20;

// True when a DOS-spelled name stays inside the current folder. A colon names a drive (or, on
// Windows, a stream of a file): refused too.
bool inside_scratch(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != name.npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

class Scratch_platform final : public zebu::Platform {
  public:
    int open(std::string_view name, bool writable) override {
        return track(inside_scratch(name) ? system_.open(name, writable) : 0);
    }
    int create(std::string_view name, bool read_only) override {
        return track(inside_scratch(name) ? system_.create(name, read_only) : 0);
    }
    int open_output(std::string_view name) override {
        return track(inside_scratch(name) ? system_.open_output(name) : 0);
    }
    bool close(int handle) override {
        open_handles_.erase(handle);
        return system_.close(handle);
    }
    zebu::Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override {
        return system_.read_at(handle, offset, into);
    }
    zebu::Transfer write_at(int handle, std::int64_t offset,
                            std::span<const std::uint8_t> from) override {
        if (offset + static_cast<std::int64_t>(from.size()) > most_file_bytes) {
            return {zebu::Transfer_result::io_failed, 0};
        }
        return system_.write_at(handle, offset, from);
    }
    bool truncate(int handle, std::int64_t size) override { return system_.truncate(handle, size); }
    bool remove(std::string_view name) override {
        return inside_scratch(name) && system_.remove(name);
    }
    int create_new(std::string_view name) override {
        return track(inside_scratch(name) ? system_.create_new(name) : 0);
    }
    int open_regular(std::string_view name) override {
        return track(inside_scratch(name) ? system_.open_regular(name) : 0);
    }
    zebu::Lock_result lock(int handle, bool wait) override { return system_.lock(handle, wait); }
    bool unlock(int handle) override { return system_.unlock(handle); }
    bool sync(int) override { return true; } // nothing of a fuzz run need reach the disk
    bool identity(int handle, zebu::File_identity& id) override {
        return system_.identity(handle, id);
    }
    bool name_identity(std::string_view name, zebu::File_identity& id) override {
        return inside_scratch(name) && system_.name_identity(name, id);
    }
    bool exists(std::string_view name) override {
        return inside_scratch(name) && system_.exists(name);
    }
    bool special_file(std::string_view name) override {
        return inside_scratch(name) && system_.special_file(name);
    }
    bool accessible(std::string_view name, bool writable) override {
        return inside_scratch(name) && system_.accessible(name, writable);
    }
    bool same_file(std::string_view a, std::string_view b) override {
        return inside_scratch(a) && inside_scratch(b) && system_.same_file(a, b);
    }
    int find_first(std::string_view pattern, zebu::Directory_search& search,
                   zebu::Found_file& found) override {
        if (!inside_scratch(pattern)) {
            return zebu::search_path_not_found;
        }
        return system_.find_first(pattern, search, found);
    }
    int find_next(zebu::Directory_search& search, zebu::Found_file& found) override {
        return system_.find_next(search, found);
    }
    void console_write(std::span<const std::uint8_t>) override {}
    void console_flush() override {}
    void error_write(std::span<const std::uint8_t>) override {}
    std::vector<std::uint8_t> command_tail() override {
        return zebu::join_command_tail({definition_name});
    }

    // Closes what the run left open; returns how many handles that were.
    std::size_t close_leftovers() {
        const std::size_t count = open_handles_.size();
        for (const int handle : open_handles_) {
            system_.close(handle);
        }
        open_handles_.clear();
        return count;
    }

  private:
    int track(int handle) {
        if (handle > 0) {
            open_handles_.insert(handle);
        }
        return handle;
    }

    zebu::System_platform system_;
    std::set<int> open_handles_;
};

struct Scratch_folder {
    Scratch_folder() {
        // A name that no other folder has: create_directory is true only for the one that made it.
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / ("zebu-fuzz-" + std::to_string(random() >> 16));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path = candidate;
            }
        }
        std::error_code error;
        if (!path.empty()) {
            std::filesystem::current_path(path, error);
        }
        if (path.empty() || error) {
            std::fprintf(stderr, "zebu fuzz: cannot make or enter a scratch folder\n");
            std::abort();
        }
    }
    ~Scratch_folder() {
        std::error_code ignored;
        // Out of the folder first: Windows does not remove the current folder of a process.
        std::filesystem::current_path(path.parent_path(), ignored);
        std::filesystem::remove_all(path, ignored);
    }
    void clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    std::filesystem::path path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch_folder scratch;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    {
        std::ofstream out(definition_name, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(split));
    }
    if (split < input.size()) {
        std::ofstream out(part_file_name, std::ios::binary | std::ios::trunc);
        out.write(input.data() + split + 1, static_cast<std::streamsize>(input.size() - split - 1));
    }
    // Menu image files for SCREEN's MENU ICN: a small picture, an empty one, one too short.
    for (const auto& [name, bytes] : menu_images) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::size_t leftovers = 0;
    {
        Scratch_platform platform;
        zebu::run_compiler(platform);
        leftovers = platform.close_leftovers();
    }
    scratch.clear();
    if (leftovers != 0) {
        std::fprintf(stderr, "zebu fuzz: %zu file handle(s) left open after the run\n", leftovers);
        std::abort();
    }
    return 0;
}
