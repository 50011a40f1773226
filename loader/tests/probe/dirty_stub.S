/*
 * Entered instead of the boot image: leaves the coprocessor 0 registers that
 * startup sets in a dirty state, records what it left, then enters the boot
 * image at the load address as the board's boot loader would.
 */
	.set	noreorder
	.set	mips32r2
	.section .startup, "ax", @progbits
	.globl	dirty_stub
dirty_stub:
	li	$t0, 0x12345678
	mtc0	$t0, $18		/* WatchLo */
	li	$t0, 0x40000ff8
	mtc0	$t0, $19		/* WatchHi */
	/* EXL and ERL keep us in kernel mode with user KSU and IE set. */
	mfc0	$t0, $12
	li	$t1, 0x0000ff1f
	or	$t0, $t0, $t1
	li	$t1, ~0x10000000	/* CU0 off */
	and	$t0, $t0, $t1
	mtc0	$t0, $12
	ehb
	li	$t0, 0x300		/* software interrupt requests */
	mtc0	$t0, $13
	mfc0	$t0, $16
	li	$t1, ~7
	and	$t0, $t0, $t1
	ori	$t0, $t0, 2		/* KSEG0 uncached */
	mtc0	$t0, $16
	li	$t0, 0x55
	mtc0	$t0, $11		/* Compare */
	ehb

	li	$t2, 0x80040000
	mfc0	$t0, $12
	sw	$t0, 0($t2)
	mfc0	$t0, $16
	sw	$t0, 4($t2)
	mfc0	$t0, $13
	sw	$t0, 8($t2)
	mfc0	$t0, $18
	sw	$t0, 12($t2)
	mfc0	$t0, $19
	sw	$t0, 16($t2)

	li	$t9, 0x80060000
	jr	$t9
	nop
