// The table of protocol handlers: built-in ones and the shell handlers
// found in the handler directory.
#include "interface.h"

#include <algorithm>

namespace
{

std::map<std::string, std::unique_ptr<proto_handler>> handlers;

} // namespace

void proto_register(std::unique_ptr<proto_handler> h)
{
	std::string name = h->name;
	// A built-in handler is not replaced by a script of the same name.
	auto it = handlers.find(name);
	if (it != handlers.end() && it->second->builtin && !h->builtin)
		return;
	handlers[name] = std::move(h);
}

proto_handler *proto_find(const std::string &name)
{
	auto it = handlers.find(name);
	return it == handlers.end() ? nullptr : it->second.get();
}

std::vector<proto_handler *> proto_list()
{
	std::vector<proto_handler *> v;
	for (auto &[n, h] : handlers)
		v.push_back(h.get());
	return v;
}
