#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

std::vector<uint8_t> read_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(data.data()),
	          static_cast<std::streamsize>(data.size()));
	if (!out)
		throw std::runtime_error("cannot write " + path);
}

int run_program(const std::vector<std::string> &argv, std::string *output)
{
	std::string capture = make_temp_dir("run") + "/output";
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
	                                 0644);
	posix_spawn_file_actions_adddup2(&actions, 1, 2);
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	pid_t pid;
	int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	if (rc != 0)
		throw std::runtime_error("cannot run " + argv[0]);
	int status = 0;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	if (output) {
		std::vector<uint8_t> text = read_bytes(capture);
		output->assign(text.begin(), text.end());
	}
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace
{

// One directory per test process, removed when it ends.
struct temp_root {
	std::string path;
	temp_root()
	{
		const char *base = std::getenv("TMPDIR");
		path = std::string(base && *base ? base : "/tmp") + "/loader-test-" +
		       std::to_string(getpid());
		mkdir(path.c_str(), 0755);
	}
	~temp_root()
	{
		std::error_code ignored;
		std::filesystem::remove_all(path, ignored);
	}
};

} // namespace

std::string make_temp_dir(const std::string &name)
{
	static temp_root root_dir;
	static int counter = 0;
	const std::string &root = root_dir.path;
	std::string dir = root + "/" + name + "-" + std::to_string(counter++);
	mkdir(dir.c_str(), 0755);
	return dir;
}

built_image build_image_from_stream(const std::vector<uint8_t> &stream, const std::string &name)
{
	std::string dir = make_temp_dir(name);
	write_bytes(dir + "/input.lzma", stream);
	built_image b{dir + "/boot-image.elf", dir + "/loader.bin", dir + "/loader.elf"};
	std::string output;
	int rc = run_program({LOADER_IMAGE_TOOL, "link", dir + "/input.lzma", b.loader_bin, "--ld",
	                      LOADER_CROSS_LD, "--objcopy", LOADER_CROSS_OBJCOPY, "--object",
	                      LOADER_OBJECT, "--script", LOADER_SCRIPT, "--work-dir", dir},
	                     &output);
	if (rc != 0)
		throw std::runtime_error("link failed: " + output);
	rc = run_program({LOADER_IMAGE_TOOL, "wrap", b.loader_bin, b.image}, &output);
	if (rc != 0)
		throw std::runtime_error("wrap failed: " + output);
	return b;
}

boot_run boot(const std::string &image, boot_options options,
              const std::function<void(boot_machine &)> &prepare,
              const std::function<void(boot_machine &)> &inspect, const std::string &stub)
{
	for (int i = 0; i < 4; ++i)
		options.args[i] = test_boot_args[i];
	elf_file elf, stub_elf;
	std::string error;
	if (!elf.load(image, error))
		throw std::runtime_error(error);
	boot_machine machine(options);
	if (!machine.load_image(elf, error))
		throw std::runtime_error(error);
	if (!stub.empty()) {
		if (!stub_elf.load(stub, error) || !machine.load_extra(stub_elf, error))
			throw std::runtime_error(error);
		machine.set_entry(stub_elf.entry);
	}
	if (prepare)
		prepare(machine);
	boot_run run;
	run.result = machine.run();
	run.console = machine.uart.transmitted;
	run.cache_ops = machine.cache_ops;
	run.uart_faults = machine.uart.writes_while_busy + machine.uart.narrow_accesses;
	run.uart_drained = machine.uart.drained();
	if (inspect)
		inspect(machine);
	return run;
}

uint32_t symbol_of(const std::string &elf, const std::string &name)
{
	elf_file f;
	std::string error;
	if (!f.load(elf, error))
		throw std::runtime_error(error);
	auto value = f.symbol(name);
	if (!value)
		throw std::runtime_error(elf + ": no symbol " + name);
	return *value;
}

std::string banner_console()
{
	return "\n\r\n\rVantrel kernel loader for AR7XXX/AR9XXX\n\r"
	       "Running from its relocated copy at 81800000\n\r";
}

std::string good_boot_console()
{
	return banner_console() + "Decompressing kernel... done!\n\r"
	                          "Starting kernel at 80060000...\n\r\n\r"
	                          "Stand-in kernel entered\r\n";
}
