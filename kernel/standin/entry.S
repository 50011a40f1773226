/*
 * Stand-in for the kernel image: linked at 0x80060000 and entered at its
 * first byte like the real one. It records the registers the loader hands
 * over, prints one line and stops.
 */
#include "report.h"

	.set	noreorder
	.set	mips32r2

	.section .head, "ax", @progbits
	.globl	_start
_start:
	/* Zero words execute as no-operation instructions. */
	.space	0x400
	j	kernel_entry
	nop

	.text
kernel_entry:
	li	$t0, STANDIN_REPORT_ADDRESS
	sw	$a0, STANDIN_REPORT_A0($t0)
	sw	$a1, STANDIN_REPORT_A1($t0)
	sw	$a2, STANDIN_REPORT_A2($t0)
	sw	$a3, STANDIN_REPORT_A3($t0)
	sw	$sp, STANDIN_REPORT_SP($t0)
	mfc0	$t1, $12
	sw	$t1, STANDIN_REPORT_STATUS($t0)
	mfc0	$t1, $13
	sw	$t1, STANDIN_REPORT_CAUSE($t0)
	mfc0	$t1, $16
	sw	$t1, STANDIN_REPORT_CONFIG($t0)
	mfc0	$t1, $18
	sw	$t1, STANDIN_REPORT_WATCHLO($t0)
	mfc0	$t1, $19
	sw	$t1, STANDIN_REPORT_WATCHHI($t0)
	mfc0	$t1, $11
	sw	$t1, STANDIN_REPORT_COMPARE($t0)
	li	$t1, STANDIN_MAGIC
	sw	$t1, STANDIN_REPORT_MAGIC($t0)

	li	$t2, 0xb8020000
	la	$t3, message
next:
	lbu	$t4, 0($t3)
	beqz	$t4, stop
	nop
wait:
	lw	$t5, 0x14($t2)
	andi	$t5, $t5, 0x20
	beqz	$t5, wait
	nop
	sw	$t4, 0($t2)
	b	next
	addiu	$t3, $t3, 1

stop:
	b	stop
	nop

	.section .rodata
message:
	.asciz	"Stand-in kernel entered\r\n"
