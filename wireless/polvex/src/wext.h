// The wireless-extensions backend's scan stream reader (tests, fuzz).
#pragma once

#include "internal.h"

struct wext_range_freq {
	double hz;
	int channel;
};

// The event stream of a scan into entries of at most `size` bytes; the
// bytes stored. `version` is the compiled wireless-extensions version.
int wext_parse_stream(const uint8_t *data, size_t len, int version, const wext_range_freq *freqs,
                      int nfreqs, uint8_t max_qual, char *out, int size);
