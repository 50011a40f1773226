// HTTPS: the core's TLS adapter, loaded when a key pair is configured.
#include "sorvex.h"

#include <libsarn/bstream_ssl.h>
#include <libsarn/slog.h>

#include <dlfcn.h>

namespace
{

void *module;
const struct bstream_ssl_ops *ops;
bstream_ssl_ctx *ctx;

void tls_error(bstream_ssl *, int, const char *text)
{
	SLOG_DBG("TLS: %s", text);
}

} // namespace

bool tls_init()
{
	module = dlopen(sorvex_cfg.tls_module.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (!module) {
		SLOG_ERR("cannot load %s: %s", sorvex_cfg.tls_module.c_str(), dlerror());
		return false;
	}
	ops = static_cast<const struct bstream_ssl_ops *>(dlsym(module, "bstream_ssl_ops"));
	ctx = ops ? ops->context_new(true) : nullptr;
	if (!ctx) {
		SLOG_ERR("no TLS context from %s", sorvex_cfg.tls_module.c_str());
		tls_done();
		return false;
	}
	if (ops->context_set_crt_file(ctx, sorvex_cfg.cert.c_str()) ||
	    ops->context_set_key_file(ctx, sorvex_cfg.key.c_str())) {
		SLOG_ERR("cannot load the certificate %s or the key %s", sorvex_cfg.cert.c_str(),
		         sorvex_cfg.key.c_str());
		tls_done();
		return false;
	}
	return true;
}

void tls_done()
{
	if (ctx)
		ops->context_free(ctx);
	ctx = nullptr;
	ops = nullptr;
	if (module)
		dlclose(module);
	module = nullptr;
}

bool tls_available()
{
	return ctx != nullptr;
}

bool tls_wrap(conn *c)
{
	if (!ctx)
		return false;
	auto *s = new bstream_ssl{};
	if (ops->init(s, &c->sfd.stream, ctx, true) < 0) {
		bstream_free(&s->stream);
		delete s;
		return false;
	}
	s->notify_error = tls_error;
	c->tls = s;
	c->s = &s->stream;
	return true;
}

void tls_free(conn *c)
{
	auto *s = static_cast<bstream_ssl *>(c->tls);
	bstream_free(&s->stream);
	delete s;
	c->tls = nullptr;
}
