// TLS placeholder until the adapter is loaded.
#include "sorvex.h"

bool tls_init()
{
	return false;
}
void tls_done()
{
}
bool tls_available()
{
	return false;
}
bool tls_wrap(conn *)
{
	return false;
}
void tls_free(conn *)
{
}
