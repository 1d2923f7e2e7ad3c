#pragma once
// A field of a solver or model record set for the life of a scope; the old
// value comes back on every path out of it, also when an error unwinds.
#include <type_traits>

template <class T>
class ScopedOverride {
 public:
  ScopedOverride(T& field, std::type_identity_t<T> value) : field_(field), saved_(field) {
    field_ = value;
  }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;
  ~ScopedOverride() { field_ = saved_; }

 private:
  T& field_;
  T saved_;
};
