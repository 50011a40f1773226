#include "header.h"
#include "loader/console.h"
#include "loader/layout.h"

// Link-time constants of loader.lds.
extern "C" const uint8_t __stream_start[];
extern "C" const uint8_t __stream_end[];
extern "C" CLzmaProb __probs_start[];

// startup.S: restores the stack pointer startup gave us and jumps to entry
// with a0 to a3.
extern "C" [[noreturn]] void enter_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                          uint32_t entry);

namespace
{

[[noreturn]] void halt_system()
{
	console_printf("\nSystem halted!\n");
	halt_forever();
}

// Make the decoded kernel visible to instruction fetch.
void flush_caches(uint32_t start, uint32_t size)
{
	uint32_t first = start & ~(loader::cache_line - 1);
	uint32_t last = (start + size - 1) & ~(loader::cache_line - 1);
	for (uint32_t line = first; line <= last; line += loader::cache_line)
		asm volatile("cache 0x15, 0(%0)\n\t"
		             "cache 0x10, 0(%0)"
		             :
		             : "r"(line)
		             : "memory");
}

} // namespace

extern "C" [[noreturn]] void decompress_and_boot(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
	// Every console call below clobbers the argument registers.
	const uint32_t boot_args[4] = {a0, a1, a2, a3};

	console_printf("\n\nVantrel kernel loader for AR7XXX/AR9XXX\n");
	console_printf("Running from its relocated copy at %08x\n", loader::link_address);

	loader_bss.kernel_address = loader::load_address;
	loader_bss.input = __stream_start;
	loader_bss.remaining = static_cast<uint32_t>(__stream_end - __stream_start);

	uint8_t props[5];
	for (uint8_t &b : props)
		b = static_cast<uint8_t>(next_header_byte());
	uint32_t size = 0;
	for (int i = 0; i < 4; ++i)
		size |= next_header_byte() << (8 * i);
	loader_bss.kernel_size = size;
	// The high word of the size cannot describe anything that fits in RAM.
	for (int i = 0; i < 4; ++i)
		next_header_byte();

	if (props[0] >= loader::lzma_props_limit) {
		console_printf("Incorrect LZMA stream properties!\n");
		halt_system();
	}
	uint32_t d = props[0];
	uint32_t pb = 0;
	while (d >= 45) {
		d -= 45;
		++pb;
	}
	uint32_t lp = 0;
	while (d >= 9) {
		d -= 9;
		++lp;
	}
	loader_bss.decoder.pb = pb;
	loader_bss.decoder.lp = lp;
	loader_bss.decoder.lc = d;

	console_printf("Decompressing kernel... ");

	loader_bss.decoder.probs = __probs_start;
	uint32_t count = lzma_probs_count(loader_bss.decoder.lc, loader_bss.decoder.lp);
	for (uint32_t i = 0; i < count; ++i)
		loader_bss.decoder.probs[i] = lzma_prob_initial;

	uint8_t *kernel = reinterpret_cast<uint8_t *>(loader_bss.kernel_address);
	if (!lzma_decode(loader_bss.decoder, loader_bss.input, loader_bss.remaining, kernel,
	                 loader_bss.kernel_size)) {
		console_printf("failed, ");
		console_printf("data error!\n");
		halt_system();
	}
	console_printf("done!\n");

	flush_caches(loader_bss.kernel_address, loader_bss.kernel_size);

	console_printf("Starting kernel at %08x...\n\n", loader_bss.kernel_address);
	enter_kernel(boot_args[0], boot_args[1], boot_args[2], boot_args[3],
	             loader_bss.kernel_address);
}
