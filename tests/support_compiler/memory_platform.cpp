/*
 * Keeps each file as a byte vector under its name, so that file code can run without a disk, and
 * records calls or makes chosen ones fail. Opening maps a new handle to a name, and later reads,
 * writes and syncs look that name up again at each call, so a handle sees whatever bytes a test
 * has put under the name meanwhile. Tests set the countdown members beforehand and inspect the
 * recorded calls and the files afterwards.
 */
#include "memory_platform.hpp"

#include <algorithm>

namespace zebu_test {

int Memory_platform::open(std::string_view name, bool) {
    const std::string key(name);
    if (files.count(key) == 0) {
        return 0;
    }
    // Handles count up from 1 and are not given out again after a close, which leaves 0 free to
    // mean that the open failed.
    open_files_[next_handle_] = key;
    return next_handle_++;
}

int Memory_platform::create(std::string_view name, bool) {
    // A file that exists keeps its bytes, as try_emplace does nothing for a present key;
    // open_output removes the name first to start empty.
    files.try_emplace(std::string(name));
    return open(name, true);
}

int Memory_platform::open_output(std::string_view name) {
    remove(name);
    return create(name, false);
}

bool Memory_platform::close(int handle) {
    return open_files_.erase(handle) == 1;
}

zebu::Transfer Memory_platform::read_at(int handle, std::int64_t offset,
                                        std::span<std::uint8_t> into) {
    // Recorded before the checks, so a read refused for its handle or offset counts too.
    reads.push_back({offset, static_cast<std::int64_t>(into.size())});
    const auto open = open_files_.find(handle);
    if (open == open_files_.end() || offset < 0) {
        return {zebu::Transfer_result::seek_failed, 0};
    }
    const std::vector<std::uint8_t>& file = files[open->second];
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    // The count stops at the file's end: 4 bytes asked for at offset 8 of a 10-byte file give 2,
    // and the result is still done.
    const std::int64_t count = std::max<std::int64_t>(
        0, std::min<std::int64_t>(static_cast<std::int64_t>(into.size()), size - offset));
    std::copy_n(file.begin() + offset, count, into.begin());
    return {zebu::Transfer_result::done, count};
}

zebu::Transfer Memory_platform::write_at(int handle, std::int64_t offset,
                                         std::span<const std::uint8_t> from) {
    writes.push_back({offset, static_cast<std::int64_t>(from.size())});
    // A planned failure comes before the handle check and leaves the file untouched, though the
    // call is already in writes.
    if (failing_writes > 0) {
        --failing_writes;
        return {zebu::Transfer_result::io_failed, 0};
    }
    const auto open = open_files_.find(handle);
    if (open == open_files_.end() || offset < 0) {
        return {zebu::Transfer_result::seek_failed, 0};
    }
    std::vector<std::uint8_t>& file = files[open->second];
    // A gap before the offset is filled with zeros: 2 bytes written at offset 5 of a 3-byte file
    // make it 7 bytes long, with bytes 3 and 4 zero.
    const std::size_t end = static_cast<std::size_t>(offset) + from.size();
    if (file.size() < end) {
        file.resize(end, 0);
    }
    std::copy(from.begin(), from.end(), file.begin() + offset);
    return {zebu::Transfer_result::done, static_cast<std::int64_t>(from.size())};
}

bool Memory_platform::truncate(int handle, std::int64_t size) {
    const auto open = open_files_.find(handle);
    if (open == open_files_.end() || size < 0) {
        return false;
    }
    files[open->second].resize(static_cast<std::size_t>(size), 0);
    return true;
}

bool Memory_platform::remove(std::string_view name) {
    return files.erase(std::string(name)) == 1;
}

int Memory_platform::create_new(std::string_view name) {
    return exists(name) ? 0 : create(name, false);
}

int Memory_platform::open_regular(std::string_view name) {
    return open(name, false);
}

zebu::Lock_result Memory_platform::lock(int handle, bool wait) {
    if (open_files_.count(handle) == 0) {
        return zebu::Lock_result::failed;
    }
    // A call that waits gets the lock at once and leaves the counter alone. With busy_locks at 1,
    // a try and then a waiting call give busy, then locked.
    if (!wait && busy_locks > 0) {
        --busy_locks;
        return zebu::Lock_result::busy;
    }
    return zebu::Lock_result::locked;
}

bool Memory_platform::sync(int handle) {
    const auto open = open_files_.find(handle);
    if (open == open_files_.end()) {
        return false;
    }
    if (failing_syncs > 0) {
        --failing_syncs;
        return false;
    }
    // Failed syncs are not recorded, so a test counts the successful ones.
    syncs.push_back(open->second);
    return true;
}

bool Memory_platform::identity(int handle, zebu::File_identity& id) {
    const auto open = open_files_.find(handle);
    return open != open_files_.end() && name_identity(open->second, id);
}

bool Memory_platform::name_identity(std::string_view name, zebu::File_identity& id) {
    if (!exists(name)) {
        return false;
    }
    // The size is read before the insertion, so numbers run 1, 2, 3. A name keeps its number even
    // when its file is removed and made again.
    const auto number = numbers_.try_emplace(std::string(name), numbers_.size() + 1).first;
    id = {1, number->second};
    return true;
}

bool Memory_platform::exists(std::string_view name) {
    return files.count(std::string(name)) == 1;
}

bool Memory_platform::special_file(std::string_view) {
    return false;
}

bool Memory_platform::accessible(std::string_view name, bool) {
    return exists(name);
}

bool Memory_platform::same_file(std::string_view a, std::string_view b) {
    return a == b && exists(a);
}

int Memory_platform::find_first(std::string_view pattern, zebu::Directory_search& search,
                                zebu::Found_file& found) {
    // Matches are gathered once, in the map's name order, so files added or removed during the
    // search do not change what find_next hands out.
    search = {};
    for (const auto& [name, bytes] : files) {
        if (zebu::matches_pattern(pattern, name)) {
            search.matches.push_back({name, 0, 0, static_cast<std::int32_t>(bytes.size()), 0});
        }
    }
    return find_next(search, found);
}

int Memory_platform::find_next(zebu::Directory_search& search, zebu::Found_file& found) {
    if (search.next >= search.matches.size()) {
        return zebu::search_no_more_files;
    }
    found = search.matches[search.next++];
    return 0;
}

void Memory_platform::console_write(std::span<const std::uint8_t> bytes) {
    console.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Memory_platform::error_write(std::span<const std::uint8_t> bytes) {
    errors.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace zebu_test
