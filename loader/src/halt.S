/* The loader's final state after a fatal message. */
	.set	noreorder

	.text
	/* Interrupts are off: only a reset leaves this loop. */
	.globl	halt_forever
	.type	halt_forever, @function
halt_forever:
	b	halt_forever
	nop
	.size	halt_forever, . - halt_forever
