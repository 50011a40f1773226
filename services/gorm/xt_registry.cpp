// The extension registry. Debian's extensions are shared objects that
// register themselves from their constructors when libxtables loads them;
// a library loaded once never registers again. The program therefore
// provides the registration entry points itself, remembers every
// extension, and registers them all again whenever a table is opened
// (for the other family, or after the library's lists were emptied).
#include "xt_registry.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>
#include <vector>
#include <xtables.h>

extern "C" {
extern struct xtables_match *xtables_pending_matches;
extern struct xtables_target *xtables_pending_targets;
void init_extensions(void) __attribute__((weak));
void init_extensions4(void) __attribute__((weak));
void init_extensions6(void) __attribute__((weak));
}

namespace
{

std::vector<xtables_match *> &recorded_matches()
{
	static std::vector<xtables_match *> list;
	return list;
}

std::vector<xtables_target *> &recorded_targets()
{
	static std::vector<xtables_target *> list;
	return list;
}

template <typename T> void remember(std::vector<T *> &list, T *ext)
{
	for (T *e : list)
		if (e == ext)
			return;
	list.push_back(ext);
}

template <typename F> F next_definition(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
xtables_register_match(struct xtables_match *me)
{
	static auto next = next_definition<void (*)(xtables_match *)>("xtables_register_match");
	remember(recorded_matches(), me);
	if (next)
		next(me);
}

extern "C" __attribute__((visibility("default"))) void
xtables_register_target(struct xtables_target *me)
{
	static auto next = next_definition<void (*)(xtables_target *)>("xtables_register_target");
	remember(recorded_targets(), me);
	if (next)
		next(me);
}

extern "C" __attribute__((visibility("default"))) void get_kernel_version(void)
{
	utsname u;
	int major = 0, minor = 0, patch = 0;
	if (!uname(&u))
		sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
	kernel_version = major << 16 | minor << 8 | patch;
}

void gorm_xt_reregister()
{
	xtables_matches = nullptr;
	xtables_pending_matches = nullptr;
	xtables_targets = nullptr;
	xtables_pending_targets = nullptr;
	if (init_extensions)
		init_extensions();
	if (init_extensions4)
		init_extensions4();
	if (init_extensions6)
		init_extensions6();
	// The library refuses an extension that still looks linked into a list.
	std::vector<xtables_match *> matches = recorded_matches();
	std::vector<xtables_target *> targets = recorded_targets();
	for (xtables_match *m : matches)
		m->next = nullptr;
	for (xtables_target *t : targets)
		t->next = nullptr;
	for (xtables_match *m : matches)
		xtables_register_match(m);
	for (xtables_target *t : targets)
		xtables_register_target(t);
}
