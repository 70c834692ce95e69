#pragma once

#include "core/AsyncStream.h"

#include <QString>
#include <variant>

namespace orvantix {

// A model's answer: the whole text at once, or a stream of text pieces in
// arrival order that ends normally when the answer is complete or with the
// error that stopped it.
class AIResult {
public:
    static AIResult stringResult(QString text) { return AIResult(std::move(text)); }
    static AIResult streamResult(AsyncStream<QString> stream) { return AIResult(std::move(stream)); }

    bool isString() const { return std::holds_alternative<QString>(m_value); }
    bool isStream() const { return std::holds_alternative<AsyncStream<QString>>(m_value); }
    // The whole answer; only for a string result.
    const QString& text() const { return std::get<QString>(m_value); }
    // The pieces; only for a stream result.
    const AsyncStream<QString>& stream() const { return std::get<AsyncStream<QString>>(m_value); }

private:
    explicit AIResult(std::variant<QString, AsyncStream<QString>> value) : m_value(std::move(value)) {}
    std::variant<QString, AsyncStream<QString>> m_value;
};

} // namespace orvantix
