#pragma once
// Failures inside the volume code are values: a Result holds either the value
// or a one-line message meant for the person who named the image.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace machine::fat {

struct Failure {
  std::string message;
};

inline Failure fail(std::string message) {
  return Failure{std::move(message)};
}

// What an operation without a value returns.
struct Done {};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; calling these on a failure is a programming error and aborts.
  T& value() & { return std::get<0>(checked()); }
  const T& value() const& { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The message of a failure; empty when the result holds a value.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }
  // The failure itself, to pass up as another Result's failure.
  Failure failure() const { return Failure{error()}; }

 private:
  std::variant<T, Failure>& checked() {
    if (!ok()) abort_on_failure();
    return state_;
  }
  const std::variant<T, Failure>& checked() const {
    if (!ok()) abort_on_failure();
    return state_;
  }
  [[noreturn]] void abort_on_failure() const {
    std::fprintf(stderr, "value() of a failed Result: %s\n", error().c_str());
    std::abort();
  }

  std::variant<T, Failure> state_;
};

using Status = Result<Done>;

inline Status success() {
  return Done{};
}

}  // namespace machine::fat
