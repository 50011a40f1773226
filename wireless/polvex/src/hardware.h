// The hardware database and calibration data readers, with their paths
// given, for the library's tests.
#pragma once

#include "internal.h"

#include <cstdio>

// Reads one line into buf; the rest of a longer line is skipped.
bool polvex_read_line(FILE *f, char *buf, size_t size);
bool polvex_hardware_parse(const char *line, polvex_hardware_entry *e);
polvex_hardware_entry *polvex_hardware_in(const char *path, const polvex_hardware_id *id);
// The ids of calibration data (16-bit words, most significant byte first).
void polvex_hardware_id_scan(const uint8_t *data, size_t size, polvex_hardware_id *id);
int polvex_hardware_id_from_mtd_at(const char *proc_mtd, const char *block_prefix,
                                   polvex_hardware_id *id);
