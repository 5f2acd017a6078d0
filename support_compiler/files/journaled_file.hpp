// A support file opened for update or rebuild: changed in place, so that its inode, owner,
// group, permissions and links stay as they are, under an exclusive lock held from the open to
// the close (a second run waits for it, and then works on the first run's result), with a
// rollback journal beside it (journal.hpp).
//
// The open takes the lock (a File_notice::waiting first when it is held), rolls back what a
// journal left by a run that stopped holds (File_notice::rolled_back), and starts a new
// journal. A journal that does not belong to the file is left alone, and so is the file: the
// open fails (File_notice::foreign_journal), as it does when the journal cannot be created (a
// folder that may not be written); so does one of the file that cannot give it back
// (File_notice::damaged_journal). The close commits (the file synced, the journal removed)
// or, after a failed write, rolls back at once: the original bytes written back, the original
// size restored, a file that was new removed.
#pragma once

#include "files/file_record.hpp"

#include <string_view>

namespace zebu {

// Opens the record (mode update or rebuild) on the file at path (name: the same as a name).
// On failure the record stays closed with the status set, and the file is as it was.
void open_journaled(File_record& record, std::string_view path, const File_name& name);
// Before an existing support file at path is opened for reading only (the record closed): a
// journal that a run that stopped left is rolled back as open_journaled does, after waiting
// for a run that holds the file's lock. False when it is there and cannot be rolled back (the
// file or its folder may not be written, or the rollback failed): the file's bytes may be a mix
// of old and new ones; so is a damaged one. A journal that is not the file's is left alone, and
// the file may be read. The record stays closed.
bool settle_journal(File_record& record, std::string_view path);
// Before the record's handle is closed, with the cache written back: commits, or rolls back
// after a failed write (a failed sync or removal of the journal counts as one, and rolls
// back too).
void finish_journaled(File_record& record);

} // namespace zebu
