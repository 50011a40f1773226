// Logins: the `login` sections of the wemp package name a user, the hash
// of the password ("$p$<account>" takes the account's hash from the shadow
// file) and the ACL groups granted for reading and writing.
#include "wemp.h"

#include <libdalk/dalk.h>
#include <libsarn/slog.h>

#include <crypt.h>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace
{

struct failures {
	int count = 0;
	int64_t blocked_until = 0;
};

// Per user name as given, since wemp never sees the client's address.
std::map<std::string, failures> failed;
const size_t max_tracked = 1024;

std::vector<std::string> list_of(dalk_context *ctx, dalk_section *s, const char *name)
{
	std::vector<std::string> out;
	dalk_option *o = dalk_lookup_option(ctx, s, name);
	if (!o)
		return out;
	if (o->type == DALK_TYPE_STRING) {
		out.push_back(o->v.string);
		return out;
	}
	dalk_foreach_item(o, e) out.push_back(e->name);
	return out;
}

bool shadow_hash(const std::string &account, std::string &hash)
{
	std::ifstream in(wemp_cfg.shadow);
	std::string line;
	while (std::getline(in, line)) {
		size_t c1 = line.find(':');
		if (c1 == std::string::npos || line.compare(0, c1, account) != 0 ||
		    c1 != account.size())
			continue;
		size_t c2 = line.find(':', c1 + 1);
		hash = line.substr(c1 + 1,
		                   c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
		return true;
	}
	return false;
}

bool password_matches(const std::string &stored, const std::string &password)
{
	std::string hash = stored;
	if (hash.compare(0, 3, "$p$") == 0 && !shadow_hash(hash.substr(3), hash))
		return false;
	// An account without a password takes only the empty one.
	if (hash.empty())
		return password.empty();
	if (hash[0] == '!' || hash[0] == '*')
		return false;
	crypt_data data;
	memset(&data, 0, sizeof(data));
	const char *out = crypt_r(password.c_str(), hash.c_str(), &data);
	bool ok = out && out[0] != '*' && consttime_equal(out, hash);
	explicit_bzero(&data, sizeof(data));
	return ok;
}

void note_failure(const std::string &user)
{
	int64_t now = mono_seconds();
	if (failed.size() >= max_tracked && !failed.count(user)) {
		for (auto it = failed.begin(); it != failed.end();)
			it = it->second.blocked_until <= now ? failed.erase(it) : std::next(it);
		if (failed.size() >= max_tracked)
			failed.erase(failed.begin());
	}
	failures &f = failed[user];
	f.count++;
	// From the third failure on, each one locks the user out for twice
	// as long as the one before, up to a minute.
	if (f.count >= 3) {
		int shift = f.count - 3 > 6 ? 6 : f.count - 3;
		int64_t wait = (int64_t)1 << shift;
		f.blocked_until = now + (wait > 60 ? 60 : wait);
	}
}

} // namespace

bool consttime_equal(const std::string &a, const std::string &b)
{
	size_t n = a.size() > b.size() ? a.size() : b.size();
	unsigned char diff = a.size() != b.size();
	for (size_t i = 0; i < n; i++) {
		unsigned char x = i < a.size() ? (unsigned char)a[i] : 0;
		unsigned char y = i < b.size() ? (unsigned char)b[i] : 0;
		diff |= x ^ y;
	}
	return diff == 0;
}

void login_reset()
{
	failed.clear();
}

login_result login_check(const std::string &user, const std::string &password, login_grant &g)
{
	auto it = failed.find(user);
	if (it != failed.end() && it->second.blocked_until > mono_seconds()) {
		SLOG_NOTICE("login of user %s refused: too many failures", user.c_str());
		return LOGIN_BLOCKED;
	}
	dalk_context *ctx = dalk_alloc_context();
	if (!ctx)
		return LOGIN_DENIED;
	dalk_set_confdir(ctx, wemp_cfg.confdir.c_str());
	dalk_set_savedir(ctx, wemp_cfg.default_savedir.c_str());
	bool ok = false;
	dalk_package *p = nullptr;
	if (dalk_load(ctx, "wemp", &p) == DALK_OK) {
		dalk_foreach_section(p, s)
		{
			if (strcmp(s->type, "login") != 0)
				continue;
			const char *name = dalk_lookup_option_string(ctx, s, "username");
			const char *pw = dalk_lookup_option_string(ctx, s, "password");
			if (!name || user != name)
				continue;
			if (password_matches(pw ? pw : "", password)) {
				g.read = list_of(ctx, s, "read");
				g.write = list_of(ctx, s, "write");
				ok = true;
			}
			break;
		}
	}
	dalk_free_context(ctx);
	if (!ok) {
		note_failure(user);
		SLOG_NOTICE("failed login of user %s", user.c_str());
		return LOGIN_DENIED;
	}
	failed.erase(user);
	return LOGIN_OK;
}
