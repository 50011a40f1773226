// Staying connected to the bus daemon: connect, and after a loss connect
// again with a growing pause (50 ms doubling to 1 s), so that a daemon
// restarting is found quickly and a missing one costs little.
#include "internal.h"

namespace
{

constexpr int first_retry_ms = 50;
constexpr int max_retry_ms = 1000;

LIST_HEAD(helpers);

void try_connect(sloop_timeout *t);

void retry_later(vesk_auto_connect *ac)
{
	sloop_timeout_set(&ac->timer, ac->retry_ms);
	ac->retry_ms = ac->retry_ms * 2 > max_retry_ms ? max_retry_ms : ac->retry_ms * 2;
}

void on_lost(vesk_context *ctx)
{
	vesk_auto_connect *ac, *found = nullptr;
	list_for_each_entry(ac, &helpers, list) if (ac->ctx == ctx) found = ac;
	if (!found) {
		sloop_end(); // what the library does without a handler
		return;
	}
	if (found->lost)
		found->lost(found);
	if (!found->active)
		return;
	found->retry_ms = first_retry_ms;
	retry_later(found);
}

// After a stop the connection is left as it is, up or down.
void ignore_loss(vesk_context *)
{
}

void connected(vesk_auto_connect *ac)
{
	ac->retry_ms = first_retry_ms;
	bool first = !ac->had_connection;
	ac->had_connection = true;
	if (ac->connected)
		ac->connected(ac, first);
}

void try_connect(sloop_timeout *t)
{
	vesk_auto_connect *ac = container_of(t, vesk_auto_connect, timer);
	if (!ac->ctx) {
		ac->ctx = vesk_connect(ac->path);
		if (!ac->ctx) {
			retry_later(ac);
			return;
		}
		ac->ctx->connection_lost = on_lost;
		vesk_add_sloop(ac->ctx);
		connected(ac);
		return;
	}
	if (vesk_reconnect(ac->ctx, ac->path) != VESK_STATUS_OK) {
		// a connection made but broken again while registering has
		// armed the retry already
		if (!ac->timer.pending)
			retry_later(ac);
		return;
	}
	vesk_add_sloop(ac->ctx);
	connected(ac);
}

} // namespace

extern "C" VESK_EXPORT void vesk_auto_connect_start(struct vesk_auto_connect *ac)
{
	if (ac->active)
		return;
	ac->active = true;
	ac->timer.cb = try_connect;
	ac->retry_ms = first_retry_ms;
	list_add_tail(&ac->list, &helpers);
	if (ac->ctx) {
		ac->ctx->connection_lost = on_lost;
		ac->had_connection = true;
		return;
	}
	try_connect(&ac->timer);
}

extern "C" VESK_EXPORT void vesk_auto_connect_stop(struct vesk_auto_connect *ac)
{
	if (!ac->active)
		return;
	ac->active = false;
	sloop_timeout_cancel(&ac->timer);
	list_del(&ac->list);
	if (ac->ctx)
		ac->ctx->connection_lost = ignore_loss;
}
