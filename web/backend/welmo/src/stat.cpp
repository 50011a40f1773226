// The stat table shared by fs.stat, fs.lstat and the file method stat.
#include <string.h>

#include "welmo.hpp"

namespace welmo
{

static const char *type_name(mode_t mode)
{
	switch (mode & S_IFMT) {
	case S_IFREG:
		return "reg";
	case S_IFDIR:
		return "dir";
	case S_IFCHR:
		return "chr";
	case S_IFBLK:
		return "blk";
	case S_IFIFO:
		return "fifo";
	case S_IFLNK:
		return "lnk";
	case S_IFSOCK:
		return "sock";
	default:
		return "unknown";
	}
}

enum field_kind { number_field, type_field, modedec_field, modestr_field };

struct stat_field {
	const char *name;
	field_kind kind;
	lua_Number (*get)(const struct stat &);
};

#define NUMBER_FIELD(n, expr)                                                                      \
	{                                                                                          \
		n, number_field,                                                                   \
		        [](const struct stat &st) { return static_cast<lua_Number>(expr); }        \
	}

static const stat_field stat_fields[] = {
        NUMBER_FIELD("dev", st.st_dev),       NUMBER_FIELD("ino", st.st_ino),
        {"type", type_field, nullptr},        {"modedec", modedec_field, nullptr},
        {"modestr", modestr_field, nullptr},  NUMBER_FIELD("nlink", st.st_nlink),
        NUMBER_FIELD("uid", st.st_uid),       NUMBER_FIELD("gid", st.st_gid),
        NUMBER_FIELD("rdev", st.st_rdev),     NUMBER_FIELD("size", st.st_size),
        NUMBER_FIELD("atime", st.st_atime),   NUMBER_FIELD("mtime", st.st_mtime),
        NUMBER_FIELD("ctime", st.st_ctime),   NUMBER_FIELD("blksize", st.st_blksize),
        NUMBER_FIELD("blocks", st.st_blocks),
};

static void push_field(lua_State *L, const struct stat &st, const stat_field &f)
{
	switch (f.kind) {
	case number_field:
		lua_pushnumber(L, f.get(st));
		break;
	case type_field:
		lua_pushstring(L, type_name(st.st_mode));
		break;
	case modedec_field:
		push_modedec(L, st.st_mode);
		break;
	case modestr_field:
		push_modestr(L, st.st_mode);
		break;
	}
}

void push_stat(lua_State *L, const struct stat &st, const char *field)
{
	if (field) {
		for (const stat_field &f : stat_fields)
			if (strcmp(f.name, field) == 0)
				return push_field(L, st, f);
		lua_pushnil(L);
		return;
	}
	lua_createtable(L, 0, sizeof stat_fields / sizeof stat_fields[0]);
	for (const stat_field &f : stat_fields) {
		push_field(L, st, f);
		lua_setfield(L, -2, f.name);
	}
}

} // namespace welmo
