// The JSON reader. It builds the tree with an explicit stack instead of
// recursion, so a hostile document cannot exhaust the thread's stack, and it
// refuses documents nested deeper than kMaxJSONDepth. Strings are repaired
// rather than refused: bytes that are not UTF-8 read as U+FFFD, and an
// escaped lone surrogate reads as U+FFFD too, or (when asked) as its three
// generalised-UTF-8 bytes, which the encoder writes back as the same escape.
#include "support/json.h"

#include <algorithm>
#include <array>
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
        Json* target = slot();
        if (build) *target = c == '{' ? Json::object() : Json::array();
        const Step step = enter(c, stack.size(), key);
        if (step == Step::Fail) return false;
        if (step == Step::Value) {
          stack.push_back({build ? target : nullptr, c == '{'});
          continue;
        }
      } else {
        Json* target = slot();
        if (!readScalar(build ? target : nullptr)) return false;
      }
      // A value is complete: close what ends here, or go on to the next one.
      while (!stack.empty()) {
        const Step step = next(stack.back().object, key);
        if (step == Step::Fail) return false;
        if (step == Step::Value) break;
        stack.pop_back();
      }
      if (stack.empty()) return true;
    }
  }

  // Writes the value starting at the current offset as the encoder writes
  // its tree (compact, object members sorted by name, the last of a repeated
  // name kept, strings and numbers in the encoder's form), without building
  // the tree. Values are written in document order as they are read; an
  // object's member values are then put in name order when it closes, with
  // their names. `rewrite`, for the member `name` of a top-level object,
  // may replace its written value.
  bool reencode(std::string& out, std::string_view name, const JSONMemberRewrite& rewrite) {
    struct Frame {
      bool object;
      std::size_t outStart;     // where the container's text begins in `out`
      std::size_t firstMember;  // its first entry in `members`
    };
    struct Member {
      std::string name;
      std::size_t begin, end;  // its value's text in `out`
    };
    std::vector<Frame> stack;
    std::vector<Member> members;
    std::vector<std::size_t> order;
    std::string key, text, rewritten;

    // Puts a closed object's members in name order, each with its name.
    auto closeObject = [&](const Frame& frame, bool topLevel) {
      const std::size_t first = frame.firstMember;
      const std::size_t count = members.size() - first;
      order.resize(count);
      for (std::size_t i = 0; i < count; ++i) order[i] = first + i;
      // By name, then in document order.
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int by = members[a].name.compare(members[b].name);
        return by < 0 || (by == 0 && a < b);
      });
      std::optional<std::string> replaced;
      std::size_t replacedMember = members.size();
      if (rewrite && topLevel) {
        for (std::size_t i = members.size(); i-- > first;) {
          if (members[i].name != name) continue;
          replaced = rewrite(std::string_view(out).substr(members[i].begin, members[i].end - members[i].begin));
          replacedMember = i;
          break;
        }
      }
      text.clear();
      text += '{';
      for (std::size_t k = 0; k < count; ++k) {
        // Of a repeated name, the last one.
        if (k + 1 < count && members[order[k]].name == members[order[k + 1]].name) continue;
        const Member& m = members[order[k]];
        if (text.size() > 1) text += ',';
        appendJSONString(text, m.name);
        text += ':';
        if (order[k] == replacedMember && replaced) text += *replaced;
        else text.append(out, m.begin, m.end - m.begin);
      }
      text += '}';
      out.resize(frame.outStart);
      out += text;
      members.resize(first);
    };

    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return error("unexpected end of JSON input");
      const char c = s_[pos_];
      if (!stack.empty()) {
        if (stack.back().object) members.push_back({std::move(key), out.size(), 0});
        else if (out.size() > stack.back().outStart + 1) out += ',';
      }
      if (c == '{' || c == '[') {
        const Frame frame{c == '{', out.size(), members.size()};
        const Step step = enter(c, stack.size(), key);
        if (step == Step::Fail) return false;
        if (c == '[') out += '[';
        if (step == Step::Value) {
          stack.push_back(frame);
          continue;
        }
        if (frame.object) closeObject(frame, stack.empty());
        else out += ']';
      } else if (!reencodeScalar(out, text)) {
        return false;
      }
      // A value is complete: close what ends here, or go on to the next one.
      while (!stack.empty()) {
        const Frame& top = stack.back();
        if (top.object) members.back().end = out.size();
        const Step step = next(top.object, key);
        if (step == Step::Fail) return false;
        if (step == Step::Value) break;
        if (top.object) closeObject(top, stack.size() == 1);
        else out += ']';
        stack.pop_back();
      }
      if (stack.empty()) return true;
    }
  }

  // What follows an opening bracket or a value inside a container: another
  // value, the container's end, or an error.
  enum class Step { Value, Close, Fail };

  // At a container's opening bracket `open`, with `depth` containers open
  // around it: steps past it, then past its closing bracket when it is
  // empty, or past its first member's name (into `key`).
  Step enter(char open, std::size_t depth, std::string& key) {
    if (depth >= static_cast<std::size_t>(kMaxJSONDepth)) {
      error_ = "JSON nested deeper than " + std::to_string(kMaxJSONDepth) + " levels";
      return Step::Fail;
    }
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == (open == '{' ? '}' : ']')) {
      ++pos_;
      return Step::Close;
    }
    if (open == '{' && !readKey(key)) return Step::Fail;
    return Step::Value;
  }

  // After a value inside an object or an array: steps past the comma and
  // the next member's name (into `key`), or past the closing bracket.
  Step next(bool object, std::string& key) {
    skipSpace();
    if (pos_ >= s_.size()) {
      error("unexpected end of JSON input");
      return Step::Fail;
    }
    const char c = s_[pos_];
    if (c == ',') {
      ++pos_;
      return object && !readKey(key) ? Step::Fail : Step::Value;
    }
    if (c == (object ? '}' : ']')) {
      ++pos_;
      return Step::Close;
    }
    error("invalid character " + showByte(static_cast<unsigned char>(c)) +
          (object ? " after object member" : " after array element"));
    return Step::Fail;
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

  // One string, number or literal at pos_, written as the encoder writes
  // it. `scratch` holds a decoded string.
  bool reencodeScalar(std::string& out, std::string& scratch) {
    const std::size_t begin = pos_;
    const char c = s_[pos_];
    if (c == '"') {
      // Printable ASCII that needs no escape reads and writes the same
      // (looked up in a table: this loop runs over every byte of the text
      // of a forwarded request), and so does well-formed UTF-8 other than
      // U+2028 and U+2029, which the encoder escapes. Such runs are copied;
      // only what lies between them (an escape, a byte that is not UTF-8,
      // a character the encoder escapes) is decoded and written again.
      static constexpr auto kSame = [] {
        std::array<bool, 256> same{};
        for (int b = 0x20; b < 0x80; ++b) same[b] = b != '\\' && b != '<' && b != '>' && b != '&' && b != '"';
        return same;
      }();
      out += '"';
      ++pos_;
      while (true) {
        const std::size_t run = pos_;
        while (pos_ < s_.size()) {
          const auto b = static_cast<unsigned char>(s_[pos_]);
          if (kSame[b]) {
            ++pos_;
            continue;
          }
          const std::size_t n = b < 0x80 ? 0 : sameUTF8Length(pos_);
          if (n == 0) break;
          pos_ += n;
        }
        out.append(s_.substr(run, pos_ - run));
        if (pos_ < s_.size() && s_[pos_] == '"') {
          ++pos_;
          out += '"';
          return true;
        }
        scratch.clear();
        if (!readStringPiece(&scratch)) return false;
        appendJSONStringPiece(out, scratch);
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      Json number;
      if (!readNumber(&number)) return false;
      char buf[24];
      if (number.is_number_unsigned()) {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, number.get<std::uint64_t>()).ptr);
      } else if (number.is_number_integer()) {
        out.append(buf, std::to_chars(buf, buf + sizeof buf, number.get<std::int64_t>()).ptr);
      } else {
        out += formatJSONNumber(number.get<double>());
      }
      return true;
    }
    if (!readScalar(nullptr)) return false;  // true, false or null
    out.append(s_.substr(begin, pos_ - begin));
    return true;
  }

  // The length of the well-formed UTF-8 sequence at s_[i] (a lead byte
  // of 0x80 or above) when the encoder writes it as it stands: 0 for what
  // nextCodePoint refuses (overlong forms, surrogates, beyond U+10FFFF, cut
  // short) and for U+2028 and U+2029. Checked on the bytes, without
  // decoding: this runs for every character of a request's text.
  std::size_t sameUTF8Length(std::size_t i) const {
    const auto at = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s_[i + k]); };
    const auto cont = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
    const unsigned b0 = at(0);
    const std::size_t left = s_.size() - i;
    if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (left < 3 || !cont(1) || !cont(2)) return 0;
      const unsigned b1 = at(1);
      if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) return 0;
      if (b0 == 0xE2 && b1 == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9)) return 0;
      return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
      const unsigned b1 = at(1);
      if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90)) return 0;
      return 4;
    }
    return 0;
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
  // text is only checked. Bytes read as they are collect in a run, appended
  // at once.
  bool readString(std::string* out) {
    ++pos_;
    while (true) {
      const std::size_t run = pos_;
      while (pos_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++pos_;
          continue;
        }
        std::size_t next = pos_;
        if (!nextCodePoint(s_, next)) break;
        pos_ = next;
      }
      if (out) out->append(s_.data() + run, pos_ - run);
      if (pos_ < s_.size() && s_[pos_] == '"') {
        ++pos_;
        return true;
      }
      if (!readStringPiece(out)) return false;
    }
  }

  // One piece of a string literal at pos_, short of its closing quote: an
  // escape (a surrogate pair as one), a byte that is not UTF-8 (read as
  // U+FFFD) or a character read as it stands, added to `out` decoded.
  bool readStringPiece(std::string* out) {
    if (pos_ >= s_.size()) return error("unexpected end of JSON input in string");
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c < 0x20) return error("invalid control character " + showByte(c) + " in string literal");
    if (c != '\\') {
      const std::size_t begin = pos_;
      if (!nextCodePoint(s_, pos_)) {
        if (out) appendUTF8(*out, 0xFFFD);
      } else if (out) {
        out->append(s_.data() + begin, pos_ - begin);
      }
      return true;
    }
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
        if (!out) return true;
        if (unit >= 0xD800 && unit <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
          const std::size_t back = pos_;
          pos_ += 2;
          const int low = readHex4();
          if (low >= 0xDC00 && low <= 0xDFFF) {
            appendUTF8(*out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
            return true;
          }
          pos_ = back;  // the next escape is read on its own
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
          if (options_.keepLoneSurrogates) appendSurrogate(*out, static_cast<unsigned>(unit));
          else appendUTF8(*out, 0xFFFD);
        } else {
          appendUTF8(*out, static_cast<char32_t>(unit));
        }
        return true;
      }
      default:
        pos_ -= 1;
        return error("invalid escape character " + showByte(static_cast<unsigned char>(e)) + " in string literal");
    }
    if (out) *out += plain;
    return true;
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

Result<Json> parseJSON(std::string_view text, JSONReadOptions options) {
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

Result<Json> parseFirstJSON(std::string_view text, JSONReadOptions options) {
  Reader reader(text, options);
  Json out;
  if (!reader.readValue(&out, true)) return std::unexpected(reader.errorText());
  return out;
}

std::optional<std::string> reencodeJSON(std::string_view text, JSONReadOptions options, std::string_view name,
                                        const JSONMemberRewrite& rewrite) {
  Reader reader(text, options);
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 16);
  if (!reader.reencode(out, name, rewrite)) return std::nullopt;
  reader.skipSpace();
  if (!reader.atEnd()) return std::nullopt;
  return out;
}

Result<std::vector<JSONMember>> readJSONObjectMembers(std::string_view text) {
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
