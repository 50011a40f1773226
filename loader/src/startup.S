/*
 * First code of the boot image. Entered by the board's boot loader at the
 * load address with its arguments in a0 to a3, which stay untouched here.
 * Runs before any stack exists and is position-independent up to the final
 * jump: only the temporaries, ra and sp are used.
 */
	.set	noreorder
	.set	noat
	.set	mips32r2

	.section .startup, "ax", @progbits
	.globl	startup
	.type	startup, @function
startup:
	/* No watchpoints, no pending software interrupt. */
	mtc0	$zero, $18
	mtc0	$zero, $19
	mtc0	$zero, $13

	/* Kernel mode, interrupts off, coprocessor 0 usable; keep the rest. */
	mfc0	$t0, $12
	li	$t1, 0x1000001f
	or	$t0, $t0, $t1
	xori	$t0, $t0, 0x1f
	mtc0	$t0, $12
	ehb

	/* KSEG0 cacheable, non-coherent, write-back, write-allocate. */
	mfc0	$t0, $16
	li	$t1, ~7
	and	$t0, $t0, $t1
	ori	$t0, $t0, 3
	mtc0	$t0, $16
	nop

	mtc0	$zero, $9
	mtc0	$zero, $11
	ehb

	/* Relocation offset: where we run minus where we are linked. */
	bal	1f
	nop
1:	la	$t0, 1b
	subu	$t1, $ra, $t0
	beqz	$t1, clear_bss
	nop

	/*
	 * Copy upward, word by word, up to the start of the BSS. Correct while
	 * the loaded image lies above the link address or does not overlap it;
	 * the image builder refuses images whose loaded copy would overlap.
	 */
	la	$t2, __image_start
	la	$t3, __bss_start
copy:
	addu	$t4, $t2, $t1
	lw	$t5, 0($t4)
	sw	$t5, 0($t2)
	addiu	$t2, $t2, 4
	slt	$t6, $t2, $t3
	bnez	$t6, copy
	nop

	/* Write the copy back to memory and drop stale instruction lines. */
	la	$t2, __image_start
	li	$t7, ~31
	and	$t2, $t2, $t7
	la	$t3, __bss_start
	and	$t3, $t3, $t7
flush:
	cache	0x15, 0($t2)
	cache	0x10, 0($t2)
	addiu	$t2, $t2, 32
	slt	$t6, $t2, $t3
	bnez	$t6, flush
	nop
	sync

clear_bss:
	la	$t2, __bss_start
	la	$t3, __bss_end
2:	sw	$zero, 0($t2)
	addiu	$t2, $t2, 4
	bne	$t2, $t3, 2b
	nop

	la	$sp, __stack_top - 16
	la	$t9, decompress_and_boot
	jr	$t9
	nop
	.size	startup, . - startup

	.text
	/*
	 * enter_kernel(a0, a1, a2, a3, entry): the boot loader's arguments are
	 * already in a0 to a3; the entry is the fifth argument on the stack.
	 * The kernel gets the stack pointer that startup set.
	 */
	.globl	enter_kernel
	.type	enter_kernel, @function
enter_kernel:
	lw	$t9, 16($sp)
	la	$sp, __stack_top - 16
	jr	$t9
	nop
	.size	enter_kernel, . - enter_kernel
