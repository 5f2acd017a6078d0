// The job file: a header line with the program offset, then the tool-path list (every word
// holding ".nc2" names a tool-path file; the rest of its line is the entry's description).
#pragma once

#include "job/host_state.hpp"
#include "platform/text_reader.hpp"

#include <string>

namespace kelv {

// Reads the whole job file into `host.entries` and the offset values into `host.offset`.
// A name whose file names would exceed 80 characters is reported on the console and skipped;
// so is a number of the header that does not fit its field (which keeps its value), with the
// job file's `name`.
void read_job_file(text_reader& in, host_state& host, platform& os, const std::string& name);

// Opens the job file `name` and reads it as read_job_file does, with its folder as the second
// place the files it names are looked for; false, reported on the console, when it cannot be
// opened or read.
bool read_named_job_file(platform& os, const std::string& name, host_state& host);

// The tools' way to a job: reads `job_name` with the extension .job as read_named_job_file
// does; false, reported on the console, when the name is too long for its extension or the
// file cannot be opened or read.
bool read_job_named(platform& os, const std::string& job_name, host_state& host);

} // namespace kelv
