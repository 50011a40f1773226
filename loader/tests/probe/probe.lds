OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(probe_start)
SECTIONS
{
	. = 0x80060000;
	.text : { KEEP(*(.startup)) *(.text .text.*) }
	.rodata ALIGN(4) : { *(.rodata .rodata.*) }
	probe_stack_top = ALIGN(16) + 16384;
	/DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
