// Random numbers from the system's random device.
#pragma once
#include <stddef.h>
#include <stdint.h>

int random_open();
void random_bytes(void *buf, size_t len);
int32_t random_int32();
