OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(dirty_stub)
SECTIONS
{
	. = 0x80001000;
	.text : { KEEP(*(.startup)) }
	/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.text) *(.data) *(.bss) }
}
