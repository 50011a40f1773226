#include "sample.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bwc
{

namespace
{

// Reads one line of at most 1023 characters into `buf`, dropping the rest
// of a longer line so that its tail is not taken for a line of its own.
bool next_line(FILE *f, char (&buf)[1024])
{
	if (!fgets(buf, sizeof(buf), f))
		return false;
	size_t n = strlen(buf);
	if (n && buf[n - 1] != '\n') {
		int c;
		while ((c = getc(f)) != EOF && c != '\n')
			;
	}
	return true;
}

uint16_t load_value(float v)
{
	double x = v * 100.0;
	if (!(x > 0))
		return 0;
	if (x >= 65535)
		return 65535;
	return uint16_t(x);
}

} // namespace

uint64_t read_counter(const char *net_dir, const char *ifname, const char *field)
{
	char path[512];
	snprintf(path, sizeof(path), "%s/%s/statistics/%s", net_dir, ifname, field);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return 0;
	char buf[32];
	ssize_t n = read(fd, buf, sizeof(buf) - 1);
	close(fd);
	if (n <= 0)
		return 0;
	buf[n] = 0;
	return strtoull(buf, nullptr, 10);
}

void sample_interface(const char *net_dir, const char *ifname, if_record &rec)
{
	rec.rx_packets = read_counter(net_dir, ifname, "rx_packets");
	rec.tx_packets = read_counter(net_dir, ifname, "tx_packets");
	rec.rx_bytes = read_counter(net_dir, ifname, "rx_bytes");
	rec.tx_bytes = read_counter(net_dir, ifname, "tx_bytes");
}

bool count_connections(FILE *table, conn_record &rec)
{
	rec.udp = rec.tcp = rec.other = 0;
	char line[1024];
	while (next_line(table, line)) {
		if (strstr(line, "TIME_WAIT"))
			continue;
		if (strstr(line, "src=127.0.0.1 ") && strstr(line, "dst=127.0.0.1 "))
			continue;
		if (strstr(line, "src=::1 ") && strstr(line, "dst=::1 "))
			continue;
		// "ipv4 2 tcp 6 ..." names the protocol third; a table without the
		// family columns ("tcp 6 431999 ...") first, where the third word
		// is the time-out.
		char proto[32] = "";
		if (sscanf(line, "%*s %*d %31s", proto) != 1 || isdigit((unsigned char)proto[0]))
			proto[0] = 0;
		if (!proto[0] && sscanf(line, "%31s %*d", proto) != 1)
			continue; // a blank line is no connection
		if (!strcmp(proto, "tcp"))
			rec.tcp++;
		else if (!strcmp(proto, "udp"))
			rec.udp++;
		else
			rec.other++;
	}
	return true;
}

bool count_connections(const char *path, conn_record &rec)
{
	FILE *f = fopen(path, "re");
	if (!f)
		return false;
	bool ok = count_connections(f, rec);
	fclose(f);
	return ok;
}

bool sample_load(const char *path, load_record &rec)
{
	FILE *f = fopen(path, "re");
	if (!f)
		return false;
	float l1 = 0, l5 = 0, l15 = 0;
	int n = fscanf(f, "%f %f %f", &l1, &l5, &l15);
	fclose(f);
	if (n < 1)
		return false;
	rec.load1 = load_value(l1);
	rec.load5 = load_value(l5);
	rec.load15 = load_value(l15);
	return true;
}

} // namespace bwc
