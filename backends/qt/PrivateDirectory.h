#pragma once

#include <string>

// The program's per-user folders under the XDG base directories, and the checks that keep them
// the user's own.
namespace linuxplatform {

// The variable's value when it is an absolute path; relative values are ignored, as the
// base-directory convention asks.
std::string AbsoluteEnvironment(const char* name);

// `$variable`, or `$HOME/fallback` when it is unset: the base directory of one kind. Empty when
// neither gives an absolute path.
std::string BaseDirectory(const char* variable, const char* homeFallback);

// Makes each missing component with mode 0700; existing ones are left as they are, and the
// failures of mkdir are ignored, since opening the result tells whether it is usable.
void MakeDirectories(const std::string& path);

// Opens the directory itself, never a symbolic link in its place, and keeps it only when it is
// ours and no other user can write to it. The checks run on the opened descriptor, so the
// directory cannot be swapped in between. The descriptor, or -1.
int OpenPrivateDirectory(const std::string& path);

} // namespace linuxplatform
