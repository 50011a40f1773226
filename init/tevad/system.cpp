// The bus object `system`: board and release facts, run-time figures,
// and the reboot request.
#include "tevad.h"

#include <json-c/json.h>
#include <libsarn/slog.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{

blob_buf b;

std::string first_line(const char *path)
{
	std::ifstream f(path);
	std::string l;
	std::getline(f, l);
	return l;
}

// model and board name: the ones recorded at boot, else the board description
void board_ids(std::string &model, std::string &board)
{
	model = first_line("/tmp/sysinfo/model");
	board = first_line("/tmp/sysinfo/board_name");
	if (!model.empty() && !board.empty())
		return;
	json_object *o = json_object_from_file("/etc/board.json"), *m, *v;
	if (o && json_object_object_get_ex(o, "model", &m)) {
		if (model.empty() && json_object_object_get_ex(m, "name", &v))
			model = json_object_get_string(v);
		if (board.empty() && json_object_object_get_ex(m, "id", &v))
			board = json_object_get_string(v);
	}
	json_object_put(o);
}

std::string cpu_name()
{
	std::ifstream f("/proc/cpuinfo");
	std::string l;
	while (std::getline(f, l)) {
		if (l.compare(0, 11, "system type") && l.compare(0, 10, "model name"))
			continue;
		size_t c = l.find(':');
		if (c != std::string::npos)
			return l.substr(l.find_first_not_of(' ', c + 1));
	}
	return "";
}

// DISTRIB_X='value' lines of the release file
std::map<std::string, std::string> release()
{
	std::map<std::string, std::string> r;
	std::ifstream f("/etc/vantrel_release");
	std::string l;
	while (std::getline(f, l)) {
		size_t eq = l.find('=');
		if (eq == std::string::npos || l.compare(0, 8, "DISTRIB_"))
			continue;
		std::string v = l.substr(eq + 1);
		if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"') && v.back() == v[0])
			v = v.substr(1, v.size() - 2);
		r[l.substr(8, eq - 8)] = v;
	}
	return r;
}

int m_board(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	utsname u;
	uname(&u);
	std::string model, board;
	board_ids(model, board);
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "kernel", u.release);
	blobval_add_string(&b, "hostname", u.nodename);
	blobval_add_string(&b, "system", cpu_name().c_str());
	blobval_add_string(&b, "model", model.c_str());
	blobval_add_string(&b, "board_name", board.c_str());
	auto r = release();
	void *t = blobval_open_table(&b, "release");
	static const char *const fields[][2] = {{"ID", "distribution"},
	                                        {"RELEASE", "version"},
	                                        {"REVISION", "revision"},
	                                        {"TARGET", "target"},
	                                        {"DESCRIPTION", "description"}};
	for (auto &f : fields)
		if (r.count(f[0]))
			blobval_add_string(&b, f[1], r[f[0]].c_str());
	blobval_close_table(&b, t);
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

int m_info(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *)
{
	struct sysinfo si;
	if (sysinfo(&si) < 0)
		return VESK_STATUS_UNKNOWN_ERROR;
	std::map<std::string, uint64_t> mem;
	std::ifstream f("/proc/meminfo");
	std::string key;
	uint64_t kb;
	while (f >> key >> kb) {
		mem[key] = kb * 1024;
		f.ignore(1 << 10, '\n');
	}
	time_t now = time(nullptr);
	tm lt;
	localtime_r(&now, &lt);
	blob_buf_init(&b, 0);
	blobval_add_u32(&b, "localtime", (uint32_t)(now + lt.tm_gmtoff));
	blobval_add_u32(&b, "uptime", (uint32_t)si.uptime);
	void *a = blobval_open_array(&b, "load");
	for (unsigned long l : si.loads)
		blobval_add_u32(&b, nullptr, (uint32_t)l);
	blobval_close_array(&b, a);
	uint64_t unit = si.mem_unit ? si.mem_unit : 1;
	void *m = blobval_open_table(&b, "memory");
	blobval_add_u64(&b, "total", si.totalram * unit);
	blobval_add_u64(&b, "free", si.freeram * unit);
	blobval_add_u64(&b, "shared", si.sharedram * unit);
	blobval_add_u64(&b, "buffered", si.bufferram * unit);
	blobval_add_u64(&b, "available",
	                mem.count("MemAvailable:") ? mem["MemAvailable:"] : si.freeram * unit);
	blobval_add_u64(&b, "cached", mem["Cached:"]);
	blobval_close_table(&b, m);
	void *s = blobval_open_table(&b, "swap");
	blobval_add_u64(&b, "total", si.totalswap * unit);
	blobval_add_u64(&b, "free", si.freeswap * unit);
	blobval_close_table(&b, s);
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

sloop_timeout reboot_timer;

void reboot_now(sloop_timeout *)
{
	state_shutdown(false);
}

int m_reboot(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *)
{
	// after the reply has gone out
	reboot_timer.cb = reboot_now;
	sloop_timeout_set(&reboot_timer, 0);
	return VESK_STATUS_OK;
}

const vesk_method system_methods[] = {
        VESK_METHOD_NOARG("board", m_board),
        VESK_METHOD_NOARG("info", m_info),
        VESK_METHOD_NOARG("reboot", m_reboot),
};

const vesk_object_type system_type = VESK_OBJECT_TYPE("system", system_methods);
vesk_object system_obj;

} // namespace

void system_object_add(vesk_context *ctx)
{
	system_obj.name = "system";
	system_obj.type = &system_type;
	if (vesk_add_object(ctx, &system_obj) != VESK_STATUS_OK)
		slog(LOG_ERR, "Failed to publish the object system");
}
