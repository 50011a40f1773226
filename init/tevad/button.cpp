// Buttons: /etc/rc.button/<BUTTON> runs with ACTION pressed, released or
// timeout; the exit status of the pressed run is the number of seconds
// until the timeout run, and a release before then cancels it.
#include "tevad.h"

#include <libsarn/slog.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

struct button {
	std::string name;
	unsigned presses = 0; // a release or new press makes older timeouts stale
	unsigned seconds = 0;
	sloop_timeout timer{};
	std::vector<std::string> env; // the press event's variables
};

std::map<std::string, std::unique_ptr<button>> buttons;

bool name_ok(const std::string &n)
{
	if (n.empty() || n[0] == '.')
		return false;
	for (char c : n)
		if (c == '/')
			return false;
	return true;
}

void run(button &b, const char *action, const std::vector<std::string> &env,
         std::function<void(int)> done)
{
	std::string script = "/etc/rc.button/" + b.name;
	if (access(script.c_str(), R_OK) < 0)
		return;
	auto j = std::make_unique<job>();
	j->name = "button script " + script;
	j->opts.argv = {"/bin/sh", script};
	j->opts.env = base_env();
	for (auto &e : env)
		if (e.compare(0, 7, "ACTION=") && e.compare(0, 7, "BUTTON=") && env_entry_ok(e))
			j->opts.env.push_back(e);
	j->opts.env.push_back(std::string("ACTION=") + action);
	j->opts.env.push_back("BUTTON=" + b.name);
	j->term_ms = 60000;
	j->kill_ms = 10000;
	j->done = std::move(done);
	queue_add(hotplug_queue, std::move(j));
}

void timeout_cb(sloop_timeout *t)
{
	button *b = container_of(t, button, timer);
	std::vector<std::string> env = b->env;
	for (auto it = env.begin(); it != env.end();)
		it = it->compare(0, 5, "SEEN=") ? it + 1 : env.erase(it);
	env.push_back("SEEN=" + std::to_string(b->seconds));
	run(*b, "timeout", env, nullptr);
}

} // namespace

void button_event(blob_attr *vars)
{
	std::string name, action;
	std::vector<std::string> env;
	blob_attr *pos;
	size_t rem;
	blobval_for_each_attr(pos, vars, rem)
	{
		const char *v = blobval_get_string(pos);
		if (!v)
			continue;
		if (!strcmp(blobval_name(pos), "BUTTON"))
			name = v;
		else if (!strcmp(blobval_name(pos), "ACTION"))
			action = v;
		env.push_back(std::string(blobval_name(pos)) + "=" + v);
	}
	if (!name_ok(name) || (action != "pressed" && action != "released"))
		return;
	auto &slot = buttons[name];
	if (!slot) {
		slot = std::make_unique<button>();
		slot->name = name;
		slot->timer.cb = timeout_cb;
	}
	button *b = slot.get();
	sloop_timeout_cancel(&b->timer);
	unsigned press = ++b->presses;
	if (action == "released") {
		run(*b, "released", env, nullptr);
		return;
	}
	b->env = env;
	run(*b, "pressed", env, [b, press](int status) {
		if (!WIFEXITED(status) || WEXITSTATUS(status) == 0 || b->presses != press)
			return;
		b->seconds = WEXITSTATUS(status);
		sloop_timeout_set(&b->timer, (int)b->seconds * 1000);
	});
}
