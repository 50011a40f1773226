#include "radio.h"

#include <cstring>
#include <dlfcn.h>
#include <glob.h>
#include <polvex.h>
#include <string>

namespace bwc
{

namespace
{

int call(int (*op)(const char *, int *), const char *ifname)
{
	int v = 0;
	if (!op || op(ifname, &v))
		return 0;
	return v;
}

} // namespace

radio_source::~radio_source()
{
	unload();
}

bool radio_source::load(const char *pattern)
{
	// "<path>*" matches <path> itself first when it exists, since a name
	// sorts before its own extensions: trying it before listing the whole
	// directory (a large one on an image's /usr/lib) picks the same file.
	// (A name without a slash would have dlopen search its own paths.)
	std::string literal;
	size_t len = strcspn(pattern, "*?[\\");
	if (len && pattern[len] == '*' && !pattern[len + 1] && memchr(pattern, '/', len)) {
		literal.assign(pattern, len);
		handle_ = dlopen(literal.c_str(), RTLD_LAZY);
	}
	if (!handle_) {
		glob_t g;
		if (glob(pattern, 0, nullptr, &g) == 0) {
			for (size_t i = 0; i < g.gl_pathc && !handle_; i++)
				if (literal != g.gl_pathv[i])
					handle_ = dlopen(g.gl_pathv[i], RTLD_LAZY);
		}
		globfree(&g);
	}
	if (handle_)
		backend_ = reinterpret_cast<const polvex_ops *(*)(const char *)>(
		        dlsym(handle_, "polvex_backend"));
	return handle_ != nullptr;
}

bool radio_source::has_table(const char *ifname)
{
	if (!ops_ && backend_)
		ops_ = backend_(ifname);
	return ops_ != nullptr;
}

void radio_source::sample(const char *ifname, radio_record &rec) const
{
	rec.rate = uint32_t(call(ops_->bitrate, ifname));
	rec.rssi = uint8_t(call(ops_->signal, ifname));
	rec.noise = uint8_t(call(ops_->noise, ifname));
}

void radio_source::unload()
{
	if (!handle_)
		return;
	auto finish = reinterpret_cast<void (*)(void)>(dlsym(handle_, "polvex_finish"));
	if (finish)
		finish();
	dlclose(handle_);
	handle_ = nullptr;
	backend_ = nullptr;
	ops_ = nullptr;
}

} // namespace bwc
