// The loader's refusals and accepted oddities, on images built from damaged
// or unusual streams.
#include <gtest/gtest.h>

#include "LzmaEnc.h"
#include "loader/layout.h"
#include "lzma_craft.h"
#include "test_support.h"

namespace
{

const std::vector<uint8_t> &good_stream()
{
	static const std::vector<uint8_t> stream = read_bytes(LOADER_STANDIN_DIR "/stream.lzma");
	return stream;
}

const std::vector<uint8_t> &kernel()
{
	static const std::vector<uint8_t> image = read_bytes(STANDIN_KERNEL);
	return image;
}

std::vector<uint8_t> with_props(uint8_t props)
{
	std::vector<uint8_t> s = good_stream();
	s[0] = props;
	return s;
}

std::vector<uint8_t> truncated(size_t drop)
{
	std::vector<uint8_t> s = good_stream();
	s.resize(s.size() - drop);
	return s;
}

std::vector<uint8_t> match_beyond_output()
{
	lzma_craft c;
	c.first_literal('A');
	c.short_match(1, 2); // distance 3 with one byte written
	return c.finish(64);
}

std::vector<uint8_t> repeat_before_any_byte()
{
	lzma_craft c;
	c.short_rep(0);
	return c.finish(64);
}

const std::string halted = "\n\rSystem halted!\n\r";
const std::string data_error = "Decompressing kernel... failed, data error!\n\r" + halted;

struct failure_case {
	const char *name;
	std::vector<uint8_t> (*stream)();
	std::string console;
};

const failure_case failure_cases[] = {
        {"properties 225", [] { return with_props(225); },
         banner_console() + "Incorrect LZMA stream properties!\n\r" + halted},
        {"properties 255", [] { return with_props(255); },
         banner_console() + "Incorrect LZMA stream properties!\n\r" + halted},
        {"stream cut in half", [] { return truncated(good_stream().size() / 2); },
         banner_console() + data_error},
        {"stream cut by one byte", [] { return truncated(1); }, banner_console() + data_error},
        {"stream of the range coder's start only",
         [] { return truncated(good_stream().size() - 13 - 5); }, banner_console() + data_error},
        {"match beyond the output", match_beyond_output, banner_console() + data_error},
        {"repeat before any byte", repeat_before_any_byte, banner_console() + data_error},
};

class BootFailure : public testing::TestWithParam<failure_case>
{
};

TEST_P(BootFailure, PrintsItsMessageAndHalts)
{
	const failure_case &c = GetParam();
	built_image b = build_image_from_stream(c.stream(), "failure");
	boot_run run = boot(b.image);
	EXPECT_EQ(run.result.end, boot_end::loader_halted) << run.result.fault;
	EXPECT_EQ(run.result.pc, symbol_of(b.loader_elf, "halt_forever"));
	EXPECT_EQ(run.console, c.console);
	EXPECT_EQ(run.uart_faults, 0u);
	EXPECT_TRUE(run.uart_drained) << "halted before the last byte left the UART";
}

INSTANTIATE_TEST_SUITE_P(Loader, BootFailure, testing::ValuesIn(failure_cases),
                         [](const testing::TestParamInfo<failure_case> &info) {
	                         std::string name;
	                         for (const char *p = info.param.name; *p; ++p)
		                         name += std::isalnum(static_cast<unsigned char>(*p)) ? *p
		                                                                              : '_';
	                         return name;
                         });

// 224 is the largest valid properties byte: it passes the check, whatever
// the data then decodes to.
TEST(BootOddities, PropertiesOf224PassTheCheck)
{
	built_image b = build_image_from_stream(with_props(224), "props224");
	boot_run run = boot(b.image);
	EXPECT_EQ(run.console.rfind(banner_console() + "Decompressing kernel... ", 0), 0u)
	        << run.console;
	EXPECT_EQ(run.console.find("Incorrect"), std::string::npos);
}

std::vector<uint8_t> encode_with_end_marker(const std::vector<uint8_t> &input, uint64_t size)
{
	CLzmaEncProps props;
	LzmaEncProps_Init(&props);
	props.dictSize = 8u << 20;
	props.lc = 1;
	props.lp = 2;
	props.pb = 2;
	props.numThreads = 1;
	std::vector<uint8_t> out(input.size() + input.size() / 2 + 4096);
	SizeT length = out.size() - 13, props_size = 5;
	ISzAlloc alloc = {[](void *, size_t n) { return std::malloc(n); },
	                  [](void *, void *p) { std::free(p); }};
	EXPECT_EQ(LzmaEncode(out.data() + 13, &length, input.data(), input.size(), &props,
	                     out.data(), &props_size, 1, nullptr, &alloc, &alloc),
	          SZ_OK);
	for (int i = 0; i < 8; ++i)
		out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
	out.resize(13 + length);
	return out;
}

// The header names more than the stream holds: the end marker ends the
// decoding successfully, and the flush follows the header's size.
TEST(BootOddities, EndMarkerBeforeTheSizeBoots)
{
	const uint32_t claimed = kernel().size() + 4096;
	built_image b = build_image_from_stream(encode_with_end_marker(kernel(), claimed), "mark");
	std::vector<uint8_t> decoded;
	boot_run run = boot(b.image, {}, {}, [&](boot_machine &m) {
		decoded = m.read(loader::load_address, kernel().size());
	});
	EXPECT_EQ(run.result.end, boot_end::kernel_stopped) << run.result.fault;
	EXPECT_EQ(run.console, good_boot_console());
	EXPECT_TRUE(decoded == kernel());
	uint32_t lines =
	        ((loader::load_address + claimed - 1) / 32) - (loader::load_address / 32) + 1;
	size_t kernel_ops = 0;
	for (const cache_op &op : run.cache_ops)
		kernel_ops += op.address < loader::link_address;
	EXPECT_EQ(kernel_ops, 2 * lines);
}

// Only the low word of the 64-bit size counts.
TEST(BootOddities, HighSizeWordIsIgnored)
{
	std::vector<uint8_t> s = good_stream();
	s[9] = 0x01;
	s[12] = 0x80;
	built_image b = build_image_from_stream(s, "highword");
	std::vector<uint8_t> decoded;
	boot_run run = boot(b.image, {}, {}, [&](boot_machine &m) {
		decoded = m.read(loader::load_address, kernel().size() + 64);
	});
	EXPECT_EQ(run.result.end, boot_end::kernel_stopped) << run.result.fault;
	EXPECT_EQ(run.console, good_boot_console());
	ASSERT_EQ(decoded.size(), kernel().size() + 64);
	EXPECT_TRUE(std::equal(kernel().begin(), kernel().end(), decoded.begin()));
	// Nothing is written behind the low word's size.
	EXPECT_EQ(std::vector<uint8_t>(decoded.end() - 64, decoded.end()),
	          std::vector<uint8_t>(64, 0xa5));
}

} // namespace
