#pragma once

#include <optional>
#include <string>
#include <utility>

// A value or the reason there is none. Failures are texts meant for the person at the screen; the
// caller decides whether to show them and goes on without the value.
template <typename T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(std::string error) {
        Result r;
        r.m_error = std::move(error);
        return r;
    }

    explicit operator bool() const { return m_value.has_value(); }
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }
    const std::string& error() const { return m_error; }

private:
    Result() = default;
    std::optional<T> m_value;
    std::string m_error;
};

// nullopt on success, else the reason.
using Failure = std::optional<std::string>;
