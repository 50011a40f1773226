// Splits text into lines of words with the quoting rules of the store's
// files, delta files and batch input (those of the shell, so that exported
// packages can be sourced): single quotes keep everything literally, double
// quotes honour \\ \" \$ \` and backslash-newline, a backslash outside quotes
// escapes the next character, adjacent quoted and bare parts form one word,
// '#' at the start of a word comments out the rest of the line, and a quoted
// word may span lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dalk
{

struct token_line {
	std::vector<std::string> words;
	int line = 0; // line of the first word, 1-based
};

class tokenizer
{
public:
	explicit tokenizer(std::string_view text) : text_(text)
	{
	}
	// 1: a line of at least one word; 0: end of input; -1: syntax error,
	// described by error_line(), error_byte() and error_reason().
	int next(token_line &out);
	// After an error: continue at the next line (false at the end).
	bool resync();

	int error_line() const
	{
		return err_line_;
	}
	int error_byte() const
	{
		return err_byte_;
	}
	const char *error_reason() const
	{
		return err_reason_;
	}

private:
	int fail(const char *reason);
	std::string_view text_;
	size_t pos_ = 0;
	int line_ = 1;
	size_t line_start_ = 0;
	int err_line_ = 0;
	int err_byte_ = 0;
	const char *err_reason_ = nullptr;
};

// Append `s` in single quotes, closing them around each embedded quote.
void quote(std::string &out, std::string_view s);

} // namespace dalk
