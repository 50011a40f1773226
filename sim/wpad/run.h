// Running the real daemons and the network commands from the stand-in.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace wpad
{

// Runs argv, waits up to `seconds` (then kills it) and returns its exit
// status (-1 when it could not run or was killed); `out` gets standard
// output and error together.
int run_capture(const std::vector<std::string> &argv, int seconds, std::string *out);

// Runs argv with its output discarded; the exit status as above.
int run_quiet(const std::vector<std::string> &argv);

// Starts argv in the background, ended with the stand-in; its pid or -1.
pid_t spawn(const std::vector<std::string> &argv);

// Writes `text` to `path` (mode 0600) through a temporary name.
bool write_file(const std::string &path, const std::string &text);

bool read_file(const std::string &path, std::string *text);

// 1 to 15 characters, none of them '/', ':' or blanks; not "." or "..".
bool ifname_ok(const std::string &name);

} // namespace wpad
