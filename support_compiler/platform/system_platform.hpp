// The platform of the build: Win32 on Windows, POSIX elsewhere.
#pragma once

#ifdef _WIN32
#include "platform/win32_platform.hpp"
namespace zebu {
using System_platform = Win32_platform;
}
#else
#include "platform/posix_platform.hpp"
namespace zebu {
using System_platform = Posix_platform;
}
#endif
