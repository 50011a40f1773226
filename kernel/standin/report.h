/*
 * Where the stand-in kernel leaves what it found on entry, for the boot
 * emulator's tests. Below the kernel image, so the image itself stays as
 * decoded. Word offsets from standin_report_address.
 */
#ifndef STANDIN_REPORT_H
#define STANDIN_REPORT_H

#define STANDIN_REPORT_ADDRESS 0x80050000
#define STANDIN_REPORT_A0 0
#define STANDIN_REPORT_A1 4
#define STANDIN_REPORT_A2 8
#define STANDIN_REPORT_A3 12
#define STANDIN_REPORT_SP 16
#define STANDIN_REPORT_STATUS 20
#define STANDIN_REPORT_CAUSE 24
#define STANDIN_REPORT_CONFIG 28
#define STANDIN_REPORT_WATCHLO 32
#define STANDIN_REPORT_WATCHHI 36
#define STANDIN_REPORT_COMPARE 40
#define STANDIN_REPORT_MAGIC 44
#define STANDIN_REPORT_SIZE 48
/* Written last: the record is complete. */
#define STANDIN_MAGIC 0x4b726e6c

#endif
