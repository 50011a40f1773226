// wpad-wps-peer <record file> <object>=<ok|fail|none>...: per-interface
// objects of WPS-capable daemons for the WPS button's tests. `ok` and
// `fail` objects offer wps_start, which appends "<object> <arguments as
// JSON>" to the record file and succeeds or fails; `none` objects have
// only reload, as the daemons built here. Prints "ready" once every object
// is registered and serves them until SIGTERM.
#include <libsarn/blobval_json.h>
#include <libvesk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct peer {
	vesk_object obj{};
	std::string name;
	bool ok = false;
};

const char *record_path;
std::vector<std::unique_ptr<peer>> peers;

peer *find(vesk_object *o)
{
	for (auto &p : peers)
		if (&p->obj == o)
			return p.get();
	return nullptr;
}

int m_wps_start(vesk_context *, vesk_object *obj, vesk_request_data *, const char *, blob_attr *msg)
{
	peer *p = find(obj);
	if (!p)
		return VESK_STATUS_NOT_FOUND;
	char *args = blobval_json_format(msg, true, -1);
	if (FILE *f = fopen(record_path, "a")) {
		fprintf(f, "%s %s\n", p->name.c_str(), args ? args : "?");
		fclose(f);
	}
	free(args);
	return p->ok ? VESK_STATUS_OK : VESK_STATUS_UNKNOWN_ERROR;
}

int m_reload(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *)
{
	return VESK_STATUS_OK;
}

const blobval_policy wps_policy[] = {{"multi_ap", BLOBVAL_TYPE_BOOL}};

const vesk_method wps_methods[] = {VESK_METHOD_NOARG("reload", m_reload),
                                   VESK_METHOD("wps_start", m_wps_start, wps_policy)};
const vesk_object_type wps_type = VESK_OBJECT_TYPE("wpad-wps-iface", wps_methods);

const vesk_method plain_methods[] = {VESK_METHOD_NOARG("reload", m_reload)};
const vesk_object_type plain_type = VESK_OBJECT_TYPE("wpad-iface", plain_methods);

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "Usage: %s <record file> <object>=<ok|fail|none>...\n", argv[0]);
		return 2;
	}
	record_path = argv[1];
	sloop_init();
	vesk_context *ctx = vesk_connect(nullptr);
	if (!ctx) {
		fprintf(stderr, "wpad-wps-peer: no bus\n");
		return 1;
	}
	int ret = 0;
	for (int i = 2; i < argc && !ret; i++) {
		const char *eq = strchr(argv[i], '=');
		auto p = std::make_unique<peer>();
		std::string mode = eq ? eq + 1 : "";
		p->name.assign(argv[i], eq ? size_t(eq - argv[i]) : strlen(argv[i]));
		if (p->name.empty() || (mode != "ok" && mode != "fail" && mode != "none")) {
			fprintf(stderr, "wpad-wps-peer: bad object '%s'\n", argv[i]);
			ret = 2;
			break;
		}
		p->ok = mode == "ok";
		p->obj.name = p->name.c_str();
		p->obj.type = mode == "none" ? &plain_type : &wps_type;
		ret = vesk_add_object(ctx, &p->obj);
		peers.push_back(std::move(p));
	}
	if (!ret) {
		vesk_add_sloop(ctx);
		printf("ready\n");
		fflush(stdout);
		sloop_run();
	}
	vesk_free(ctx);
	peers.clear();
	sloop_done();
	return ret;
}
