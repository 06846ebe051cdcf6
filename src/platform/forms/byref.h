// A numeric argument passed by reference, as the old toolkit passes untyped arguments: when the
// caller hands over one of its own variables, what the routine stores goes straight back into
// it; when the caller hands over an expression, the routine works on a copy.
#pragma once

#include <cstdint>
#include <variant>

#include "platform/forms/numbers.h"

namespace forms {

class NumberRef {
 public:
  NumberRef(std::int32_t& v) : value_(v), target_(&v) {}
  NumberRef(double& v) : value_(v), target_(&v) {}
  NumberRef(float& v) : value_(v), target_(&v) {}
  NumberRef(double&& v) : value_(v) {}  // an expression: nothing comes back

  double get() const { return value_; }
  operator double() const { return value_; }

  // Stores the value here and at once in the caller's variable, made whole for a whole-number
  // variable.
  void set(double v) {
    value_ = v;
    if (auto* i = std::get_if<std::int32_t*>(&target_)) **i = CLng(v);
    else if (auto* d = std::get_if<double*>(&target_)) **d = v;
    else if (auto* f = std::get_if<float*>(&target_)) **f = static_cast<float>(v);
  }

 private:
  double value_;
  std::variant<std::monostate, std::int32_t*, double*, float*> target_;
};

}  // namespace forms
