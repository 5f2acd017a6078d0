// The working copy of a support file opened for update or rebuild: the file is worked on as a
// file beside it, its name with replacement_suffix appended, a copy of the file (update) or an
// empty file (rebuild). A clean close renames it over the file in one step; after a failed
// write it is removed, and a run that stops before the close leaves it behind. Either way the
// file itself is as it was until the rename.
#pragma once

#include "files/file_record.hpp"

#include <string_view>

namespace zebu {

// No support file name ends so, and a stale one left by a stopped run is overwritten.
inline constexpr std::string_view replacement_suffix = ".~zebu";

// Opens the record (mode update or rebuild) on the working copy of the file at path: target
// and working set, the handle that of the working copy. On failure the record stays closed
// with the status set (write_failed when the copy of an update failed to be written), and
// nothing is left beside the file.
void open_working_copy(File_record& record, std::string_view path);
// After the record's handle was closed (closed: that close succeeded): renames the working
// copy over the target when nothing failed and there is something to replace, and removes it
// otherwise; a failed close or rename marks the record as a failed write.
void finish_working_copy(File_record& record, bool closed);

} // namespace zebu
