#include "delta.h"
#include "file_write.h"
#include "lock.h"
#include "parse.h"
#include "tokenizer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace dalk
{

namespace
{

struct command_name {
	dalk_command cmd;
	const char *word;
	int min_args, max_args;
};

const command_name commands[] = {
        {DALK_CMD_ADD, "add", 2, 2},         {DALK_CMD_SECTION, "section", 2, 2},
        {DALK_CMD_CHANGE, "option", 3, 3},   {DALK_CMD_LIST_ADD, "list", 3, 3},
        {DALK_CMD_LIST_DEL, "unlist", 3, 3}, {DALK_CMD_REMOVE, "delete", 1, 2},
        {DALK_CMD_RENAME, "rename", 2, 3},   {DALK_CMD_REORDER, "reorder", 2, 2},
};

const command_name *by_cmd(dalk_command c)
{
	for (const auto &n : commands)
		if (n.cmd == c)
			return &n;
	return nullptr;
}

void arg(std::string &out, const char *s)
{
	out.push_back(' ');
	quote(out, s ? s : "");
}

} // namespace

void format_delta(std::string &out, const dalk_delta *d)
{
	const command_name *n = by_cmd(d->cmd);
	if (!n)
		return;
	out.append(n->word);
	arg(out, d->section);
	if (d->e.name)
		arg(out, d->e.name);
	if (d->value)
		arg(out, d->value);
	out.push_back('\n');
}

void parse_delta(std::string_view text, dalk_list *out)
{
	tokenizer tk(text);
	token_line l;
	for (;;) {
		int r = tk.next(l);
		if (r == 0)
			break;
		if (r < 0) {
			if (!tk.resync())
				break;
			continue;
		}
		const command_name *n = nullptr;
		for (const auto &c : commands)
			if (l.words[0] == c.word)
				n = &c;
		int args = static_cast<int>(l.words.size()) - 1;
		if (!n || args < n->min_args || args > n->max_args)
			continue;
		const char *section = l.words[1].c_str();
		const char *option = nullptr;
		const char *value = nullptr;
		switch (n->cmd) {
		case DALK_CMD_ADD:
		case DALK_CMD_SECTION:
		case DALK_CMD_REORDER:
			value = l.words[2].c_str();
			break;
		case DALK_CMD_CHANGE:
		case DALK_CMD_LIST_ADD:
		case DALK_CMD_LIST_DEL:
			option = l.words[2].c_str();
			value = l.words[3].c_str();
			break;
		case DALK_CMD_REMOVE:
			if (args == 2)
				option = l.words[2].c_str();
			break;
		case DALK_CMD_RENAME:
			if (args == 3)
				option = l.words[2].c_str();
			value = l.words[args].c_str();
			break;
		}
		dalk_delta *d = delta_new(n->cmd, section, option, value);
		list_add_tail(out, &d->e.list);
	}
}

void apply_delta(dalk_context *ctx, dalk_package *p, dalk_list *deltas)
{
	bool saved = ctx->internal;
	ctx->internal = true;
	// A section added in this delta whose generated name has been taken
	// meanwhile (another writer committed one like it) is added under a new
	// name, and the later records follow it there.
	std::unordered_map<std::string, std::string> moved;
	try {
		dalk_foreach_element(deltas, e)
		{
			dalk_delta *d = dalk_to_delta(e);
			auto m = moved.find(d->section);
			const char *section = m == moved.end() ? d->section : m->second.c_str();
			if (d->cmd == DALK_CMD_ADD) {
				dalk_section *s = nullptr;
				if (op_add_section(ctx, p, d->value, section, &s) ==
				            DALK_ERR_DUPLICATE &&
				    op_add_section(ctx, p, d->value, nullptr, &s) == DALK_OK)
					moved[d->section] = s->e.name;
				continue;
			}
			if (d->cmd == DALK_CMD_SECTION) {
				op_set_section(ctx, p, section, d->value, nullptr);
				continue;
			}
			dalk_section *s = find_section(p, section);
			if (!s)
				continue;
			switch (d->cmd) {
			case DALK_CMD_CHANGE:
				op_set_option(ctx, s, d->e.name, d->value);
				break;
			case DALK_CMD_LIST_ADD:
				op_list_add(ctx, s, d->e.name, d->value);
				break;
			case DALK_CMD_LIST_DEL:
				op_list_del(ctx, s, d->e.name, d->value);
				break;
			case DALK_CMD_REMOVE:
				op_delete(ctx, s, d->e.name);
				break;
			case DALK_CMD_RENAME:
				op_rename(ctx, s, d->e.name, d->value);
				break;
			case DALK_CMD_REORDER: {
				char *end;
				errno = 0;
				long pos = strtol(d->value, &end, 10);
				if (!*end && end != d->value && !errno && pos >= 0 &&
				    pos <= INT_MAX)
					op_reorder(ctx, s, static_cast<int>(pos));
				break;
			}
			default:
				break;
			}
		}
	} catch (...) {
		ctx->internal = saved;
		throw;
	}
	ctx->internal = saved;
}

std::string delta_file(const char *dir, const char *package)
{
	std::string f = dir;
	f.push_back('/');
	f.append(package);
	return f;
}

void append_records(const std::string &path, const std::string &records)
{
	int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0)
		throw io_error();
	struct stat st;
	if (fstat(fd, &st) < 0) {
		error e = io_error();
		close(fd);
		throw e;
	}
	bool ok = write_all(fd, records);
	int err = errno;
	// A record cut short (a full file system) would swallow the next one
	// appended: the file goes back to where it was. Shrinking needs no space.
	if (!ok)
		while (ftruncate(fd, st.st_size) < 0 && errno == EINTR)
			;
	if (close(fd) < 0 && ok) {
		ok = false;
		err = errno;
		while (truncate(path.c_str(), st.st_size) < 0 && errno == EINTR)
			;
	}
	if (!ok)
		throw error{DALK_ERR_IO, nullptr, err};
}

bool read_delta_file(const char *dir, const char *package, std::string &out, bool locked)
{
	dir_lock lk;
	if (!locked && !lk.lock(dir, false, false))
		return false;
	FILE *f = fopen(delta_file(dir, package).c_str(), "re");
	if (!f)
		return false;
	bool ok = read_stream(f, out);
	int err = errno;
	fclose(f);
	if (!ok)
		throw error{DALK_ERR_IO, nullptr, err};
	return true;
}

} // namespace dalk

using namespace dalk;

extern "C" int dalk_save(dalk_context *ctx, dalk_package *p)
{
	if (!ctx)
		return DALK_ERR_INVAL;
	return guard(ctx, "dalk_save", [&]() -> int {
		if (!p)
			return DALK_ERR_INVAL;
		if (dalk_list_empty(&p->delta))
			return DALK_OK;
		std::string out;
		dalk_foreach_element(&p->delta, e) format_delta(out, dalk_to_delta(e));
		dir_lock lk;
		if (!lk.lock(ctx->savedir, true, true))
			throw io_error();
		append_records(delta_file(ctx->savedir, p->e.name), out);
		lk.unlock();
		// The changes are now staged: move them to the staged list.
		while (!dalk_list_empty(&p->delta)) {
			dalk_list *n = p->delta.next;
			list_del(n);
			if (ctx->flags & DALK_FLAG_SAVED_DELTA)
				list_add_tail(&p->saved_delta, n);
			else
				delta_free(dalk_list_entry(n, dalk_delta));
		}
		return DALK_OK;
	});
}
