// Writing whole files: a file is complete on disk before it gets its name.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace dalk
{

// Every byte of `data`, or false with errno set.
bool write_all(int fd, std::string_view data);
// A new file named `prefix` and six random characters holding `data` with
// `mode`, synced and closed; returns its path. Throws an I/O error (and
// leaves no file) on failure.
std::string write_temp(const std::string &prefix, std::string_view data, mode_t mode);
// Make renames and removals in a directory durable (best effort).
void sync_dir(int dirfd);

} // namespace dalk
