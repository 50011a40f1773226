#include "loader_link.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

#include "file_io.h"

extern char **environ;

namespace
{

bool run(const std::vector<std::string> &argv, std::string &error)
{
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	pid_t pid;
	int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
	if (rc != 0) {
		error = argv[0] + ": " + std::strerror(rc);
		return false;
	}
	int status;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			error = argv[0] + ": " + std::strerror(errno);
			return false;
		}
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		error = argv[0] + " failed";
		return false;
	}
	return true;
}

} // namespace

bool link_loader(const loader_link_tools &tools, const std::vector<uint8_t> &stream,
                 const std::string &work_dir, std::vector<uint8_t> &loader_bin, std::string &error)
{
	// The linker script picks the stream up by its .lzma name.
	const std::string stream_path = work_dir + "/stream.lzma";
	const std::string elf_path = work_dir + "/loader.elf";
	const std::string bin_path = work_dir + "/loader.bin";
	if (!write_file(stream_path, stream, error))
		return false;
	if (!run({tools.ld, "-EB", "--gc-sections", "-T", tools.script, "-o", elf_path,
	          tools.object, "-b", "binary", stream_path},
	         error))
		return false;
	if (!run({tools.objcopy, "-O", "binary", elf_path, bin_path}, error))
		return false;
	return read_file(bin_path, loader_bin, error);
}
