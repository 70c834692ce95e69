#pragma once

#include "recognition/TextRecognizer.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace orvantix {

// Turns a captured image into one line of text: the recognised lines in
// reading order, each followed by one blank.
class TextRecognitionService {
public:
    // The process-wide service, created on first use and never released.
    static TextRecognitionService& shared();

    // The text in `image`. Recognition runs off the calling thread and is
    // awaited. With `removeWhitespacesAndNewlines`, whitespace and line breaks
    // at both ends are removed; inner ones stay. Throws orvantix::Error: the
    // recognizer's error, or domain "TextRecognitionError", code -1, when the
    // recognizer produced no result.
    QCoro::Task<QString> recognizeText(QImage image, bool removeWhitespacesAndNewlines = true);

    // Joins the observations' best texts (the second step of recognizeText).
    static QString handleRecognitionResult(const std::optional<QList<platform::TextObservation>>& observations,
                                           bool removeWhitespacesAndNewlines);
};

} // namespace orvantix
