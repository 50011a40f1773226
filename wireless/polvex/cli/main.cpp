// polvex: what the wireless information library knows, as text.
#include "commands.h"

int main(int argc, char **argv)
{
	return polvex_main(argc, argv);
}
