// loader-image: builds the boot image from a kernel image.
//
//   loader-image build KERNEL IMAGE [link options]    all steps below
//   loader-image compress KERNEL STREAM
//   loader-image link STREAM LOADER_BIN [link options]
//   loader-image wrap LOADER_BIN IMAGE
//
// Link options: --ld PATH --objcopy PATH --object loader.o --script loader.lds
// --work-dir DIR (keeps stream.lzma, loader.elf and loader.bin there).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "boot_limits.h"
#include "elf_wrap.h"
#include "file_io.h"
#include "loader_link.h"
#include "lzma_alone.h"

namespace
{

const char *program = "loader-image";

int fail(const std::string &message)
{
	std::fprintf(stderr, "%s: %s\n", program, message.c_str());
	return 1;
}

int usage()
{
	std::fprintf(stderr,
	             "usage: %s build KERNEL IMAGE [options]\n"
	             "       %s compress KERNEL STREAM\n"
	             "       %s link STREAM LOADER_BIN [options]\n"
	             "       %s wrap LOADER_BIN IMAGE\n"
	             "options: --ld PATH --objcopy PATH --object loader.o --script loader.lds"
	             " --work-dir DIR\n",
	             program, program, program, program);
	return 2;
}

struct link_options {
	loader_link_tools tools;
	std::string work_dir;
};

bool parse_link_options(int argc, char **argv, int first, link_options &o)
{
	for (int i = first; i < argc; i += 2) {
		std::string name = argv[i];
		if (i + 1 >= argc)
			return false;
		std::string value = argv[i + 1];
		if (name == "--ld")
			o.tools.ld = value;
		else if (name == "--objcopy")
			o.tools.objcopy = value;
		else if (name == "--object")
			o.tools.object = value;
		else if (name == "--script")
			o.tools.script = value;
		else if (name == "--work-dir")
			o.work_dir = value;
		else
			return false;
	}
	return !o.tools.object.empty() && !o.tools.script.empty();
}

bool compress(const std::string &kernel_path, std::vector<uint8_t> &stream, std::string &error)
{
	std::vector<uint8_t> kernel;
	if (!read_file(kernel_path, kernel, error))
		return false;
	if (!check_kernel_size(kernel.size(), error))
		return false;
	return lzma_alone_compress(kernel, stream, error);
}

// A private directory unless the caller names one to keep.
struct work_directory {
	std::string path;
	bool temporary = false;

	bool open(const std::string &requested, std::string &error)
	{
		if (!requested.empty()) {
			path = requested;
			return true;
		}
		const char *tmp = std::getenv("TMPDIR");
		std::string pattern =
		        std::string(tmp && *tmp ? tmp : "/tmp") + "/loader-image.XXXXXX";
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		if (!mkdtemp(name.data())) {
			error = "cannot create a work directory";
			return false;
		}
		path = name.data();
		temporary = true;
		return true;
	}
	~work_directory()
	{
		if (!temporary)
			return;
		for (const char *f : {"stream.lzma", "loader.elf", "loader.bin"})
			unlink((path + "/" + f).c_str());
		rmdir(path.c_str());
	}
};

bool link(const std::vector<uint8_t> &stream, const link_options &o,
          std::vector<uint8_t> &loader_bin, std::string &error)
{
	if (!check_stream(stream, error))
		return false;
	work_directory dir;
	if (!dir.open(o.work_dir, error))
		return false;
	if (!link_loader(o.tools, stream, dir.path, loader_bin, error))
		return false;
	return check_loader_bin_size(loader_bin.size(), error);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 4)
		return usage();
	std::string command = argv[1];
	std::string error;

	if (command == "compress" && argc == 4) {
		std::vector<uint8_t> stream;
		if (!compress(argv[2], stream, error) || !write_file(argv[3], stream, error))
			return fail(error);
		return 0;
	}
	if (command == "wrap" && argc == 4) {
		std::vector<uint8_t> loader_bin;
		if (!read_file(argv[2], loader_bin, error))
			return fail(error);
		if (!check_loader_bin_size(loader_bin.size(), error))
			return fail(error);
		if (!write_file(argv[3], wrap_boot_image(loader_bin), error))
			return fail(error);
		return 0;
	}
	link_options options;
	if (!parse_link_options(argc, argv, 4, options))
		return usage();
	if (command == "link") {
		std::vector<uint8_t> stream, loader_bin;
		if (!read_file(argv[2], stream, error) ||
		    !link(stream, options, loader_bin, error) ||
		    !write_file(argv[3], loader_bin, error))
			return fail(error);
		return 0;
	}
	if (command == "build") {
		std::vector<uint8_t> stream, loader_bin;
		if (!compress(argv[2], stream, error) ||
		    !link(stream, options, loader_bin, error) ||
		    !write_file(argv[3], wrap_boot_image(loader_bin), error))
			return fail(error);
		return 0;
	}
	return usage();
}
