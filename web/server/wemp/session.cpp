// The session table. Ids are 128 random bits; an id from a caller is only
// ever looked up in the table (and never names a file), so the delta
// directory of a session is named after its serial number.
#include "wemp.h"

#include <libsarn/blobval.h>
#include <libsarn/container_of.h>
#include <libsarn/slog.h>

#include <climits>
#include <ctime>
#include <sys/random.h>

const char session_zero_id[SESSION_ID_LEN + 1] = "00000000000000000000000000000000";

namespace
{

std::map<std::string, std::unique_ptr<session>> table;
unsigned next_serial;

void arm(session *s)
{
	if (!s->timeout)
		return;
	int64_t left = s->expires_at - mono_seconds();
	if (left < 0)
		left = 0;
	int ms = left > INT_MAX / 1000 ? INT_MAX / 1000 * 1000 : (int)left * 1000;
	sloop_timeout_set(&s->timer, ms);
}

void expire_cb(sloop_timeout *t)
{
	session *s = container_of(t, session, timer);
	if (s->expires_at > mono_seconds()) {
		arm(s); // a time-out beyond one timer's reach
		return;
	}
	session_destroy(s);
}

void grant_groups(session *s, const std::vector<acl_group> &groups,
                  const std::vector<std::string> &read, const std::vector<std::string> &write)
{
	auto listed = [](const std::vector<std::string> &pats, const std::string &name) {
		for (const auto &p : pats)
			if (acl_pattern_match(p, name))
				return true;
		return false;
	};
	for (const auto &g : groups) {
		if (listed(read, g.name)) {
			s->groups[g.name].insert("read");
			s->grants.insert(s->grants.end(), g.read.begin(), g.read.end());
		}
		if (listed(write, g.name)) {
			s->groups[g.name].insert("write");
			s->grants.insert(s->grants.end(), g.write.begin(), g.write.end());
		}
	}
}

session *make_session(const std::string &id, int timeout)
{
	auto s = std::make_unique<session>();
	s->id = id;
	s->timeout = timeout;
	s->serial = next_serial++;
	s->timer.cb = expire_cb;
	s->expires_at = mono_seconds() + timeout;
	session *r = s.get();
	table[id] = std::move(s);
	arm(r);
	return r;
}

} // namespace

int64_t mono_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec;
}

bool valid_session_id(const char *id)
{
	if (!id)
		return false;
	size_t i = 0;
	for (; id[i]; i++) {
		char c = id[i];
		if (i >= SESSION_ID_LEN ||
		    !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
			return false;
	}
	return i == SESSION_ID_LEN;
}

void sessions_init()
{
	// The unauthenticated session holds the `unauthenticated` groups of
	// every ACL file, read and write alike.
	session *z = make_session(session_zero_id, 0);
	auto groups = acl_load(wemp_cfg.acldir);
	std::vector<std::string> only = {"unauthenticated"};
	grant_groups(z, groups, only, only);
}

void sessions_done()
{
	while (!table.empty())
		session_destroy(table.begin()->second.get());
}

session *session_find(const char *id)
{
	if (!valid_session_id(id))
		return nullptr;
	auto it = table.find(id);
	if (it == table.end())
		return nullptr;
	session *s = it->second.get();
	if (s->timeout) {
		s->expires_at = mono_seconds() + s->timeout;
		arm(s);
	}
	return s;
}

session *session_zero()
{
	auto it = table.find(session_zero_id);
	return it == table.end() ? nullptr : it->second.get();
}

session *session_create(int timeout, const std::vector<std::string> &read,
                        const std::vector<std::string> &write)
{
	std::string id;
	do {
		unsigned char raw[16];
		size_t got = 0;
		while (got < sizeof(raw)) {
			ssize_t n = getrandom(raw + got, sizeof(raw) - got, 0);
			if (n < 0)
				return nullptr;
			got += (size_t)n;
		}
		static const char hex[] = "0123456789abcdef";
		id.clear();
		for (unsigned char c : raw) {
			id += hex[c >> 4];
			id += hex[c & 15];
		}
	} while (id == session_zero_id || table.count(id));
	session *s = make_session(id, timeout);
	grant_groups(s, acl_load(wemp_cfg.acldir), read, write);
	return s;
}

void session_destroy(session *s)
{
	sloop_timeout_cancel(&s->timer);
	if (!s->delta_dir.empty())
		rundir_remove(s->delta_dir);
	table.erase(s->id);
}

int64_t session_expires_in(const session *s)
{
	if (!s->timeout)
		return 0;
	int64_t left = s->expires_at - mono_seconds();
	return left < 0 ? 0 : left;
}

bool session_access(const session *s, const char *scope, const char *object, const char *function)
{
	if (!s || !scope || !object || !function)
		return false;
	for (const auto &g : s->grants)
		if (g.scope == scope && acl_pattern_match(g.object, object) &&
		    acl_pattern_match(g.function, function))
			return true;
	return false;
}

void session_put_acls(blob_buf *b, const session *s)
{
	void *t = blobval_open_table(b, "access-group");
	for (const auto &[name, words] : s->groups) {
		void *a = blobval_open_array(b, name.c_str());
		for (const auto &w : words)
			blobval_add_string(b, nullptr, w.c_str());
		blobval_close_array(b, a);
	}
	blobval_close_table(b, t);
	static const char *const scopes[] = {"vesk", "dalk", "file", "cgi-xfer"};
	for (const char *scope : scopes) {
		std::map<std::string, std::set<std::string>> by_object;
		for (const auto &g : s->grants)
			if (g.scope == scope)
				by_object[g.object].insert(g.function);
		void *st = blobval_open_table(b, scope);
		for (const auto &[obj, fns] : by_object) {
			void *a = blobval_open_array(b, obj.c_str());
			for (const auto &f : fns)
				blobval_add_string(b, nullptr, f.c_str());
			blobval_close_array(b, a);
		}
		blobval_close_table(b, st);
	}
}

void session_put_values(blob_buf *b, const session *s, const std::vector<std::string> *keys)
{
	for (const auto &[key, val] : s->values) {
		if (keys) {
			bool wanted = false;
			for (const auto &k : *keys)
				wanted = wanted || k == key;
			if (!wanted)
				continue;
		}
		blobval_add_blob(b, (const blob_attr *)val.data());
	}
}

const std::string &session_delta_dir(session *s)
{
	if (s->delta_dir.empty()) {
		// A stale directory of the same serial cannot exist (the run
		// directory is emptied at start), but never reuse one.
		for (int i = 0; i < 16 && s->delta_dir.empty(); i++) {
			std::string name =
			        "delta-" + std::to_string(s->serial) + "-" + std::to_string(i);
			if (rundir_make_dir(name))
				s->delta_dir = name;
		}
		if (s->delta_dir.empty())
			SLOG_ERR("cannot make a delta directory for a session");
	}
	static const std::string none;
	return s->delta_dir.empty() ? none : s->delta_dir;
}
