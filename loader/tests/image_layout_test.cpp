// The boot image's ELF wrapper, against the cross binutils and readelf.
#include <gtest/gtest.h>
#include <unistd.h>

#include "boot_limits.h"
#include "elf_wrap.h"
#include "test_support.h"

namespace
{

std::vector<uint8_t> pseudo_random(size_t size)
{
	std::vector<uint8_t> data(size);
	uint32_t x = 0x12345678;
	for (uint8_t &b : data) {
		x = x * 1103515245 + 12345;
		b = static_cast<uint8_t>(x >> 23);
	}
	return data;
}

// The same wrap made by the cross binutils: the image as a binary object
// linked at the load address with startup at its start.
std::vector<uint8_t> binutils_wrap(const std::vector<uint8_t> &loader_bin)
{
	std::string dir = make_temp_dir("wrap");
	write_bytes(dir + "/loader.bin", loader_bin);
	write_bytes(dir + "/wrap.lds", [] {
		std::string s = "OUTPUT_FORMAT(\"elf32-tradbigmips\")\nOUTPUT_ARCH(mips)\n"
		                "ENTRY(startup)\nSECTIONS\n{\n  .text 0x80060000 : "
		                "{ startup = .; *(.text) }\n}\n";
		return std::vector<uint8_t>(s.begin(), s.end());
	}());
	std::string output;
	std::string script = "cd '" + dir +
	                     "' && " LOADER_CROSS_OBJCOPY
	                     " -I binary -O elf32-tradbigmips -B mips --rename-section "
	                     ".data=.text,alloc,load,readonly,code,contents loader.bin loader.o "
	                     "&& " LOADER_CROSS_LD
	                     " -z max-page-size=0x1000 -T wrap.lds loader.o -o wrapped.elf";
	EXPECT_EQ(run_program({"sh", "-c", script}, &output), 0) << output;
	return read_bytes(dir + "/wrapped.elf");
}

uint32_t be32(const std::vector<uint8_t> &d, size_t at)
{
	return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 |
	       d[at + 3];
}

uint16_t be16(const std::vector<uint8_t> &d, size_t at)
{
	return uint16_t(d[at] << 8 | d[at + 1]);
}

TEST(ImageLayout, OffsetsForTheSystemsLoaderBin)
{
	const uint32_t size = 0x4c6592;
	boot_image_layout l = boot_image_layout_for(size);
	EXPECT_EQ(l.loader_offset, 0x1000u);
	EXPECT_EQ(l.symtab_offset, 0x4c7594u);
	EXPECT_EQ(l.strtab_offset, 0x4c75f4u);
	EXPECT_EQ(l.shstrtab_offset, 0x4c7645u);
	EXPECT_EQ(l.section_headers_offset, 0x4c7668u);
	EXPECT_EQ(l.file_size, 5011248u);

	std::vector<uint8_t> bin = pseudo_random(size);
	std::vector<uint8_t> image = wrap_boot_image(bin);
	ASSERT_EQ(image.size(), 5011248u);
	// The partition splitter's size rule gives the file length.
	EXPECT_EQ(be32(image, 32) + uint32_t(be16(image, 48)) * be16(image, 46), image.size());
	EXPECT_TRUE(std::equal(bin.begin(), bin.end(), image.begin() + 0x1000));
	EXPECT_TRUE(image == binutils_wrap(bin)) << "differs from the binutils wrap";

	std::string dir = make_temp_dir("readelf");
	write_bytes(dir + "/boot.elf", image);
	std::string out;
	ASSERT_EQ(
	        run_program({LOADER_CROSS_READELF, "-W", "-h", "-l", "-S", "-s", dir + "/boot.elf"},
	                    &out),
	        0);
	for (const char *line : {
	             "Entry point address:               0x80060000",
	             "Start of section headers:          5011048 (bytes into file)",
	             "Flags:                             0x0",
	             "LOAD           0x001000 0x80060000 0x80060000 0x4c6592 0x4c6592 R E 0x1000",
	             "[ 1] .text             PROGBITS        80060000 001000 4c6592 00  AX  0   0  "
	             "1",
	             "[ 2] .symtab           SYMTAB          00000000 4c7594 000060 10      3   2  "
	             "4",
	             "[ 3] .strtab           STRTAB          00000000 4c75f4 000051 00      0   0  "
	             "1",
	             "[ 4] .shstrtab         STRTAB          00000000 4c7645 000021 00      0   0  "
	             "1",
	             "2: 80060000     0 NOTYPE  GLOBAL DEFAULT    1 startup",
	             "3: 004c6592     0 NOTYPE  GLOBAL DEFAULT  ABS _binary_loader_bin_size",
	             "4: 80060000     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_start",
	             "5: 80526592     0 NOTYPE  GLOBAL DEFAULT    1 _binary_loader_bin_end",
	     })
		EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
	EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
}

// Every alignment of the end of loader.bin, against the binutils wrap.
TEST(ImageLayout, MatchesTheBinutilsWrapForAnySize)
{
	for (size_t size : {1, 2, 3, 4, 5, 0x1001, 52506}) {
		std::vector<uint8_t> bin = pseudo_random(size);
		std::vector<uint8_t> image = wrap_boot_image(bin);
		EXPECT_TRUE(image == binutils_wrap(bin)) << size;
		EXPECT_EQ(be32(image, 32) + 5 * 40, image.size()) << size;
	}
}

TEST(ImageLayout, RefusesWhatCannotBoot)
{
	struct limit_case {
		bool kernel;
		uint64_t size;
		bool ok;
	};
	const uint64_t room = 0x81800000 - 0x80060000;
	static const limit_case cases[] = {
	        {true, 0, false},         {true, 1, true},           {true, room, true},
	        {true, room + 1, false},  {true, 1ull << 32, false}, {false, 0, false},
	        {false, 1, true},         {false, room - 31, true},  {false, room, true},
	        {false, room + 1, false},
	};
	for (const limit_case &c : cases) {
		std::string error;
		bool ok = c.kernel ? check_kernel_size(c.size, error)
		                   : check_loader_bin_size(c.size, error);
		EXPECT_EQ(ok, c.ok) << (c.kernel ? "kernel " : "loader.bin ") << c.size;
		EXPECT_EQ(error.empty(), c.ok) << error;
	}
}

TEST(ImageLayout, BuilderRefusesAnEmptyKernelWithAMessage)
{
	std::string dir = make_temp_dir("empty");
	write_bytes(dir + "/kernel", {});
	std::string out;
	int rc = run_program({LOADER_IMAGE_TOOL, "build", dir + "/kernel", dir + "/boot.elf",
	                      "--object", LOADER_OBJECT, "--script", LOADER_SCRIPT, "--ld",
	                      LOADER_CROSS_LD, "--objcopy", LOADER_CROSS_OBJCOPY},
	                     &out);
	EXPECT_EQ(rc, 1);
	EXPECT_EQ(out, "loader-image: the kernel image is empty\n");
	EXPECT_NE(access((dir + "/boot.elf").c_str(), F_OK), 0);
}

TEST(ImageLayout, BuilderRefusesAKernelThatWouldOverlapTheLoader)
{
	std::string dir = make_temp_dir("big");
	std::string out;
	ASSERT_EQ(run_program({"truncate", "-s", std::to_string(0x81800000 - 0x80060000 + 1),
	                       dir + "/kernel"}),
	          0);
	int rc = run_program({LOADER_IMAGE_TOOL, "compress", dir + "/kernel", dir + "/stream"},
	                     &out);
	EXPECT_EQ(rc, 1);
	EXPECT_NE(out.find("would overlap the loader's copy at 0x81800000"), std::string::npos)
	        << out;
	EXPECT_NE(access((dir + "/stream").c_str(), F_OK), 0);
}

// An empty loader.bin would leave the entry point without code.
TEST(ImageLayout, WrapRefusesAnEmptyLoaderBin)
{
	std::string dir = make_temp_dir("emptybin");
	write_bytes(dir + "/loader.bin", {});
	std::string out;
	int rc = run_program({LOADER_IMAGE_TOOL, "wrap", dir + "/loader.bin", dir + "/boot.elf"},
	                     &out);
	EXPECT_EQ(rc, 1);
	EXPECT_EQ(out, "loader-image: the loader.bin is empty\n");
	EXPECT_NE(access((dir + "/boot.elf").c_str(), F_OK), 0);
}

// Loaded at 0x80060000, a loader.bin whose copy reaches past 0x81800000 would
// be overwritten by its own upward copy.
TEST(ImageLayout, BuilderRefusesALoaderBinThatWouldOverlapItsCopy)
{
	std::string dir = make_temp_dir("bigbin");
	std::string out;
	ASSERT_EQ(run_program({"truncate", "-s", std::to_string(0x81800000 - 0x80060000 + 1),
	                       dir + "/loader.bin"}),
	          0);
	int rc = run_program({LOADER_IMAGE_TOOL, "wrap", dir + "/loader.bin", dir + "/boot.elf"},
	                     &out);
	EXPECT_EQ(rc, 1);
	EXPECT_NE(out.find("would overlap its copy at 0x81800000"), std::string::npos) << out;
	EXPECT_NE(access((dir + "/boot.elf").c_str(), F_OK), 0);
}

} // namespace
