// The LZMA-alone stream the builder writes, checked against xz as decoder.
#include <cstdio>
#include <gtest/gtest.h>

#include "LzmaDec.h"
#include "loader/lzma_decode.h"
#include "lzma_alone.h"
#include "test_support.h"

namespace
{

std::vector<uint8_t> sample_kernel()
{
	return read_bytes(STANDIN_KERNEL);
}

TEST(Stream, HeaderNamesPropertiesDictionaryAndExactSize)
{
	std::vector<uint8_t> kernel = sample_kernel(), stream;
	std::string error;
	ASSERT_TRUE(lzma_alone_compress(kernel, stream, error)) << error;
	ASSERT_GT(stream.size(), 13u);
	const std::vector<uint8_t> props = {0x6d, 0x00, 0x00, 0x80, 0x00};
	EXPECT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 5), props);
	uint64_t size = 0;
	for (int i = 0; i < 8; ++i)
		size |= uint64_t(stream[5 + i]) << (8 * i);
	EXPECT_EQ(size, kernel.size());
}

TEST(Stream, XzDecodesItToTheKernelImage)
{
	std::string dir = make_temp_dir("xz");
	std::string output;
	std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	write_bytes(dir + "/stream.lzma", stream);
	ASSERT_EQ(run_program(
	                  {"sh", "-c",
	                   "xz --format=lzma -dc '" + dir + "/stream.lzma' > '" + dir + "/kernel'"},
	                  &output),
	          0)
	        << output;
	EXPECT_TRUE(read_bytes(dir + "/kernel") == sample_kernel());
}

// Decoded with the stream's exact end required, the SDK sees no end marker.
TEST(Stream, CarriesNoEndMarker)
{
	std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	std::vector<uint8_t> kernel = sample_kernel(), out(kernel.size());
	SizeT out_len = out.size(), in_len = stream.size() - 13;
	ELzmaStatus status;
	ISzAlloc alloc = {[](void *, size_t n) { return std::malloc(n); },
	                  [](void *, void *p) { std::free(p); }};
	ASSERT_EQ(LzmaDecode(out.data(), &out_len, stream.data() + 13, &in_len, stream.data(), 5,
	                     LZMA_FINISH_END, &status, &alloc),
	          SZ_OK);
	EXPECT_EQ(status, LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
	EXPECT_EQ(in_len, stream.size() - 13) << "the stream has trailing bytes";
	EXPECT_TRUE(out == kernel);
}

// The loader's own decoding path, on the host: the loader's properties
// split, its probability array, the output as the dictionary.
TEST(Stream, LoaderDecoderMatchesTheKernelImage)
{
	std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	std::vector<uint8_t> kernel = sample_kernel(), out(kernel.size(), 0);
	std::vector<CLzmaProb> probs(lzma_probs_count(1, 2), lzma_prob_initial);
	lzma_decoder_state state{1, 2, 2, probs.data()};
	ASSERT_TRUE(
	        lzma_decode(state, stream.data() + 13, stream.size() - 13, out.data(), out.size()));
	EXPECT_TRUE(out == kernel);

	// One byte short of the stream is an error, not a short kernel.
	std::fill(probs.begin(), probs.end(), lzma_prob_initial);
	EXPECT_FALSE(
	        lzma_decode(state, stream.data() + 13, stream.size() - 14, out.data(), out.size()));
}

// Input used up anywhere, even before the range coder has its five bytes,
// is an error.
TEST(Stream, LoaderDecoderNeedsTheWholeStream)
{
	std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	std::vector<uint8_t> out(sample_kernel().size());
	std::vector<CLzmaProb> probs(lzma_probs_count(1, 2));
	lzma_decoder_state state{1, 2, 2, probs.data()};
	const size_t data = stream.size() - 13;
	for (size_t length : {size_t(0), size_t(1), size_t(4), size_t(5), data / 2, data - 1}) {
		std::fill(probs.begin(), probs.end(), lzma_prob_initial);
		EXPECT_FALSE(lzma_decode(state, stream.data() + 13, length, out.data(), out.size()))
		        << length << " bytes";
	}
}

// The stream sits behind the strings, 4-aligned, and ends loader.bin.
TEST(Stream, EndsLoaderBin)
{
	std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	std::vector<uint8_t> bin = read_bytes(LOADER_STANDIN_DIR "/loader.bin");
	const std::string elf = LOADER_STANDIN_DIR "/loader.elf";
	uint32_t start = symbol_of(elf, "__stream_start") - 0x81800000;
	EXPECT_EQ(start % 4, 0u);
	EXPECT_EQ(start + stream.size(), bin.size());
	EXPECT_TRUE(std::equal(stream.begin(), stream.end(), bin.begin() + start));
	EXPECT_EQ(symbol_of(elf, "startup"), 0x81800000u);
}

// Behind the code the strings, each NUL-terminated and starting on a 4-byte
// boundary, and nothing else up to the stream.
TEST(Stream, StringsLieBetweenTheCodeAndTheStream)
{
	const std::string elf = LOADER_STANDIN_DIR "/loader.elf";
	std::string sections;
	ASSERT_EQ(run_program({LOADER_CROSS_READELF, "-W", "-S", elf}, &sections), 0);
	size_t at = sections.find(" .rodata ");
	ASSERT_NE(at, std::string::npos) << sections;
	unsigned address = 0, size = 0;
	ASSERT_EQ(
	        std::sscanf(sections.c_str() + at, " .rodata PROGBITS %x %*x %x", &address, &size),
	        2)
	        << sections;
	std::vector<uint8_t> bin = read_bytes(LOADER_STANDIN_DIR "/loader.bin");
	const uint32_t begin = address - 0x81800000;
	const uint32_t stream = symbol_of(elf, "__stream_start") - 0x81800000;
	ASSERT_EQ(begin % 4, 0u);
	ASSERT_LE(begin + size, stream);
	ASSERT_EQ(stream - (begin + size), (4 - size % 4) % 4);
	ASSERT_EQ(bin[stream - 1], 0) << "the last string is not terminated";

	std::string all(bin.begin() + begin, bin.begin() + stream);
	for (const char *text : {"\n\nVantrel kernel loader for AR7XXX/AR9XXX\n",
	                         "Incorrect LZMA stream properties!\n", "\nSystem halted!\n",
	                         "Decompressing kernel... ", "failed, ", "data error!\n", "done!\n",
	                         "Starting kernel at %08x...\n\n", "fatal error in lp_Print!"})
		EXPECT_NE(all.find(std::string(text) + '\0'), std::string::npos) << text;
	for (uint32_t i = begin; i < stream; ++i)
		if (bin[i] != 0 && (i == begin || bin[i - 1] == 0))
			EXPECT_EQ(i % 4, 0u) << "a string starts at offset " << i;
}

} // namespace
