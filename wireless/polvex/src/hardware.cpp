// The hardware database and the identification of a radio from the
// flash's calibration data.
#include "hardware.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

polvex_hardware_entry entry;

uint16_t be16(const uint8_t *d, long word)
{
	return uint16_t((d[2 * word] << 8) | d[2 * word + 1]);
}

uint16_t swap16(uint16_t v)
{
	return uint16_t((v >> 8) | (v << 8));
}

bool one_of(uint16_t v, const uint16_t *set, size_t n)
{
	for (size_t k = 0; k < n; k++)
		if (set[k] == v)
			return true;
	return false;
}

constexpr uint16_t ralink_ids[] = {0x3050, 0x3051, 0x3052, 0x3350, 0x3352, 0x3662, 0x3883, 0x5030,
                                   0x5033, 0x5053, 0x5130, 0x5230, 0x5233, 0x5350, 0x6236, 0x8338};
constexpr uint16_t mediatek_ids[] = {0x7620, 0x7628, 0x7688, 0x2076, 0x2876, 0x8876};

} // namespace

bool polvex_read_line(FILE *f, char *buf, size_t size)
{
	if (!fgets(buf, int(size), f))
		return false;
	size_t n = strlen(buf);
	if (n && buf[n - 1] != '\n' && !feof(f)) {
		// the rest of an over-long line is not a line of its own
		int c;
		while ((c = fgetc(f)) != EOF && c != '\n')
			;
	}
	return true;
}

bool polvex_hardware_parse(const char *line, polvex_hardware_entry *e)
{
	memset(e, 0, sizeof(*e));
	return sscanf(line, "%hx %hx %hx %hx %hd %hd \"%63[^\"]\" \"%63[^\"]\"", &e->vendor_id,
	              &e->device_id, &e->subsystem_vendor_id, &e->subsystem_device_id,
	              &e->txpower_offset, &e->frequency_offset, e->vendor_name,
	              e->device_name) == 8;
}

polvex_hardware_entry *polvex_hardware_in(const char *path, const polvex_hardware_id *id)
{
	FILE *f = fopen(path, "re");
	if (!f)
		return nullptr;
	char line[255];
	while (polvex_read_line(f, line, sizeof(line))) {
		if (!polvex_hardware_parse(line, &entry))
			continue;
		if ((entry.vendor_id == 0xffff || entry.vendor_id == id->vendor_id) &&
		    (entry.device_id == 0xffff || entry.device_id == id->device_id) &&
		    (entry.subsystem_vendor_id == 0xffff ||
		     entry.subsystem_vendor_id == id->subsystem_vendor_id) &&
		    (entry.subsystem_device_id == 0xffff ||
		     entry.subsystem_device_id == id->subsystem_device_id)) {
			fclose(f);
			return &entry;
		}
	}
	fclose(f);
	return nullptr;
}

void polvex_hardware_id_scan(const uint8_t *d, size_t size, polvex_hardware_id *id)
{
	for (long off = long(size / 2) - 2048; off >= 0; off -= 2048) {
		uint16_t w = be16(d, off);
		if (w == 0x3533 && be16(d, off + 1) == 0x3131) {
			id->vendor_id = be16(d, off + 0x7d);
			id->device_id = be16(d, off + 0x7c);
			id->subsystem_vendor_id = be16(d, off + 0x84);
			id->subsystem_device_id = be16(d, off + 0x83);
			return;
		}
		if (w == 0xa55a || w == 0x5aa5) {
			id->vendor_id = be16(d, off + 0x0d);
			id->device_id = be16(d, off + 0x0e);
			id->subsystem_vendor_id = be16(d, off + 0x13);
			id->subsystem_device_id = be16(d, off + 0x14);
			return;
		}
		if (one_of(w, ralink_ids, sizeof(ralink_ids) / 2)) {
			id->vendor_id = id->subsystem_vendor_id = 0x1814;
			id->device_id = ((w & 0xf0) == 0x30 || (w & 0xff) == 0x53) ? swap16(w) : w;
			id->subsystem_device_id = (be16(d, off + 0x1a) >> 8) & 0x0f;
		} else if (one_of(w, mediatek_ids, sizeof(mediatek_ids) / 2)) {
			id->vendor_id = id->subsystem_vendor_id = 0x14c3;
			id->device_id = (w & 0xff) == 0x76 ? swap16(w) : w;
			id->subsystem_device_id = (be16(d, off + 0x1a) >> 8) & 0x0f;
		}
	}
}

int polvex_hardware_id_from_mtd_at(const char *proc_mtd, const char *block_prefix,
                                   polvex_hardware_id *id)
{
	FILE *f = fopen(proc_mtd, "re");
	if (!f)
		return -1;
	char line[128];
	int part = -1;
	unsigned size = 0;
	if (polvex_read_line(f, line, sizeof(line))) {
		while (polvex_read_line(f, line, sizeof(line))) {
			int n;
			unsigned sz;
			char name[128];
			if (sscanf(line, "mtd%d: %x %*x %127s", &n, &sz, name) != 3)
				continue;
			if (!strcmp(name, "\"boardconfig\"") || !strcmp(name, "\"EEPROM\"") ||
			    !strcmp(name, "\"factory\"")) {
				part = n;
				size = sz;
				break;
			}
		}
	}
	fclose(f);
	if (part < 0)
		return -1;
	std::string dev = std::string(block_prefix) + std::to_string(part);
	int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	// never map beyond what the device holds: that would fault on access
	off_t real = lseek(fd, 0, SEEK_END);
	if (real >= 0 && off_t(size) > real)
		size = unsigned(real);
	void *map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
	if (map != MAP_FAILED) {
		id->vendor_id = id->device_id = 0;
		polvex_hardware_id_scan(static_cast<const uint8_t *>(map), size, id);
		munmap(map, size);
	}
	close(fd);
	return id->vendor_id && id->device_id ? 0 : -1;
}

extern "C" {

POLVEX_API struct polvex_hardware_entry *polvex_hardware(struct polvex_hardware_id *id)
{
	return polvex_hardware_in("/usr/share/libpolvex/devices.txt", id);
}

POLVEX_API int polvex_hardware_id_from_mtd(struct polvex_hardware_id *id)
{
	return polvex_hardware_id_from_mtd_at("/proc/mtd", "/dev/mtdblock", id);
}
}
