// A value with a setter hook, so that "form.Left = 0" both stores the value and moves the window,
// as the old toolkit's properties do.
#pragma once

#include <functional>
#include <utility>

namespace forms {

template <class T>
class Property {
 public:
  explicit Property(T initial = T{}, std::function<void(const T&)> onSet = {})
      : value_(std::move(initial)), onSet_(std::move(onSet)) {}
  Property(const Property&) = delete;
  Property& operator=(const Property& other) { return *this = other.get(); }

  Property& operator=(const T& value) {
    value_ = value;
    if (onSet_) onSet_(value_);
    return *this;
  }
  operator const T&() const { return value_; }
  const T& get() const { return value_; }

  // Stores a value without running the hook (for the toolkit itself).
  void setQuietly(T value) { value_ = std::move(value); }

 private:
  T value_;
  std::function<void(const T&)> onSet_;
};

}  // namespace forms
