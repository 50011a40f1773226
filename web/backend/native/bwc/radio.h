/*
 * Radio figures through the wireless information library, loaded at run
 * time: the first file matching the pattern that loads is used, so the
 * sampler runs (without radio files) on an image without the library.
 */
#ifndef BWC_RADIO_H
#define BWC_RADIO_H

#include "ring.h"

struct polvex_ops;

namespace bwc
{

constexpr const char *RADIO_LIBRARY_PATTERN = "/usr/lib/libpolvex.so*";

class radio_source
{
public:
	radio_source() = default;
	radio_source(const radio_source &) = delete;
	radio_source &operator=(const radio_source &) = delete;
	~radio_source();

	// true when a library file matching `pattern` loaded.
	bool load(const char *pattern = RADIO_LIBRARY_PATTERN);
	bool loaded() const
	{
		return handle_ != nullptr;
	}
	// Asks the library for a backend of `ifname` until one answers; the
	// first table obtained serves every later interface.
	bool has_table(const char *ifname);
	// rate, rssi and noise of `ifname` (0 where a call fails or its slot
	// is empty); needs a table.
	void sample(const char *ifname, radio_record &rec) const;
	// Calls the library's finish function and unloads it.
	void unload();

private:
	void *handle_ = nullptr;
	const polvex_ops *(*backend_)(const char *) = nullptr;
	const polvex_ops *ops_ = nullptr;
};

} // namespace bwc

#endif
