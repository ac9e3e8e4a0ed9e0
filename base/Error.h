#pragma once
// CError: what went wrong, as one text a person reads; empty means success. A failure gains
// context on its way up, once per layer that knows more: the state file's reader says "wrong
// magic", the stack building the platform says which option it came from:
//
//   if (CError error = ParseVirtualBusOptions(text, tablets); error.Failed())
//       return error.Within("bad --simulate options");   // "bad --simulate options: ..."
//
// CResult<T> is the same for a call that also makes a value: the value, or the error.
// Header only: the USB test rig links a few of the portable sources without their libraries.

#include <string>
#include <string_view>
#include <utility>

class [[nodiscard]] CError {
public:
    // Success.
    CError() = default;
    // A failure. An empty text would read as success, so a failure without words still fails.
    explicit CError(std::string text) : m_text(std::move(text)) {
        if (m_text.empty()) m_text = "failed";
    }

    [[nodiscard]] bool Failed() const { return !m_text.empty(); }
    // "" for success.
    [[nodiscard]] const std::string& Text() const { return m_text; }

    // "<context>: <text>"; success stays success.
    [[nodiscard]] CError Within(std::string_view context) const {
        if (!Failed()) return {};
        return CError(std::string(context) + ": " + m_text);
    }

private:
    std::string m_text;
};

template <typename T>
class [[nodiscard]] CResult {
public:
    // Success with `value`.
    CResult(T value) : m_value(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    // A failure: `error` must have failed; the value is then T's default.
    CResult(CError error) : m_error(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool Failed() const { return m_error.Failed(); }
    [[nodiscard]] const CError& Error() const { return m_error; }
    [[nodiscard]] T& Value() { return m_value; }
    [[nodiscard]] const T& Value() const { return m_value; }

private:
    T m_value{};
    CError m_error;
};
