// vesk wait_for <object>...; vesk listen <event>...
#include "cli.h"

#include <libsarn/blobval_json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct waiter {
	vesk_event_handler ev;
	std::vector<std::string> missing;
};

void object_added(vesk_context *, vesk_event_handler *ev, const char *, blob_attr *msg)
{
	auto *w = container_of(ev, waiter, ev);
	static const blobval_policy policy[] = {{"path", BLOBVAL_TYPE_STRING}};
	blob_attr *tb[1];
	blobval_parse(policy, 1, tb, blob_data(msg), blob_len(msg));
	if (!tb[0])
		return;
	const char *path = blobval_get_string(tb[0]);
	for (size_t i = 0; i < w->missing.size(); i++)
		if (w->missing[i] == path) {
			w->missing.erase(w->missing.begin() + long(i));
			break;
		}
	if (w->missing.empty())
		sloop_end();
}

void timed_out(sloop_timeout *)
{
	sloop_end();
}

// Runs the loop until something ends it, or until -t seconds have passed.
void run_loop()
{
	sloop_timeout t{};
	t.cb = timed_out;
	if (opts.timeout_set)
		sloop_timeout_set(&t, opts.timeout * 1000);
	sloop_run();
	sloop_timeout_cancel(&t);
}

void print_event(vesk_context *, vesk_event_handler *, const char *type, blob_attr *msg)
{
	char *s = blobval_json_format(msg, true, -1);
	if (!s)
		return;
	// One line per event: {"<name>": <data>}; the name as a JSON string.
	std::string name = "\"";
	for (const char *p = type; *p; p++) {
		if (*p == '"' || *p == '\\')
			name += '\\';
		if ((unsigned char)*p < 0x20)
			continue;
		name += *p;
	}
	name += '"';
	printf("{ %s: %s }\n", name.c_str(), s);
	fflush(stdout);
	free(s);
}

} // namespace

int cmd_wait_for(vesk_context *ctx, int argc, char **argv)
{
	sloop_init();
	vesk_add_sloop(ctx);
	waiter w{};
	w.ev.cb = object_added;
	int ret = vesk_register_event_handler(ctx, &w.ev, "vesk.object.add");
	if (ret) {
		sloop_done();
		return cli_fail(ret);
	}
	// Listen first, then look: an object that appears in between is not missed.
	for (int i = 0; i < argc; i++) {
		uint32_t id;
		if (vesk_lookup_id(ctx, argv[i], &id))
			w.missing.emplace_back(argv[i]);
	}
	if (!w.missing.empty())
		run_loop();
	vesk_unregister_event_handler(ctx, &w.ev);
	sloop_done();
	if (!w.missing.empty())
		return cli_fail(VESK_STATUS_TIMEOUT);
	return 0;
}

int cmd_listen(vesk_context *ctx, int argc, char **argv)
{
	sloop_init();
	vesk_add_sloop(ctx);
	vesk_event_handler ev{};
	ev.cb = print_event;
	static char all[] = "*";
	char *everything[] = {all};
	if (!argc) {
		argc = 1;
		argv = everything;
	}
	for (int i = 0; i < argc; i++) {
		int ret = vesk_register_event_handler(ctx, &ev, argv[i]);
		if (ret) {
			if (ev.obj.registered)
				vesk_unregister_event_handler(ctx, &ev);
			sloop_done();
			return cli_fail(ret);
		}
	}
	run_loop();
	if (ev.obj.registered)
		vesk_unregister_event_handler(ctx, &ev);
	sloop_done();
	return 0;
}
