#pragma once

// A text recognizer that answers with the observations (or the error) the
// test gave it, and remembers the images it was asked about.

#include "core/Error.h"
#include "recognition/TextRecognizer.h"

#include <memory>
#include <optional>
#include <variant>

namespace orvantix::test {

class FakeTextRecognizer final : public platform::TextRecognizer {
public:
    using Answer = std::variant<std::optional<QList<platform::TextObservation>>, Error>;

    struct State {
        Answer answer = std::optional<QList<platform::TextObservation>>(QList<platform::TextObservation>{});
        QList<QImage> images;
    };

    explicit FakeTextRecognizer(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    QCoro::Task<std::optional<QList<platform::TextObservation>>> recognize(QImage image) override
    {
        m_state->images.append(image);
        if (const Error* error = std::get_if<Error>(&m_state->answer))
            throw *error;
        // A copy: QCoro moves from a non-const lvalue given to co_return.
        std::optional<QList<platform::TextObservation>> answer = std::get<0>(m_state->answer);
        co_return answer;
    }

    // Observations with these best texts (none: an observation without one).
    static QList<platform::TextObservation> lines(std::initializer_list<std::optional<QString>> texts)
    {
        QList<platform::TextObservation> result;
        for (const auto& text : texts)
            result.append(platform::TextObservation{text});
        return result;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace orvantix::test
