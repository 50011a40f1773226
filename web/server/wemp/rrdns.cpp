// placeholder
#include "wemp.h"
void rrdns_object_add(vesk_context *)
{
}
void rrdns_done()
{
}
