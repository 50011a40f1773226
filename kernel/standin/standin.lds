OUTPUT_FORMAT("elf32-tradbigmips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
	. = 0x80060000;
	.text : {
		KEEP(*(.head))
		*(.text .text.*)
		*(.rodata .rodata.*)
	}
	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.data) *(.bss)
	}
}

ASSERT(_start == 0x80060000, "the kernel image is entered at its first byte")
