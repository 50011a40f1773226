// Test helpers: a scratch store (configuration and delta directories in a
// temporary directory) and string streams.
#pragma once

#include <libdalk/dalk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

struct scratch {
	std::string root, conf, delta;
	scratch()
	{
		char tmpl[] = "/tmp/dalk-test-XXXXXX";
		root = mkdtemp(tmpl);
		conf = root + "/config";
		delta = root + "/delta";
		std::string cmd = "mkdir -p " + conf;
		if (system(cmd.c_str()) != 0)
			abort();
	}
	~scratch()
	{
		std::string cmd = "rm -rf " + root;
		if (system(cmd.c_str()) != 0)
			perror("rm");
	}
	void write(const std::string &pkg, const std::string &text) const
	{
		std::ofstream(conf + "/" + pkg, std::ios::binary) << text;
	}
	std::string read(const std::string &pkg) const
	{
		return slurp(conf + "/" + pkg);
	}
	static std::string slurp(const std::string &path)
	{
		std::ifstream f(path, std::ios::binary);
		std::stringstream ss;
		ss << f.rdbuf();
		return ss.str();
	}
	dalk_context *context() const
	{
		dalk_context *ctx = dalk_alloc_context();
		dalk_set_confdir(ctx, conf.c_str());
		dalk_set_savedir(ctx, delta.c_str());
		return ctx;
	}
};

inline std::string export_string(dalk_context *ctx, dalk_package *p, bool header = false)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	int r = dalk_export(ctx, f, p, header);
	fclose(f);
	std::string s = r ? "<error>" : std::string(buf, len);
	free(buf);
	return s;
}

inline int import_string(dalk_context *ctx, const std::string &text, const char *name,
                         dalk_package **p)
{
	FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
	if (!f) // fmemopen refuses zero-length buffers on some libcs
		f = fopen("/dev/null", "r");
	int r = dalk_import(ctx, f, name, p, true);
	fclose(f);
	return r;
}
