// A deep-copying holder of one optional record of a type that the holder's
// owner need not know.
//
// The state of a layout node owns records whose types are defined further up
// (page content, page requests, 3D scenes). Core holds them through this
// holder: copying it copies the record, assigning from an empty holder
// releases the record, and code that knows the type reaches it by `get<T>()`.
#pragma once

#include <any>
#include <utility>

namespace bat {

class owned_part {
public:
    owned_part() = default;

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return has_value(); }

    // The record when it is a T; null when empty or of another type.
    template <class T> T* get() { return std::any_cast<T>(&value_); }
    template <class T> const T* get() const { return std::any_cast<T>(&value_); }

    // Replaces the record (the old one is freed) and returns the new one.
    template <class T> T& set(T value) { return value_.emplace<T>(std::move(value)); }

    void reset() { value_.reset(); }

private:
    std::any value_;
};

} // namespace bat
