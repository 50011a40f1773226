/*
 * loader.bin: code, then the read-only strings, then the LZMA-alone stream
 * (the one input file named *.lzma) up to its last byte. The BSS, the stack
 * and the probability array follow the image and are not part of it.
 */
OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
	. = 0x81800000;
	__image_start = .;

	.text : {
		KEEP(*(.startup))
		*(.text .text.*)
	}
	.rodata ALIGN(4) : {
		*(.rodata .rodata.*)
	}
	.stream ALIGN(4) : {
		__stream_start = .;
		KEEP(*.lzma(.data))
		__stream_end = .;
	}
	.bss ALIGN(32) : {
		__bss_start = .;
		*(.bss.loader)
		__bss_end = .;
	}
	__stack_top = __bss_end + 8192;
	__probs_start = __stack_top;

	/* Anything else would land between the parts above or behind them. */
	.unexpected : {
		__unexpected_start = .;
		*(.data .data.* .sdata .sdata.* .sbss .sbss.* .bss .bss.* COMMON)
		*(.got .got.* .init_array* .fini_array* .ctors* .dtors*)
		__unexpected_end = .;
	}

	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
		*(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.mdebug.*) *(.MIPS.options)
	}
}

ASSERT(startup == 0x81800000, "startup must be the first byte of loader.bin")
ASSERT(__stream_end > __stream_start, "the LZMA stream is missing")
ASSERT(__bss_start == ALIGN(__stream_end, 32), "the BSS must start at the next 32-byte boundary")
ASSERT(__bss_end - __bss_start == 32, "the BSS holds exactly eight words")
ASSERT(__unexpected_end == __unexpected_start, "the loader must have no data besides its BSS")
