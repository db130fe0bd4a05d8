#include "json.h"

#include <cstdlib>
#include <stdexcept>

namespace tarvo::cli::json {

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

const value* value::member(const std::string& name) const {
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

namespace {

class parser {
public:
    explicit parser(const std::string& text) : s_(text) {}

    value document() {
        value v = parse_value(0);
        skip_space();
        if (pos_ != s_.size()) error("unexpected text after the end");
        return v;
    }

private:
    [[noreturn]] void error(const std::string& reason) const {
        throw std::runtime_error(reason + " at byte " + std::to_string(pos_));
    }

    void skip_space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool take(char c) {
        skip_space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!take(c)) error(std::string("expected '") + c + "'");
    }

    bool take_word(const char* word) {
        const std::string w(word);
        if (s_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }

    value parse_value(int depth) {
        // Indexes are two levels deep; a runaway nesting is no index.
        if (depth > 64) error("nested too deeply");
        skip_space();
        if (pos_ >= s_.size()) error("unexpected end");
        value v;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            v.type = value::kind::object;
            if (take('}')) return v;
            do {
                skip_space();
                if (pos_ >= s_.size() || s_[pos_] != '"') error("expected a member name");
                std::string name = parse_string();
                expect(':');
                v.members[name] = parse_value(depth + 1);
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++pos_;
            v.type = value::kind::array;
            if (take(']')) return v;
            do {
                v.items.push_back(parse_value(depth + 1));
            } while (take(','));
            expect(']');
        } else if (c == '"') {
            v.type = value::kind::string;
            v.text = parse_string();
        } else if (take_word("true")) {
            v.type = value::kind::boolean;
            v.flag = true;
        } else if (take_word("false")) {
            v.type = value::kind::boolean;
        } else if (take_word("null")) {
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            parse_number(v);
        } else {
            error("unexpected character");
        }
        return v;
    }

    void parse_number(value& v) {
        const size_t begin = pos_;
        if (s_[pos_] == '-') ++pos_;
        bool integral = true;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c >= '0' && c <= '9') {
            } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
                integral = false;
            } else {
                break;
            }
            ++pos_;
        }
        const std::string digits = s_.substr(begin, pos_ - begin);
        char* end = nullptr;
        v.type = value::kind::number;
        v.number = std::strtod(digits.c_str(), &end);
        if (end == digits.c_str() || *end != '\0') error("bad number");
        v.integral = integral && digits.size() < 19;
        if (v.integral) v.integer = std::strtoll(digits.c_str(), nullptr, 10);
    }

    unsigned hex4() {
        if (s_.size() - pos_ < 4) error("bad \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                error("bad \\u escape");
        }
        return code;
    }

    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string parse_string() {
        ++pos_;  // the opening quote
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) error("unterminated string");
            const char c = s_[pos_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) error("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) error("unterminated string");
            const char e = s_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = hex4();
                    if (code >= 0xD800 && code < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
                        pos_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low >= 0xE000) error("bad surrogate pair");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default: error("bad escape");
            }
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
};

}  // namespace

value parse(const std::string& text) { return parser(text).document(); }

}  // namespace tarvo::cli::json
