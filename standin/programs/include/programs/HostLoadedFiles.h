// The files the process has loaded, as the system's loader knows them: the program
// itself and every shared object mapped into it (the host library, a preloaded library,
// the plug-in modules, the material library). Asked when a path is checked, never
// intercepted: nothing of the C library is redefined.
#pragma once

#include <sys/stat.h>

#include <string>

// Whether the file with the identity `st` (device and inode) is one the process has
// loaded; if so its path, and whether it is the program itself.
bool HostLoadedFileAt(const struct stat& st, std::string* path, bool* program);
