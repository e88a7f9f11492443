// std::expected for the fuzz build. Debian's clang 14 cannot compile the
// <expected> of the C++ library it uses (GCC 12's needs conditionally
// trivial special members, which clang gained in version 16), so it sees an
// empty header. This stand-in offers the part of the interface the program
// uses; it is force-included into every file of the fuzz build only.
#pragma once

#include <version>

#if defined(__clang__) && !defined(__cpp_lib_expected)

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Wraps an error so that it can be told from a value, even where both have the same type.
template <class E>
class unexpected {
 public:
  constexpr explicit unexpected(E e) : e_(std::move(e)) {}
  constexpr const E& error() const& noexcept { return e_; }
  constexpr E& error() & noexcept { return e_; }
  constexpr E&& error() && noexcept { return std::move(e_); }

 private:
  E e_;
};
// Lets the error type be deduced from the argument; a string literal gives const char*, which
// expected then converts to its own E.
template <class E>
unexpected(E) -> unexpected<E>;

// Carries a fixed message and not the error itself, so a handler cannot get the error from it.
template <class E>
class bad_expected_access : public exception {
 public:
  const char* what() const noexcept override { return "bad access to std::expected without expected value"; }
};

namespace expected_detail {
template <class U>
struct IsUnexpected : false_type {};
template <class G>
struct IsUnexpected<unexpected<G>> : true_type {};
}  // namespace expected_detail

// Index 0 of the variant is the value and index 1 the error. Access goes by index, not by type, so
// T and E may be the same type.
template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() : v_(in_place_index<0>) {}
  // Implicit, so a function can return a plain T. Without the exclusions this template would be a
  // better match than the copy constructor for a non-const expected, and could take an unexpected
  // for a value.
  template <class U = T>
    requires(is_constructible_v<T, U &&> && !is_same_v<remove_cvref_t<U>, expected> &&
             !expected_detail::IsUnexpected<remove_cvref_t<U>>::value && !is_same_v<remove_cvref_t<U>, in_place_t>)
  constexpr expected(U&& u) : v_(in_place_index<0>, std::forward<U>(u)) {}
  template <class G>
  constexpr expected(const unexpected<G>& u) : v_(in_place_index<1>, u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : v_(in_place_index<1>, std::move(u.error())) {}

  constexpr bool has_value() const noexcept { return v_.index() == 0; }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  // On an error std::get throws bad_variant_access here, whereas value() throws
  // bad_expected_access. Likewise error() may be called only when there is no value.
  constexpr T& operator*() & { return std::get<0>(v_); }
  constexpr const T& operator*() const& { return std::get<0>(v_); }
  constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
  constexpr T* operator->() { return &std::get<0>(v_); }
  constexpr const T* operator->() const { return &std::get<0>(v_); }
  // The comma runs the check before the value is touched.
  constexpr T& value() & { return check(), std::get<0>(v_); }
  constexpr const T& value() const& { return check(), std::get<0>(v_); }
  constexpr T&& value() && { return check(), std::get<0>(std::move(v_)); }
  constexpr E& error() & { return std::get<1>(v_); }
  constexpr const E& error() const& { return std::get<1>(v_); }
  constexpr E&& error() && { return std::get<1>(std::move(v_)); }
  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return has_value() ? **this : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    // *this is an lvalue even in this overload, so the value has to be moved explicitly or it
    // would be copied.
    return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check() const {
    if (!has_value()) throw bad_expected_access<E>();
  }
  variant<T, E> v_;
};

// A variant cannot hold void, so only the error is stored, and an empty optional means success. A
// default-constructed object is therefore a success.
template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;
  using unexpected_type = unexpected<E>;

  constexpr expected() = default;
  template <class G>
  constexpr expected(const unexpected<G>& u) : e_(u.error()) {}
  template <class G>
  constexpr expected(unexpected<G>&& u) : e_(std::move(u.error())) {}

  constexpr bool has_value() const noexcept { return !e_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr void operator*() const noexcept {}
  constexpr void value() const {
    if (e_) throw bad_expected_access<E>();
  }
  // Call only after has_value() gave false: dereferencing an empty optional is undefined, with no
  // exception to rely on.
  constexpr E& error() & { return *e_; }
  constexpr const E& error() const& { return *e_; }
  constexpr E&& error() && { return std::move(*e_); }

 private:
  optional<E> e_;
};

}  // namespace std

#endif
