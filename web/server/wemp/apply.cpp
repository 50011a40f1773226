// Applying staged changes. With rollback, each changed package is first
// copied into the run directory, then committed and announced; unless the
// applying session confirms in time, the copies are put back and announced
// again. Only one such apply is pending at a time.
#include "wemp.h"

#include <libdalk/dalk.h>
#include <libsarn/blobval.h>
#include <libsarn/slog.h>
#include <libvesk.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

struct snapshot {
	std::string package;
	bool existed;
};

struct pending_apply {
	bool active = false;
	std::string session_id;
	std::vector<snapshot> snapshots;
	sloop_timeout timer{};
};

pending_apply pending;
std::set<std::string> committed;

std::string snapshot_name(const std::string &package)
{
	return "snapshot-" + package;
}

bool read_file(const std::string &path, std::string &out, bool &exists)
{
	FILE *f = fopen(path.c_str(), "re");
	if (!f) {
		exists = false;
		return errno == ENOENT;
	}
	exists = true;
	char buf[4096];
	size_t n;
	out.clear();
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);
	bool ok = !ferror(f);
	fclose(f);
	return ok;
}

void drop_snapshots()
{
	for (const auto &s : pending.snapshots)
		if (s.existed)
			rundir_remove(snapshot_name(s.package));
	pending.snapshots.clear();
}

void end_pending()
{
	sloop_timeout_cancel(&pending.timer);
	drop_snapshots();
	pending.active = false;
	pending.session_id.clear();
}

// Puts one package back as it was, through the store so that its lock is
// honoured.
bool restore(const snapshot &s)
{
	std::string path = wemp_cfg.confdir + "/" + s.package;
	if (!s.existed)
		return unlink(path.c_str()) == 0 || errno == ENOENT;
	FILE *f = rundir_open_file(snapshot_name(s.package));
	if (!f)
		return false;
	dalk_context *ctx = dalk_alloc_context();
	bool ok = false;
	if (ctx) {
		dalk_set_confdir(ctx, wemp_cfg.confdir.c_str());
		dalk_set_savedir(ctx, wemp_cfg.default_savedir.c_str());
		dalk_package *p = nullptr;
		if (dalk_import(ctx, f, s.package.c_str(), &p, true) == DALK_OK && p)
			ok = dalk_commit(ctx, &p, true) == DALK_OK;
	}
	fclose(f);
	if (ctx)
		dalk_free_context(ctx);
	return ok;
}

void restore_all()
{
	std::vector<snapshot> snaps = pending.snapshots;
	for (const auto &s : snaps) {
		if (!restore(s))
			SLOG_ERR("cannot restore the package %s", s.package.c_str());
		announce_change(s.package);
	}
	end_pending();
}

void timer_cb(sloop_timeout *)
{
	SLOG_NOTICE("apply not confirmed in time, rolling back");
	restore_all();
}

// Packages with changes staged in `dir`.
std::vector<std::string> staged_packages(const std::string &dir)
{
	std::vector<std::string> out;
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d))
			if (valid_package_name(e->d_name))
				out.push_back(e->d_name);
		closedir(d);
	}
	std::sort(out.begin(), out.end());
	return out;
}

struct event_call {
	vesk_request req{};
};

void event_done(vesk_request *req, int ret)
{
	if (ret)
		SLOG_WARN("service event: %s", vesk_strerror(ret));
	delete container_of(req, event_call, req);
}

} // namespace

void announce_change(const std::string &package)
{
	vesk_context *ctx = wemp_bus();
	uint32_t id;
	if (!ctx || vesk_lookup_id(ctx, "service", &id) != VESK_STATUS_OK) {
		SLOG_WARN("cannot announce the change of %s", package.c_str());
		return;
	}
	blob_buf b{};
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "type", "config.change");
	void *t = blobval_open_table(&b, "data");
	blobval_add_string(&b, "package", package.c_str());
	blobval_close_table(&b, t);
	// Not waited for: the service manager may well be busy with the
	// reload of an earlier change.
	auto *c = new event_call;
	if (vesk_invoke_async(ctx, id, "event", b.head, &c->req) == VESK_STATUS_OK) {
		c->req.complete_cb = event_done;
		vesk_complete_request_async(ctx, &c->req);
	} else {
		delete c;
	}
	blob_buf_free(&b);
}

void apply_note_commit(const std::string &package)
{
	committed.insert(package);
}

int apply_start(session *s, bool rollback, int timeout_s)
{
	if (pending.active)
		return VESK_STATUS_PERMISSION_DENIED;
	if (!rollback) {
		std::set<std::string> done;
		done.swap(committed);
		for (const auto &p : done)
			announce_change(p);
		return VESK_STATUS_OK;
	}
	std::string savedir = wemp_cfg.default_savedir;
	if (s) {
		const std::string &dir = session_delta_dir(s);
		if (dir.empty())
			return VESK_STATUS_UNKNOWN_ERROR;
		savedir = rundir_path(dir);
	}
	std::vector<std::string> pkgs = staged_packages(savedir);
	if (pkgs.empty())
		return VESK_STATUS_NO_DATA;
	if (s)
		for (const auto &p : pkgs)
			if (!session_access(s, "dalk", p.c_str(), "write"))
				return VESK_STATUS_PERMISSION_DENIED;
	for (const auto &p : pkgs) {
		std::string data;
		bool exists;
		if (!read_file(wemp_cfg.confdir + "/" + p, data, exists) ||
		    (exists && !rundir_write_file(snapshot_name(p), data))) {
			SLOG_ERR("cannot keep a copy of the package %s", p.c_str());
			drop_snapshots();
			return VESK_STATUS_UNKNOWN_ERROR;
		}
		pending.snapshots.push_back({p, exists});
	}
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx) {
		drop_snapshots();
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	dalk_set_confdir(ctx, wemp_cfg.confdir.c_str());
	dalk_set_savedir(ctx, savedir.c_str());
	size_t done = 0;
	for (; done < pkgs.size(); done++) {
		dalk_package *p = nullptr;
		if (dalk_load(ctx, pkgs[done].c_str(), &p) != DALK_OK ||
		    dalk_commit(ctx, &p, false) != DALK_OK)
			break;
	}
	dalk_free_context(ctx);
	if (done < pkgs.size()) {
		// Put back what was committed already; nothing is announced.
		SLOG_ERR("cannot commit the package %s", pkgs[done].c_str());
		for (size_t i = 0; i < done; i++)
			restore(pending.snapshots[i]);
		drop_snapshots();
		return VESK_STATUS_UNKNOWN_ERROR;
	}
	pending.active = true;
	pending.session_id = s ? s->id : session_zero_id;
	pending.timer.cb = timer_cb;
	for (const auto &p : pkgs) {
		committed.erase(p);
		announce_change(p);
	}
	if (timeout_s <= 0)
		timeout_s = 90;
	int64_t ms = (int64_t)timeout_s * 1000;
	sloop_timeout_set(&pending.timer, ms > INT32_MAX ? INT32_MAX : (int)ms);
	return VESK_STATUS_OK;
}

int apply_confirm(const char *session_id)
{
	if (!pending.active || !consttime_equal(session_id, pending.session_id))
		return VESK_STATUS_NO_DATA;
	end_pending();
	return VESK_STATUS_OK;
}

int apply_rollback(const char *session_id)
{
	if (!pending.active || !consttime_equal(session_id, pending.session_id))
		return VESK_STATUS_NO_DATA;
	restore_all();
	return VESK_STATUS_OK;
}

void apply_done()
{
	end_pending();
	committed.clear();
}
