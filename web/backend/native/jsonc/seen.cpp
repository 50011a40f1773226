#include "seen.hpp"

#include <cstdint>
#include <cstdlib>

namespace jsonc
{
namespace
{

constexpr size_t seen_start = 16;

size_t slot_of(const void *t, size_t room)
{
	auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t)) * 0x9e3779b97f4a7c15ull;
	return static_cast<size_t>(h >> 32) & (room - 1);
}

// Returns the slot of t, or the empty slot where it belongs.
const void **find(const void **slots, size_t room, const void *t)
{
	size_t i = slot_of(t, room);
	while (slots[i] && slots[i] != t)
		i = (i + 1) & (room - 1);
	return &slots[i];
}

bool grow(seen_tables &s)
{
	size_t room = s.room * 2;
	auto slots = static_cast<const void **>(calloc(room, sizeof(const void *)));
	if (!slots)
		return false;
	for (size_t i = 0; i < s.room; i++)
		if (s.slots[i])
			*find(slots, room, s.slots[i]) = s.slots[i];
	free(s.slots);
	s.slots = slots;
	s.room = room;
	return true;
}

} // namespace

bool seen_init(seen_tables &s)
{
	s = seen_tables{};
	s.slots = static_cast<const void **>(calloc(seen_start, sizeof(const void *)));
	if (!s.slots)
		return false;
	s.room = seen_start;
	return true;
}

void seen_free(seen_tables &s)
{
	free(s.slots);
	s.slots = nullptr;
}

bool seen_add(seen_tables &s, const void *t)
{
	if (s.full)
		return false;
	const void **slot = find(s.slots, s.room, t);
	if (*slot)
		return false;
	if ((s.count + 1) * 2 > s.room) {
		if (!grow(s)) {
			s.full = true;
			return false;
		}
		slot = find(s.slots, s.room, t);
	}
	*slot = t;
	s.count++;
	return true;
}

} // namespace jsonc
