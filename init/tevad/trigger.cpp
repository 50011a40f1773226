// Triggers: events (config.change, notifications of watched objects) are
// matched against the services' rules; the commands they yield run after
// the rule's delay, one at a time, and a command already waiting absorbs
// repeated requests.
#include "tevad.h"

#include <rules/rules.h>

#include <libsarn/slog.h>

#include <cstdlib>
#include <cstring>

namespace
{

struct pending {
	std::string service;
	std::vector<std::string> argv;
	sloop_timeout timer{};
};

std::map<std::string, std::unique_ptr<pending>> waiting;

struct rule_run {
	const std::string *service;
	int delay;
};

std::string key_of(const std::vector<std::string> &argv)
{
	std::string k;
	for (auto &a : argv)
		k += a + '\0';
	return k;
}

void pending_fire(sloop_timeout *t)
{
	pending *p = container_of(t, pending, timer);
	auto it = waiting.find(key_of(p->argv));
	if (it == waiting.end())
		return;
	std::unique_ptr<pending> mine = std::move(it->second);
	waiting.erase(it);
	auto j = std::make_unique<job>();
	j->name = "trigger of " + mine->service;
	j->opts.argv = mine->argv;
	j->opts.env = base_env();
	// a reload that hangs must not block every later trigger
	j->term_ms = 30000;
	j->kill_ms = 10000;
	queue_add(trigger_queue, std::move(j));
}

void on_command(rules_ctx *ctx, const char *name, blob_attr *cmd, blob_attr *)
{
	auto *r = static_cast<rule_run *>(ctx->priv);
	if (strcmp(name, "run_script")) {
		slog(LOG_WARNING, "Trigger of %s: unknown command %s", r->service->c_str(), name);
		return;
	}
	std::vector<std::string> argv;
	blob_attr *pos;
	size_t rem;
	bool first = true;
	blobval_for_each_attr(pos, cmd, rem)
	{
		if (first) {
			first = false;
			continue;
		}
		if (const char *s = blobval_get_string(pos))
			argv.push_back(s);
	}
	if (argv.empty())
		return;
	std::string k = key_of(argv);
	if (waiting.count(k))
		return; // merged into the run already waiting
	auto p = std::make_unique<pending>();
	p->service = *r->service;
	p->argv = argv;
	p->timer.cb = pending_fire;
	sloop_timeout_set(&p->timer, r->delay);
	waiting[k] = std::move(p);
}

void on_error(rules_ctx *ctx, const char *msg, blob_attr *)
{
	auto *r = static_cast<rule_run *>(ctx->priv);
	slog(LOG_WARNING, "Trigger of %s: %s", r->service->c_str(), msg);
}

const rules_ops trigger_ops = {on_command, nullptr, on_error};

void run_rules(const std::string &svc, blob_attr *rules, const char *type, blob_attr *data)
{
	blob_attr *rule;
	size_t rem;
	blobval_for_each_attr(rule, rules, rem)
	{
		if (blobval_type(rule) != BLOBVAL_TYPE_ARRAY)
			continue;
		blob_attr *parts[3] = {};
		int n = 0;
		blob_attr *pos;
		size_t rem2;
		blobval_for_each_attr(pos, rule, rem2)
		{
			if (n < 3)
				parts[n] = pos;
			n++;
		}
		const char *pattern = parts[0] ? blobval_get_string(parts[0]) : nullptr;
		if (!pattern || !parts[1] || !rules_event_match(pattern, type))
			continue;
		rule_run r{&svc, trigger_default_delay()};
		if (parts[2]) {
			long d = -1;
			if (blobval_type(parts[2]) == BLOBVAL_TYPE_STRING)
				d = strtol(blobval_get_string(parts[2]), nullptr, 10);
			else if (blobval_type(parts[2]) == BLOBVAL_TYPE_INT32)
				d = (int32_t)blobval_get_u32(parts[2]);
			else if (blobval_type(parts[2]) == BLOBVAL_TYPE_INT64)
				d = (long)blobval_get_u64(parts[2]);
			if (d >= 0 && d <= 3600 * 1000)
				r.delay = (int)d;
		}
		rules_ctx ctx{&trigger_ops, &r, 0, {}};
		rules_run(&ctx, parts[1], data);
	}
}

} // namespace

int trigger_default_delay()
{
	const char *e = getenv("TEVAD_RELOAD_DELAY");
	if (e && *e) {
		char *end;
		long v = strtol(e, &end, 10);
		if (!*end && v >= 0 && v <= 3600 * 1000)
			return (int)v;
	}
	return 1000;
}

void trigger_event(const char *type, blob_attr *data)
{
	for (auto &[name, s] : services) {
		if (s->triggers)
			run_rules(name, s->triggers, type, data);
		for (auto &[iname, in] : s->instances)
			if (in->triggers)
				run_rules(name, in->triggers, type, data);
	}
}
