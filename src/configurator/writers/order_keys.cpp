#include "configurator/writers/order_keys.h"

#include <cmath>
#include <string_view>

namespace qv {

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kSmallestInteger = "A" + std::string(26, '0');

int digitOf(char c) {
  auto at = kDigits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The length of the integer part that a head letter announces; 0 for a
// character that is no head.
std::size_t integerLength(char head) {
  if (head >= 'a' && head <= 'z') return static_cast<std::size_t>(head - 'a') + 2;
  if (head >= 'A' && head <= 'Z') return static_cast<std::size_t>('Z' - head) + 2;
  return 0;
}

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (digitOf(c) < 0) return false;
  }
  return true;
}

// A key strictly between two fractional parts (`b` empty: no upper end).
std::optional<std::string> midpoint(std::string a, const std::optional<std::string>& b) {
  if (b && a >= *b) return std::nullopt;
  if ((!a.empty() && a.back() == '0') || (b && !b->empty() && b->back() == '0')) return std::nullopt;
  if (b) {
    // The common prefix, `a` padded with zeros on the way.
    std::size_t n = 0;
    while (n < b->size() && (n < a.size() ? a[n] : '0') == (*b)[n]) ++n;
    if (n > 0) {
      auto rest = midpoint(n < a.size() ? a.substr(n) : "", b->substr(n));
      if (!rest) return std::nullopt;
      return b->substr(0, n) + *rest;
    }
  }
  const int digitA = a.empty() ? 0 : digitOf(a[0]);
  const int digitB = b ? (b->empty() ? 0 : digitOf((*b)[0])) : static_cast<int>(kDigits.size());
  if (digitB - digitA > 1) {
    const int mid = static_cast<int>(std::lround(0.5 * (digitA + digitB)));
    return std::string(1, kDigits[static_cast<std::size_t>(mid)]);
  }
  if (b && b->size() > 1) return b->substr(0, 1);
  auto rest = midpoint(a.empty() ? "" : a.substr(1), std::nullopt);
  if (!rest) return std::nullopt;
  return std::string(1, kDigits[static_cast<std::size_t>(digitA)]) + *rest;
}

std::optional<std::string> incrementInteger(const std::string& x) {
  std::string digits = x.substr(1);
  char head = x[0];
  bool carry = true;
  for (std::size_t i = digits.size(); carry && i-- > 0;) {
    const int d = digitOf(digits[i]) + 1;
    if (d == static_cast<int>(kDigits.size())) {
      digits[i] = '0';
    } else {
      digits[i] = kDigits[static_cast<std::size_t>(d)];
      carry = false;
    }
  }
  if (!carry) return head + digits;
  if (head == 'Z') return std::string("a0");
  if (head == 'z') return std::nullopt;
  const char next = static_cast<char>(head + 1);
  if (next > 'a') digits.push_back('0');
  else digits.pop_back();
  return next + digits;
}

std::optional<std::string> decrementInteger(const std::string& x) {
  std::string digits = x.substr(1);
  char head = x[0];
  bool borrow = true;
  for (std::size_t i = digits.size(); borrow && i-- > 0;) {
    const int d = digitOf(digits[i]) - 1;
    if (d == -1) {
      digits[i] = kDigits.back();
    } else {
      digits[i] = kDigits[static_cast<std::size_t>(d)];
      borrow = false;
    }
  }
  if (!borrow) return head + digits;
  if (head == 'a') return "Z" + std::string(1, kDigits.back());
  if (head == 'A') return std::nullopt;
  const char next = static_cast<char>(head - 1);
  if (next < 'Z') digits.push_back(kDigits.back());
  else digits.pop_back();
  return next + digits;
}

}  // namespace

bool validOrderKey(const std::string& key) {
  if (key.empty() || key == kSmallestInteger) return false;
  const std::size_t length = integerLength(key[0]);
  if (length == 0 || length > key.size()) return false;
  if (!allDigits(std::string_view(key).substr(1))) return false;
  return key.size() == length || key.back() != '0';
}

std::optional<std::string> orderKeyBetween(const std::optional<std::string>& before,
                                           const std::optional<std::string>& after) {
  if ((before && !validOrderKey(*before)) || (after && !validOrderKey(*after))) return std::nullopt;
  if (before && after && *before >= *after) return std::nullopt;
  if (!before) {
    if (!after) return std::string("a0");
    const std::string ib = after->substr(0, integerLength((*after)[0]));
    const std::string fb = after->substr(ib.size());
    if (ib == kSmallestInteger) {
      auto mid = midpoint("", fb);
      if (!mid) return std::nullopt;
      return ib + *mid;
    }
    if (ib < *after) return ib;
    return decrementInteger(ib);
  }
  const std::string ia = before->substr(0, integerLength((*before)[0]));
  const std::string fa = before->substr(ia.size());
  if (!after) {
    if (auto next = incrementInteger(ia)) return next;
    auto mid = midpoint(fa, std::nullopt);
    if (!mid) return std::nullopt;
    return ia + *mid;
  }
  const std::string ib = after->substr(0, integerLength((*after)[0]));
  const std::string fb = after->substr(ib.size());
  if (ia == ib) {
    auto mid = midpoint(fa, fb);
    if (!mid) return std::nullopt;
    return ia + *mid;
  }
  auto next = incrementInteger(ia);
  if (!next) return std::nullopt;
  if (*next < *after) return next;
  auto mid = midpoint(fa, std::nullopt);
  if (!mid) return std::nullopt;
  return ia + *mid;
}

std::vector<std::string> firstOrderKeys(std::size_t count) {
  std::vector<std::string> keys;
  std::optional<std::string> last;
  for (std::size_t i = 0; i < count; ++i) {
    auto key = orderKeyBetween(last, std::nullopt);
    if (!key) break;  // past "z" + 27 digits: not reached by any model list
    keys.push_back(*key);
    last = std::move(key);
  }
  return keys;
}

}  // namespace qv
