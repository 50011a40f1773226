// The bus object `dalk`: reads and staged changes of configuration
// packages. A call with a session works in that session's own delta
// directory under the session's ACL; a call without one is trusted (the
// bus ACL keeps other users off this object) and stages where the store
// command does.
#include "wemp.h"

#include <libdalk/dalk.h>
#include <libsarn/blobval.h>
#include <libvesk.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <dirent.h>

namespace
{

blob_buf b;

int status_of(int err)
{
	switch (err) {
	case DALK_OK:
		return VESK_STATUS_OK;
	case DALK_ERR_NOTFOUND:
		return VESK_STATUS_NOT_FOUND;
	case DALK_ERR_INVAL:
	case DALK_ERR_DUPLICATE:
	case DALK_ERR_PARSE:
		return VESK_STATUS_INVALID_ARGUMENT;
	default:
		return VESK_STATUS_UNKNOWN_ERROR;
	}
}

// One call's view of the store.
struct store {
	dalk_context *ctx = nullptr;
	session *s = nullptr;
	std::string savedir;
	~store()
	{
		if (ctx)
			dalk_free_context(ctx);
	}
};

// Finds the caller's session, checks `access` ("read" or "write") on the
// package and makes the context. A bus status.
int open_store(store &st, blob_attr *sess, const char *package, const char *access,
               bool state = false, bool saved_delta = false)
{
	if (package && !valid_package_name(package))
		return VESK_STATUS_INVALID_ARGUMENT;
	if (sess) {
		st.s = session_find(blobval_get_string(sess));
		if (!st.s)
			return VESK_STATUS_PERMISSION_DENIED;
		if (package && !session_access(st.s, "dalk", package, access))
			return VESK_STATUS_PERMISSION_DENIED;
		const std::string &dir = session_delta_dir(st.s);
		if (dir.empty())
			return VESK_STATUS_UNKNOWN_ERROR;
		st.savedir = rundir_path(dir);
	} else {
		st.savedir = wemp_cfg.default_savedir;
	}
	st.ctx = dalk_alloc_context();
	if (!st.ctx)
		return VESK_STATUS_UNKNOWN_ERROR;
	if (dalk_set_confdir(st.ctx, wemp_cfg.confdir.c_str()) ||
	    dalk_set_savedir(st.ctx, st.savedir.c_str()))
		return VESK_STATUS_UNKNOWN_ERROR;
	if (state && dalk_add_delta_path(st.ctx, wemp_cfg.statedir.c_str()))
		return VESK_STATUS_UNKNOWN_ERROR;
	if (saved_delta)
		st.ctx->flags |= DALK_FLAG_SAVED_DELTA;
	return VESK_STATUS_OK;
}

int load(store &st, const char *package, dalk_package **p)
{
	*p = nullptr;
	return status_of(dalk_load(st.ctx, package, p));
}

// A section by name or as @type[index].
dalk_section *find_section(store &st, dalk_package *p, const char *name)
{
	dalk_ptr ptr{};
	ptr.package = p->e.name;
	ptr.section = name;
	if (dalk_lookup_ptr(st.ctx, &ptr, nullptr, true) != DALK_OK)
		return nullptr;
	return ptr.s;
}

void put_option(blob_buf *buf, dalk_option *o, const char *name)
{
	if (o->type == DALK_TYPE_STRING) {
		blobval_add_string(buf, name, o->v.string);
		return;
	}
	void *a = blobval_open_array(buf, name);
	dalk_foreach_item(o, e) blobval_add_string(buf, nullptr, e->name);
	blobval_close_array(buf, a);
}

int section_index(dalk_package *p, dalk_section *s)
{
	int i = 0;
	dalk_foreach_section(p, x)
	{
		if (x == s)
			return i;
		i++;
	}
	return -1;
}

void put_section(blob_buf *buf, dalk_package *p, dalk_section *s, const char *name)
{
	void *t = blobval_open_table(buf, name);
	blobval_add_bool(buf, ".anonymous", s->anonymous);
	blobval_add_string(buf, ".type", s->type);
	blobval_add_string(buf, ".name", s->e.name);
	blobval_add_u32(buf, ".index", (uint32_t)section_index(p, s));
	dalk_foreach_option(s, o) put_option(buf, o, o->e.name);
	blobval_close_table(buf, t);
}

// A value as the store keeps it.
bool text_of(const blob_attr *a, std::string &out)
{
	switch (blobval_type(a)) {
	case BLOBVAL_TYPE_STRING:
		out = blobval_get_string(a);
		return true;
	case BLOBVAL_TYPE_BOOL:
		out = blobval_get_u8(a) ? "1" : "0";
		return true;
	case BLOBVAL_TYPE_INT16:
	case BLOBVAL_TYPE_INT32:
	case BLOBVAL_TYPE_INT64: {
		int64_t v;
		if (!blobval_read_int64(a, &v))
			return false;
		out = std::to_string(v);
		return true;
	}
	case BLOBVAL_TYPE_DOUBLE: {
		char buf[64];
		snprintf(buf, sizeof(buf), "%.17g", blobval_get_double(a));
		out = buf;
		return true;
	}
	default:
		return false;
	}
}

bool matches(dalk_context *ctx, dalk_section *s, const char *type, blob_attr *match)
{
	if (type && strcmp(s->type, type) != 0)
		return false;
	blob_attr *m;
	size_t rem;
	blobval_for_each_attr(m, match, rem)
	{
		std::string want;
		if (!text_of(m, want))
			return false;
		dalk_option *o = dalk_lookup_option(ctx, s, blobval_name(m));
		if (!o)
			return false;
		if (o->type == DALK_TYPE_STRING) {
			if (want != o->v.string)
				return false;
			continue;
		}
		bool found = false;
		dalk_foreach_item(o, e) found = found || want == e->name;
		if (!found)
			return false;
	}
	return true;
}

int set_values(store &st, dalk_package *p, dalk_section *s, blob_attr *values)
{
	std::string section = s->e.name;
	blob_attr *v;
	size_t rem;
	blobval_for_each_attr(v, values, rem)
	{
		dalk_ptr ptr{};
		ptr.p = p;
		ptr.package = p->e.name;
		ptr.section = section.c_str();
		ptr.option = blobval_name(v);
		if (blobval_type(v) == BLOBVAL_TYPE_ARRAY) {
			dalk_ptr del = ptr;
			del.s = find_section(st, p, section.c_str());
			if (dalk_lookup_option(st.ctx, del.s, ptr.option))
				if (int r = dalk_delete(st.ctx, &del))
					return status_of(r);
			blob_attr *item;
			size_t irem;
			blobval_for_each_attr(item, v, irem)
			{
				std::string text;
				if (!text_of(item, text))
					return VESK_STATUS_INVALID_ARGUMENT;
				dalk_ptr add = ptr;
				add.s = find_section(st, p, section.c_str());
				add.value = text.c_str();
				if (int r = dalk_add_list(st.ctx, &add))
					return status_of(r);
			}
			continue;
		}
		std::string text;
		if (!text_of(v, text))
			return VESK_STATUS_INVALID_ARGUMENT;
		ptr.s = find_section(st, p, section.c_str());
		ptr.value = text.c_str();
		if (int r = dalk_set(st.ctx, &ptr))
			return status_of(r);
	}
	return VESK_STATUS_OK;
}

int save(store &st, dalk_package *p)
{
	return status_of(dalk_save(st.ctx, p));
}

// ---- get, state ----

enum { G_CONFIG, G_SECTION, G_OPTION, G_TYPE, G_MATCH, G_SESSION, G_MAX };
const blobval_policy get_policy[G_MAX] = {
        {"config", BLOBVAL_TYPE_STRING}, {"section", BLOBVAL_TYPE_STRING},
        {"option", BLOBVAL_TYPE_STRING}, {"type", BLOBVAL_TYPE_STRING},
        {"match", BLOBVAL_TYPE_TABLE},   {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int do_get(vesk_context *ctx, vesk_request_data *req, blob_attr *msg, bool state)
{
	blob_attr *tb[G_MAX];
	blobval_parse(get_policy, G_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[G_CONFIG])
		return VESK_STATUS_INVALID_ARGUMENT;
	const char *config = blobval_get_string(tb[G_CONFIG]);
	store st;
	if (int r = open_store(st, tb[G_SESSION], config, "read", state))
		return r;
	dalk_package *p;
	if (int r = load(st, config, &p))
		return r;
	blob_buf_init(&b, 0);
	if (tb[G_SECTION]) {
		dalk_section *s = find_section(st, p, blobval_get_string(tb[G_SECTION]));
		if (!s)
			return VESK_STATUS_NOT_FOUND;
		if (tb[G_OPTION]) {
			dalk_option *o =
			        dalk_lookup_option(st.ctx, s, blobval_get_string(tb[G_OPTION]));
			if (!o)
				return VESK_STATUS_NOT_FOUND;
			put_option(&b, o, "value");
		} else {
			put_section(&b, p, s, "values");
		}
	} else {
		const char *type = tb[G_TYPE] ? blobval_get_string(tb[G_TYPE]) : nullptr;
		void *t = blobval_open_table(&b, "values");
		dalk_foreach_section(p, s) if (matches(st.ctx, s, type, tb[G_MATCH]))
		        put_section(&b, p, s, s->e.name);
		blobval_close_table(&b, t);
	}
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

int m_get(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	return do_get(ctx, req, msg, false);
}

int m_state(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	return do_get(ctx, req, msg, true);
}

// ---- set, add, delete, order ----

enum { S_CONFIG, S_SECTION, S_TYPE, S_MATCH, S_VALUES, S_SESSION, S_MAX };
const blobval_policy set_policy[S_MAX] = {
        {"config", BLOBVAL_TYPE_STRING}, {"section", BLOBVAL_TYPE_STRING},
        {"type", BLOBVAL_TYPE_STRING},   {"match", BLOBVAL_TYPE_TABLE},
        {"values", BLOBVAL_TYPE_TABLE},  {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_set(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[S_MAX];
	blobval_parse(set_policy, S_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[S_CONFIG] || !tb[S_VALUES] || (!tb[S_SECTION] && !tb[S_TYPE]))
		return VESK_STATUS_INVALID_ARGUMENT;
	const char *config = blobval_get_string(tb[S_CONFIG]);
	store st;
	if (int r = open_store(st, tb[S_SESSION], config, "write"))
		return r;
	dalk_package *p;
	if (int r = load(st, config, &p))
		return r;
	if (tb[S_SECTION]) {
		dalk_section *s = find_section(st, p, blobval_get_string(tb[S_SECTION]));
		if (!s)
			return VESK_STATUS_NOT_FOUND;
		if (int r = set_values(st, p, s, tb[S_VALUES]))
			return r;
	} else {
		std::vector<std::string> names;
		dalk_foreach_section(p, s) if (matches(st.ctx, s, blobval_get_string(tb[S_TYPE]),
		                                       tb[S_MATCH])) names.push_back(s->e.name);
		for (const auto &n : names)
			if (int r = set_values(st, p, find_section(st, p, n.c_str()), tb[S_VALUES]))
				return r;
	}
	return save(st, p);
}

enum { A_CONFIG, A_TYPE, A_NAME, A_VALUES, A_SESSION, A_MAX };
const blobval_policy add_policy[A_MAX] = {{"config", BLOBVAL_TYPE_STRING},
                                          {"type", BLOBVAL_TYPE_STRING},
                                          {"name", BLOBVAL_TYPE_STRING},
                                          {"values", BLOBVAL_TYPE_TABLE},
                                          {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_add(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *, blob_attr *msg)
{
	blob_attr *tb[A_MAX];
	blobval_parse(add_policy, A_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[A_CONFIG] || !tb[A_TYPE])
		return VESK_STATUS_INVALID_ARGUMENT;
	const char *config = blobval_get_string(tb[A_CONFIG]);
	store st;
	if (int r = open_store(st, tb[A_SESSION], config, "write"))
		return r;
	dalk_package *p;
	if (int r = load(st, config, &p))
		return r;
	dalk_section *s = nullptr;
	if (tb[A_NAME]) {
		const char *name = blobval_get_string(tb[A_NAME]);
		if (dalk_lookup_section(st.ctx, p, name))
			return VESK_STATUS_INVALID_ARGUMENT;
		dalk_ptr ptr{};
		ptr.p = p;
		ptr.package = config;
		ptr.section = name;
		ptr.value = blobval_get_string(tb[A_TYPE]);
		if (int r = dalk_set(st.ctx, &ptr))
			return status_of(r);
		s = dalk_lookup_section(st.ctx, p, name);
	} else if (int r = dalk_add_section(st.ctx, p, blobval_get_string(tb[A_TYPE]), &s)) {
		return status_of(r);
	}
	if (!s)
		return VESK_STATUS_UNKNOWN_ERROR;
	std::string name = s->e.name;
	if (tb[A_VALUES])
		if (int r = set_values(st, p, s, tb[A_VALUES]))
			return r;
	if (int r = save(st, p))
		return r;
	blob_buf_init(&b, 0);
	blobval_add_string(&b, "section", name.c_str());
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

enum { D_CONFIG, D_SECTION, D_OPTION, D_TYPE, D_MATCH, D_SESSION, D_MAX };
const blobval_policy delete_policy[D_MAX] = {
        {"config", BLOBVAL_TYPE_STRING}, {"section", BLOBVAL_TYPE_STRING},
        {"option", BLOBVAL_TYPE_STRING}, {"type", BLOBVAL_TYPE_STRING},
        {"match", BLOBVAL_TYPE_TABLE},   {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_delete(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[D_MAX];
	blobval_parse(delete_policy, D_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[D_CONFIG] || (!tb[D_SECTION] && !tb[D_TYPE]))
		return VESK_STATUS_INVALID_ARGUMENT;
	const char *config = blobval_get_string(tb[D_CONFIG]);
	store st;
	if (int r = open_store(st, tb[D_SESSION], config, "write"))
		return r;
	dalk_package *p;
	if (int r = load(st, config, &p))
		return r;
	std::vector<std::string> names;
	if (tb[D_SECTION]) {
		dalk_section *s = find_section(st, p, blobval_get_string(tb[D_SECTION]));
		if (!s)
			return VESK_STATUS_NOT_FOUND;
		names.push_back(s->e.name);
	} else {
		dalk_foreach_section(p, s) if (matches(st.ctx, s, blobval_get_string(tb[D_TYPE]),
		                                       tb[D_MATCH])) names.push_back(s->e.name);
	}
	for (const auto &n : names) {
		dalk_ptr ptr{};
		ptr.p = p;
		ptr.package = config;
		ptr.section = n.c_str();
		ptr.s = find_section(st, p, n.c_str());
		if (tb[D_SECTION] && tb[D_OPTION]) {
			ptr.option = blobval_get_string(tb[D_OPTION]);
			ptr.o = dalk_lookup_option(st.ctx, ptr.s, ptr.option);
			if (!ptr.o)
				return VESK_STATUS_NOT_FOUND;
		}
		if (int r = dalk_delete(st.ctx, &ptr))
			return status_of(r);
	}
	return save(st, p);
}

enum { O_CONFIG, O_SECTIONS, O_SESSION, O_MAX };
const blobval_policy order_policy[O_MAX] = {{"config", BLOBVAL_TYPE_STRING},
                                            {"sections", BLOBVAL_TYPE_ARRAY},
                                            {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_order(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[O_MAX];
	blobval_parse(order_policy, O_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[O_CONFIG] || !tb[O_SECTIONS])
		return VESK_STATUS_INVALID_ARGUMENT;
	const char *config = blobval_get_string(tb[O_CONFIG]);
	store st;
	if (int r = open_store(st, tb[O_SESSION], config, "write"))
		return r;
	dalk_package *p;
	if (int r = load(st, config, &p))
		return r;
	int pos = 0;
	blob_attr *a;
	size_t rem;
	blobval_for_each_attr(a, tb[O_SECTIONS], rem)
	{
		const char *name = blobval_get_string(a);
		dalk_section *s = name ? dalk_lookup_section(st.ctx, p, name) : nullptr;
		if (!s)
			continue;
		if (int r = dalk_reorder_section(st.ctx, s, pos++))
			return status_of(r);
	}
	return save(st, p);
}

// ---- changes, commit, revert ----

void put_change(blob_buf *buf, const dalk_delta *d)
{
	static const char *const names[] = {"add",      "set",    "set",    "list-add",
	                                    "list-del", "remove", "rename", "order"};
	void *a = blobval_open_array(buf, nullptr);
	blobval_add_string(buf, nullptr, (unsigned)d->cmd < 8 ? names[d->cmd] : "unknown");
	blobval_add_string(buf, nullptr, d->section ? d->section : "");
	if (d->e.name)
		blobval_add_string(buf, nullptr, d->e.name);
	if (d->value && d->cmd != DALK_CMD_REMOVE)
		blobval_add_string(buf, nullptr, d->value);
	blobval_close_array(buf, a);
}

// The changes of one package, or false when it has none to show.
bool put_changes(store &st, const char *package, const char *name)
{
	dalk_package *p;
	if (load(st, package, &p))
		return false;
	void *a = blobval_open_array(&b, name);
	dalk_foreach_element(&p->saved_delta, e) put_change(&b, dalk_to_delta(e));
	blobval_close_array(&b, a);
	return true;
}

enum { C_CONFIG, C_SESSION, C_MAX };
const blobval_policy config_policy[C_MAX] = {{"config", BLOBVAL_TYPE_STRING},
                                             {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_changes(vesk_context *ctx, vesk_object *, vesk_request_data *req, const char *,
              blob_attr *msg)
{
	blob_attr *tb[C_MAX];
	blobval_parse(config_policy, C_MAX, tb, blob_data(msg), blob_len(msg));
	const char *config = tb[C_CONFIG] ? blobval_get_string(tb[C_CONFIG]) : nullptr;
	store st;
	if (int r = open_store(st, tb[C_SESSION], config, "read", false, true))
		return r;
	blob_buf_init(&b, 0);
	if (config) {
		if (!put_changes(st, config, "changes"))
			return VESK_STATUS_NOT_FOUND;
	} else {
		std::vector<std::string> pkgs;
		if (DIR *d = opendir(st.savedir.c_str())) {
			while (dirent *e = readdir(d))
				if (valid_package_name(e->d_name))
					pkgs.push_back(e->d_name);
			closedir(d);
		}
		std::sort(pkgs.begin(), pkgs.end());
		void *t = blobval_open_table(&b, "changes");
		for (const auto &pkg : pkgs)
			if (!st.s || session_access(st.s, "dalk", pkg.c_str(), "read"))
				put_changes(st, pkg.c_str(), pkg.c_str());
		blobval_close_table(&b, t);
	}
	vesk_send_reply(ctx, req, b.head);
	return VESK_STATUS_OK;
}

// Commit and revert both name one package and change it: its name is required.
int open_config_write(store &st, blob_attr *msg, const char **config)
{
	blob_attr *tb[C_MAX];
	blobval_parse(config_policy, C_MAX, tb, blob_data(msg), blob_len(msg));
	if (!tb[C_CONFIG])
		return VESK_STATUS_INVALID_ARGUMENT;
	*config = blobval_get_string(tb[C_CONFIG]);
	return open_store(st, tb[C_SESSION], *config, "write");
}

int m_commit(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	const char *config;
	store st;
	if (int r = open_config_write(st, msg, &config))
		return r;
	dalk_package *p;
	if (int r = load(st, config, &p))
		return r;
	if (int r = dalk_commit(st.ctx, &p, false))
		return status_of(r);
	apply_note_commit(config);
	return VESK_STATUS_OK;
}

int m_revert(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	const char *config;
	store st;
	if (int r = open_config_write(st, msg, &config))
		return r;
	dalk_ptr ptr{};
	ptr.package = config;
	return status_of(dalk_revert(st.ctx, &ptr));
}

// ---- apply, confirm, rollback ----

enum { P_ROLLBACK, P_TIMEOUT, P_SESSION, P_MAX };
const blobval_policy apply_policy[P_MAX] = {{"rollback", BLOBVAL_TYPE_BOOL},
                                            {"timeout", BLOBVAL_TYPE_INT32},
                                            {"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_apply(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[P_MAX];
	blobval_parse(apply_policy, P_MAX, tb, blob_data(msg), blob_len(msg));
	session *s = nullptr;
	if (tb[P_SESSION]) {
		s = session_find(blobval_get_string(tb[P_SESSION]));
		if (!s)
			return VESK_STATUS_PERMISSION_DENIED;
	}
	bool rollback = tb[P_ROLLBACK] && blobval_get_bool(tb[P_ROLLBACK]);
	int timeout = tb[P_TIMEOUT] ? (int32_t)blobval_get_u32(tb[P_TIMEOUT]) : 0;
	return apply_start(s, rollback, timeout);
}

const blobval_policy session_policy[] = {{"vesk_rpc_session", BLOBVAL_TYPE_STRING}};

int m_confirm(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(session_policy, 1, tb, blob_data(msg), blob_len(msg));
	if (!tb[0] || !valid_session_id(blobval_get_string(tb[0])))
		return VESK_STATUS_INVALID_ARGUMENT;
	return apply_confirm(blobval_get_string(tb[0]));
}

int m_rollback(vesk_context *, vesk_object *, vesk_request_data *, const char *, blob_attr *msg)
{
	blob_attr *tb[1];
	blobval_parse(session_policy, 1, tb, blob_data(msg), blob_len(msg));
	if (!tb[0] || !valid_session_id(blobval_get_string(tb[0])))
		return VESK_STATUS_INVALID_ARGUMENT;
	return apply_rollback(blobval_get_string(tb[0]));
}

const vesk_method dalk_methods[] = {
        VESK_METHOD("get", m_get, get_policy),
        VESK_METHOD("state", m_state, get_policy),
        VESK_METHOD("set", m_set, set_policy),
        VESK_METHOD("add", m_add, add_policy),
        VESK_METHOD("delete", m_delete, delete_policy),
        VESK_METHOD("order", m_order, order_policy),
        VESK_METHOD("changes", m_changes, config_policy),
        VESK_METHOD("commit", m_commit, config_policy),
        VESK_METHOD("revert", m_revert, config_policy),
        VESK_METHOD("apply", m_apply, apply_policy),
        VESK_METHOD("confirm", m_confirm, session_policy),
        VESK_METHOD("rollback", m_rollback, session_policy),
};

const vesk_object_type dalk_obj_type = VESK_OBJECT_TYPE("dalk", dalk_methods);
vesk_object dalk_obj;

} // namespace

bool valid_package_name(const std::string &s)
{
	if (s.empty() || s.size() > 128)
		return false;
	for (unsigned char c : s)
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
		      c == '_' || c == '-'))
			return false;
	return true;
}

void dalk_object_add(vesk_context *ctx)
{
	dalk_obj = vesk_object{};
	dalk_obj.name = "dalk";
	dalk_obj.type = &dalk_obj_type;
	vesk_add_object(ctx, &dalk_obj);
}
