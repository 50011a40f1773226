// Binary translation catalogues: each archive is mapped whole; an index
// of 16-byte entries sorted by key sits before the 4-byte trailer that
// gives its offset. Every offset read from a file is checked against the
// file's size before it is used.
#include "template.hpp"

#include <fcntl.h>
#include <glob.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tpl
{
namespace
{

struct archive {
	const unsigned char *map;
	size_t size;
	const unsigned char *index;
	uint32_t count;
	archive *next;
};

struct catalog {
	char lang[32];
	archive *archives;
	catalog *next;
};

catalog *loaded = nullptr;
catalog *active = nullptr;

uint32_t be32(const unsigned char *p)
{
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

archive *open_archive(const char *path)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	struct stat st;
	if (fstat(fd, &st) < 0 || st.st_size < 4 || uint64_t(st.st_size) > 0xFFFFFFFFu) {
		close(fd);
		return nullptr;
	}
	size_t size = size_t(st.st_size);
	void *map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
	close(fd);
	if (map == MAP_FAILED)
		return nullptr;
	auto m = static_cast<const unsigned char *>(map);
	uint32_t idx = be32(m + size - 4);
	if (idx > size - 4) {
		munmap(map, size);
		return nullptr;
	}
	auto a = static_cast<archive *>(malloc(sizeof(archive)));
	if (!a) {
		munmap(map, size);
		return nullptr;
	}
	a->map = m;
	a->size = size;
	a->index = m + idx;
	a->count = uint32_t((size - 4 - idx) / 16);
	a->next = nullptr;
	return a;
}

bool archive_find(const archive *a, uint32_t key, const char **text, size_t *len)
{
	uint32_t lo = 0, hi = a->count;
	while (lo < hi) {
		uint32_t mid = lo + (hi - lo) / 2;
		const unsigned char *e = a->index + size_t(mid) * 16;
		uint32_t k = be32(e);
		if (k < key) {
			lo = mid + 1;
		} else if (k > key) {
			hi = mid;
		} else {
			uint32_t off = be32(e + 8), n = be32(e + 12);
			if (off > a->size || n > a->size - off)
				return false;
			*text = reinterpret_cast<const char *>(a->map) + off;
			*len = n;
			return true;
		}
	}
	return false;
}

catalog *find_loaded(const char *lang)
{
	for (catalog *c = loaded; c; c = c->next)
		if (!strcmp(c->lang, lang))
			return c;
	return nullptr;
}

} // namespace

bool catalog_active()
{
	return active != nullptr;
}

bool catalog_lookup(uint32_t key, const char **text, size_t *len)
{
	if (!active)
		return false;
	for (archive *a = active->archives; a; a = a->next)
		if (archive_find(a, key, text, len))
			return true;
	return false;
}

bool catalog_load(const char *lang, const char *dir)
{
	if (strlen(lang) >= sizeof(catalog::lang))
		return false;
	if (catalog *c = find_loaded(lang)) {
		active = c;
		return true;
	}
	size_t plen = strlen(dir) + strlen(lang) + 16;
	char *pattern = static_cast<char *>(malloc(plen));
	if (!pattern)
		return false;
	snprintf(pattern, plen, "%s/*.%s.ymo", dir, lang);
	glob_t g;
	int rc = glob(pattern, 0, nullptr, &g);
	free(pattern);
	if (rc != 0) {
		if (rc == GLOB_NOMATCH)
			globfree(&g);
		return false;
	}
	archive *list = nullptr;
	for (size_t i = 0; i < g.gl_pathc; i++) {
		if (archive *a = open_archive(g.gl_pathv[i])) {
			a->next = list;
			list = a;
		}
	}
	globfree(&g);
	if (!list)
		return false;
	auto c = static_cast<catalog *>(calloc(1, sizeof(catalog)));
	if (!c) {
		while (list) {
			archive *n = list->next;
			munmap(const_cast<unsigned char *>(list->map), list->size);
			free(list);
			list = n;
		}
		return false;
	}
	strcpy(c->lang, lang);
	c->archives = list;
	c->next = loaded;
	loaded = c;
	active = c;
	return true;
}

bool catalog_change(const char *lang)
{
	if (catalog *c = find_loaded(lang)) {
		active = c;
		return true;
	}
	return false;
}

void catalog_close(const char *lang)
{
	for (catalog **pp = &loaded; *pp; pp = &(*pp)->next) {
		catalog *c = *pp;
		if (strcmp(c->lang, lang))
			continue;
		*pp = c->next;
		if (active == c)
			active = nullptr;
		for (archive *a = c->archives; a;) {
			archive *n = a->next;
			munmap(const_cast<unsigned char *>(a->map), a->size);
			free(a);
			a = n;
		}
		free(c);
		return;
	}
}

int catalog_plural_form(long n)
{
	// Without a rule, or with one that fails (a division by zero), the
	// usual two forms: singular for one, plural otherwise.
	long form = n != 1;
	const char *text;
	size_t len;
	if (catalog_lookup(0, &text, &len)) {
		static const char tag[] = "plural=";
		for (size_t i = 0; i + sizeof tag - 1 <= len; i++) {
			if (memcmp(text + i, tag, sizeof tag - 1))
				continue;
			size_t start = i + sizeof tag - 1;
			long v;
			if (plural_eval(text + start, len - start, n, &v) && v >= 0 && v < 1000)
				form = v;
			break;
		}
	}
	return int(form);
}

bool catalog_entry(size_t n, uint32_t *key, const char **text, size_t *len)
{
	if (!active)
		return false;
	for (archive *a = active->archives; a; a = a->next) {
		if (n >= a->count) {
			n -= a->count;
			continue;
		}
		const unsigned char *e = a->index + n * 16;
		uint32_t off = be32(e + 8), size = be32(e + 12);
		*key = be32(e);
		// An entry pointing outside the file is given as an empty text.
		if (off > a->size || size > a->size - off)
			off = 0, size = 0;
		*text = reinterpret_cast<const char *>(a->map) + off;
		*len = size;
		return true;
	}
	return false;
}

} // namespace tpl
