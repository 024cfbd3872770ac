#pragma once
// Windows' remote desktop client, for the result box's menu.

#include <QString>
#include <string>

namespace platform {

// The client in the system folder ("...\System32\mstsc.exe", system_program_path), never
// looked up through the search path; empty when the system folder cannot be read.
QString remote_desktop_program();

// Starts the client on `ipv4` (mstsc.exe /v:ADDR), detached: the window does not wait for
// it, and it lives on after the window. Returns whether it started.
bool start_remote_desktop(const std::string& ipv4);

}  // namespace platform
