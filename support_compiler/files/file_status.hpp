// The status of a file of ZEBU after its last operation, shared by the file layer's units.
#pragma once

#include "platform/platform.hpp"

namespace zebu {

// The values are the DOS codes.
enum class File_status {
    ok = 0,
    access_failed = 5,   // create, access test or seek failed
    failed = 12,         // bad name, open failed, read or write failed
    short_transfer = 99, // fewer bytes moved than asked, or a transfer of 0 bytes
    close_failed = -1,
};

// The status of a transfer of the platform that failed.
inline File_status status_of(Transfer_result result) {
    return result == Transfer_result::seek_failed ? File_status::access_failed
                                                  : File_status::failed;
}

} // namespace zebu
