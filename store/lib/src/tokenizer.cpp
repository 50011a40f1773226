#include "tokenizer.h"

namespace dalk
{

int tokenizer::fail(const char *reason)
{
	err_line_ = line_;
	err_byte_ = static_cast<int>(pos_ - line_start_);
	err_reason_ = reason;
	return -1;
}

bool tokenizer::resync()
{
	while (pos_ < text_.size() && text_[pos_] != '\n')
		pos_++;
	if (pos_ >= text_.size())
		return false;
	pos_++;
	line_++;
	line_start_ = pos_;
	return true;
}

int tokenizer::next(token_line &out)
{
	out.words.clear();
	out.line = 0;
	const size_t n = text_.size();
	for (;;) {
		// Between words.
		while (pos_ < n &&
		       (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r'))
			pos_++;
		if (pos_ >= n)
			return out.words.empty() ? 0 : 1;
		char c = text_[pos_];
		if (c == '\n') {
			pos_++;
			line_++;
			line_start_ = pos_;
			if (!out.words.empty())
				return 1;
			continue;
		}
		if (c == '#') {
			while (pos_ < n && text_[pos_] != '\n')
				pos_++;
			continue;
		}
		if (c == '\\' && pos_ + 1 < n && text_[pos_ + 1] == '\n') {
			// Line continuation between words.
			pos_ += 2;
			line_++;
			line_start_ = pos_;
			continue;
		}
		// A word.
		if (out.words.empty())
			out.line = line_;
		std::string w;
		while (pos_ < n) {
			c = text_[pos_];
			if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
				break;
			if (c == '\0')
				return fail("invalid character");
			// An unterminated quote is reported where it opens.
			int qline = line_;
			size_t qstart = line_start_, qpos = pos_;
			auto unterminated = [&](const char *why) {
				line_ = qline;
				line_start_ = qstart;
				pos_ = qpos;
				int r = fail(why);
				pos_ = n;
				return r;
			};
			if (c == '\'') {
				size_t start = ++pos_;
				while (pos_ < n && text_[pos_] != '\'') {
					if (text_[pos_] == '\0')
						return fail("invalid character");
					if (text_[pos_] == '\n') {
						line_++;
						line_start_ = pos_ + 1;
					}
					pos_++;
				}
				if (pos_ >= n)
					return unterminated("unterminated '");
				w.append(text_.substr(start, pos_ - start));
				pos_++;
			} else if (c == '"') {
				pos_++;
				for (;;) {
					if (pos_ >= n)
						return unterminated("unterminated \"");
					c = text_[pos_];
					if (c == '"')
						break;
					if (c == '\0')
						return fail("invalid character");
					if (c == '\\' && pos_ + 1 < n) {
						char e = text_[pos_ + 1];
						if (e == '\n') {
							pos_ += 2;
							line_++;
							line_start_ = pos_;
							continue;
						}
						if (e == '\\' || e == '"' || e == '$' || e == '`') {
							w.push_back(e);
							pos_ += 2;
							continue;
						}
					}
					if (c == '\n') {
						line_++;
						line_start_ = pos_ + 1;
					}
					w.push_back(c);
					pos_++;
				}
				pos_++;
			} else if (c == '\\') {
				if (pos_ + 1 >= n) {
					pos_++;
					break;
				}
				char e = text_[pos_ + 1];
				if (e == '\0')
					return fail("invalid character");
				pos_ += 2;
				if (e == '\n') {
					line_++;
					line_start_ = pos_;
					continue;
				}
				w.push_back(e);
			} else {
				w.push_back(c);
				pos_++;
			}
		}
		out.words.push_back(std::move(w));
	}
}

void quote(std::string &out, std::string_view s)
{
	out.push_back('\'');
	for (char c : s) {
		if (c == '\'')
			out.append("'\\''");
		else
			out.push_back(c);
	}
	out.push_back('\'');
}

} // namespace dalk
