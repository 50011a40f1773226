#include "sorvex.h"
void vesk_rpc_init()
{
}
void vesk_rpc_done()
{
}
void vesk_rpc_serve(conn *c)
{
	conn_reply_simple(c, 503);
}
