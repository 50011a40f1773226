	.set	noreorder
	.section .startup, "ax", @progbits
	.globl	probe_start
probe_start:
	la	$sp, probe_stack_top - 16
	la	$t9, format_probe
	jr	$t9
	nop
