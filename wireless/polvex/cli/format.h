// Text forms of the library's values, as the polvex command prints them.
// Each returns a buffer of its own, overwritten by its next call.
#pragma once

#include "polvex.h"

const char *format_channel(int ch);
const char *format_frequency(int mhz);
const char *format_signal(int dbm);
const char *format_rate(int kbit);
const char *format_mac(const uint8_t *mac);
const char *format_ciphers(int ciphers);
const char *format_encryption(const polvex_crypto_entry *c); // null: unknown
const char *format_hwmodes(int modes);
