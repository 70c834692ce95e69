/*
 * Runs the platform recognizer on an image and turns its observations into one string. Each
 * observation's top candidate is joined with a trailing blank, and a missing result becomes an
 * Error.
 */
#include "TextRecognitionService.h"

#include "core/Error.h"

namespace orvantix {

TextRecognitionService& TextRecognitionService::shared()
{
    // The service is allocated once and never deleted, so it stays usable throughout process exit.
    static TextRecognitionService* service = new TextRecognitionService;
    return *service;
}

QCoro::Task<QString> TextRecognitionService::recognizeText(QImage image, bool removeWhitespacesAndNewlines)
{
    const auto observations = co_await platform::TextRecognizer::instance().recognize(std::move(image));
    co_return handleRecognitionResult(observations, removeWhitespacesAndNewlines);
}

QString TextRecognitionService::handleRecognitionResult(
    const std::optional<QList<platform::TextObservation>>& observations, bool removeWhitespacesAndNewlines)
{
    if (!observations)
        throw Error(QStringLiteral("TextRecognitionError"), -1, QStringLiteral("No text observations found."));
    QString text;
    for (const platform::TextObservation& observation : *observations) {
        // An observation without a candidate adds nothing, not even a blank.
        if (!observation.topCandidate)
            continue;
        text += *observation.topCandidate;
        text += QLatin1Char(' ');
    }
    // Trimming also drops the blank after the last piece, so "Hello" and "world" give "Hello
    // world".
    if (removeWhitespacesAndNewlines)
        text = text.trimmed();
    return text;
}

} // namespace orvantix
