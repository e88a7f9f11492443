// The JSON reader. It builds the tree with an explicit stack instead of
// recursion, so a hostile document cannot exhaust the thread's stack, and it
// refuses documents nested deeper than kMaxJSONDepth. Strings are repaired
// rather than refused: bytes that are not UTF-8 read as U+FFFD, and an
// escaped lone surrogate reads as U+FFFD too, or (when asked) as its three
// generalised-UTF-8 bytes, which the encoder writes back as the same escape.
#include "support/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/utf8.h"

namespace qv {

namespace {

// One byte of outside text, shown in an error message as ASCII only.
std::string showByte(unsigned char c) {
  char buf[16];
  if (c >= 0x20 && c < 0x7F && c != '\'') std::snprintf(buf, sizeof buf, "'%c'", c);
  else std::snprintf(buf, sizeof buf, "byte 0x%02x", c);
  return buf;
}

// The encoding of a surrogate code unit that UTF-8 forbids: ED A0..BF 80..BF.
void appendSurrogate(std::string& out, unsigned unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

class Reader {
 public:
  Reader(std::string_view text, JSONReadOptions options) : s_(text), options_(options) {}

  // Reads one value starting at the current offset. With `build` off the
  // value is only checked (numbers are not converted) and `out` stays null.
  bool readValue(Json* out, bool build) {
    // Each frame is an open array or object; `target` is where its next
    // member goes (null when not building).
    struct Frame {
      Json* target;
      bool object;
    };
    std::vector<Frame> stack;
    std::string key;
    Json scratch;
    auto slot = [&]() -> Json* {
      if (!build) return &scratch;
      if (stack.empty()) return out;
      Frame& top = stack.back();
      if (!top.object) {
        top.target->push_back(nullptr);
        return &top.target->back();
      }
      // A repeated member name: the last one wins.
      Json& member = (*top.target)[key];
      member = nullptr;
      return &member;
    };

    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return error("unexpected end of JSON input");
      const char c = s_[pos_];
      if (c == '{' || c == '[') {
        if (stack.size() >= static_cast<std::size_t>(kMaxJSONDepth)) {
          error_ = "JSON nested deeper than " + std::to_string(kMaxJSONDepth) + " levels";
          return false;
        }
        ++pos_;
        Json* target = slot();
        if (build) *target = c == '{' ? Json::object() : Json::array();
        stack.push_back({build ? target : nullptr, c == '{'});
        skipSpace();
        const char close = c == '{' ? '}' : ']';
        if (pos_ < s_.size() && s_[pos_] == close) {
          ++pos_;
          stack.pop_back();
        } else if (c == '{') {
          if (!readKey(key)) return false;
          continue;
        } else {
          continue;
        }
      } else {
        Json* target = slot();
        if (!readScalar(build ? target : nullptr)) return false;
      }
      // A value is complete: close what ends here, or find the next member.
      bool more = false;
      while (!stack.empty()) {
        skipSpace();
        if (pos_ >= s_.size()) return error("unexpected end of JSON input");
        const char next = s_[pos_];
        const Frame& top = stack.back();
        if (next == ',') {
          ++pos_;
          if (top.object && !readKey(key)) return false;
          more = true;
          break;
        }
        if (next == (top.object ? '}' : ']')) {
          ++pos_;
          stack.pop_back();
          continue;
        }
        return error("invalid character " + showByte(static_cast<unsigned char>(next)) +
                     (top.object ? " after object member" : " after array element"));
      }
      if (!more) return true;
    }
  }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  bool error(const std::string& what) {
    error_ = "syntax error at offset " + std::to_string(pos_) + ": " + what;
    return false;
  }

  std::size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= s_.size(); }
  const std::string& errorText() const { return error_; }

 private:
  // A member name and its colon, at the offset after "{" or ",".
  bool readKey(std::string& key) {
    skipSpace();
    if (pos_ >= s_.size()) return error("unexpected end of JSON input");
    if (s_[pos_] != '"') return error("invalid character " + showByte(static_cast<unsigned char>(s_[pos_])) +
                                      " looking for beginning of object key string");
    key.clear();
    if (!readString(&key)) return false;
    skipSpace();
    if (pos_ >= s_.size()) return error("unexpected end of JSON input");
    if (s_[pos_] != ':') return error("invalid character " + showByte(static_cast<unsigned char>(s_[pos_])) +
                                      " after object key");
    ++pos_;
    return true;
  }

  bool readScalar(Json* out) {
    const char c = s_[pos_];
    if (c == '"') {
      std::string text;
      if (!readString(out ? &text : nullptr)) return false;
      if (out) *out = std::move(text);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return readNumber(out);
    for (const auto& [word, value] : {std::pair<std::string_view, int>{"true", 1}, {"false", 0}, {"null", -1}}) {
      if (c != word[0]) continue;
      if (s_.substr(pos_, word.size()) != word) {
        return error("invalid character in literal " + std::string(word));
      }
      pos_ += word.size();
      if (out) *out = value < 0 ? Json(nullptr) : Json(value == 1);
      return true;
    }
    return error("invalid character " + showByte(static_cast<unsigned char>(c)) + " looking for beginning of value");
  }

  static int hexValue(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u" at pos_; -1 when malformed.
  int readHex4() {
    if (pos_ + 4 > s_.size()) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hexValue(s_[pos_ + k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    pos_ += 4;
    return v;
  }

  // A string literal at pos_ (on its opening quote). With `out` null the
  // text is only checked.
  bool readString(std::string* out) {
    ++pos_;
    while (true) {
      if (pos_ >= s_.size()) return error("unexpected end of JSON input in string");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return error("invalid control character " + showByte(c) + " in string literal");
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return error("unexpected end of JSON input in string");
        const char e = s_[pos_ + 1];
        pos_ += 2;
        char plain = 0;
        switch (e) {
          case '"': plain = '"'; break;
          case '\\': plain = '\\'; break;
          case '/': plain = '/'; break;
          case 'b': plain = '\b'; break;
          case 'f': plain = '\f'; break;
          case 'n': plain = '\n'; break;
          case 'r': plain = '\r'; break;
          case 't': plain = '\t'; break;
          case 'u': {
            const int unit = readHex4();
            if (unit < 0) return error("invalid \\u escape in string literal");
            if (!out) break;
            if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
              const std::size_t back = pos_;
              pos_ += 2;
              const int low = readHex4();
              if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUTF8(*out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
                break;
              }
              pos_ = back;  // the next escape is read on its own
            }
            if (unit >= 0xD800 && unit <= 0xDFFF) {
              if (options_.keepLoneSurrogates) appendSurrogate(*out, static_cast<unsigned>(unit));
              else appendUTF8(*out, 0xFFFD);
            } else {
              appendUTF8(*out, static_cast<char32_t>(unit));
            }
            break;
          }
          default:
            pos_ -= 1;
            return error("invalid escape character " + showByte(static_cast<unsigned char>(e)) + " in string literal");
        }
        if (plain != 0 && out) *out += plain;
        continue;
      }
      if (c < 0x80) {
        if (out) *out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      const std::size_t begin = pos_;
      const auto cp = nextCodePoint(s_, pos_);
      if (!out) continue;
      if (cp) out->append(s_.substr(begin, pos_ - begin));
      else appendUTF8(*out, 0xFFFD);
    }
  }

  bool readNumber(Json* out) {
    const std::size_t begin = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (s_[pos_] == '-') ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return error("invalid character in numeric literal");
    }
    bool integral = true;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      integral = false;
      if (digits() == 0) return error("invalid character after decimal point in numeric literal");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      integral = false;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) return error("invalid character in exponent of numeric literal");
    }
    if (!out) return true;
    const std::string_view literal = s_.substr(begin, pos_ - begin);
    const char* first = literal.data();
    const char* last = first + literal.size();
    // "-0" stays a negative zero, as the encoder writes one.
    if (integral && literal != "-0") {
      std::int64_t i = 0;
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc()) {
        *out = i;
        return true;
      }
      std::uint64_t u = 0;
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc()) {
        *out = u;
        return true;
      }
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      if (exceedsDouble(literal)) {
        // The literal is ASCII; a long one is quoted in part.
        const std::string shown =
            literal.size() > 64 ? std::string(literal.substr(0, 64)) + "..." : std::string(literal);
        error_ = "number overflow parsing '" + shown + "'";
        return false;
      }
      d = literal.starts_with('-') ? -0.0 : 0.0;  // too small: reads as zero
    } else if (r.ec != std::errc()) {
      return error("invalid numeric literal");
    }
    *out = d;
    return true;
  }

  // Whether an out-of-range literal is too large (rather than too small):
  // its decimal exponent, counted from the first significant digit, is
  // positive.
  static bool exceedsDouble(std::string_view literal) {
    std::size_t i = literal.starts_with('-') ? 1 : 0;
    long long position = 0;  // power of ten of the first significant digit, plus one
    bool seenSignificant = false;
    bool afterPoint = false;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
      const char c = literal[i];
      if (c == '.') {
        afterPoint = true;
        continue;
      }
      if (!seenSignificant) {
        if (c != '0') {
          seenSignificant = true;
          if (!afterPoint) ++position;
        } else if (afterPoint) {
          --position;
        }
      } else if (!afterPoint) {
        ++position;
      }
    }
    long long exponent = 0;
    if (i < literal.size()) {
      std::string_view e = literal.substr(i + 1);
      bool negative = e.starts_with('-');
      if (e.starts_with('-') || e.starts_with('+')) e.remove_prefix(1);
      for (char c : e) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
      if (negative) exponent = -exponent;
    }
    return position + exponent > 0;
  }

  std::string_view s_;
  JSONReadOptions options_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::expected<Json, std::string> parseJSON(std::string_view text, JSONReadOptions options) {
  Reader reader(text, options);
  Json out;
  if (!reader.readValue(&out, true)) return std::unexpected(reader.errorText());
  reader.skipSpace();
  if (!reader.atEnd()) {
    reader.error("invalid character after top-level value");
    return std::unexpected(reader.errorText());
  }
  return out;
}

std::expected<Json, std::string> parseFirstJSON(std::string_view text, JSONReadOptions options) {
  Reader reader(text, options);
  Json out;
  if (!reader.readValue(&out, true)) return std::unexpected(reader.errorText());
  return out;
}

std::expected<std::vector<JSONMember>, std::string> readJSONObjectMembers(std::string_view text) {
  Reader reader(text, {});
  reader.skipSpace();
  if (reader.atEnd()) {
    reader.error("unexpected end of JSON input");
    return std::unexpected(reader.errorText());
  }
  if (text[reader.pos()] != '{') {
    reader.error("the top-level value is not an object");
    return std::unexpected(reader.errorText());
  }
  // Check the whole document first (syntax and depth), then collect the
  // members of the top-level object.
  if (!reader.readValue(nullptr, false)) return std::unexpected(reader.errorText());
  reader.skipSpace();
  if (!reader.atEnd()) {
    reader.error("invalid character after top-level value");
    return std::unexpected(reader.errorText());
  }
  std::vector<JSONMember> members;
  Reader walk(text, {});
  walk.skipSpace();
  std::size_t at = walk.pos() + 1;  // after "{"
  while (true) {
    Reader item(text.substr(at), {});
    item.skipSpace();
    std::size_t p = at + item.pos();
    if (text[p] == '}') break;
    if (text[p] == ',') {
      ++p;
      Reader again(text.substr(p), {});
      again.skipSpace();
      p += again.pos();
    }
    // The member name, read as a one-string document.
    Reader nameReader(text.substr(p), {});
    Json name;
    if (!nameReader.readValue(&name, true)) return std::unexpected(nameReader.errorText());
    p += nameReader.pos();
    Reader colon(text.substr(p), {});
    colon.skipSpace();
    p += colon.pos() + 1;  // the ':' checked above
    Reader valueReader(text.substr(p), {});
    valueReader.skipSpace();
    const std::size_t valueBegin = p + valueReader.pos();
    if (!valueReader.readValue(nullptr, false)) return std::unexpected(valueReader.errorText());
    const std::size_t valueEnd = p + valueReader.pos();
    members.push_back({name.get<std::string>(), text.substr(valueBegin, valueEnd - valueBegin)});
    at = valueEnd;
  }
  return members;
}

}  // namespace qv
