#pragma once

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvantix::platform {

// One line of recognised text.
struct TextObservation {
    // The engine's best reading of the line; none when it found no characters.
    std::optional<QString> topCandidate;
};

// Recognises the lines of text in an image.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of text in `image`, in reading order. Runs off the calling
    // thread; safe to call again before an earlier call has finished. No value
    // when the engine produced no result at all; an image without text gives
    // an empty list. Throws orvantix::Error when recognition fails.
    virtual QCoro::Task<std::optional<QList<TextObservation>>> recognize(QImage image) = 0;

    static TextRecognizer& instance();
    // Installs another recognizer (a test's fake); nullptr restores Tesseract.
    static void setInstance(std::unique_ptr<TextRecognizer> replacement);
};

// The Tesseract language string for `locale`: "eng", plus the locale's own
// language when its data is among `installed` (for example "eng+deu").
QString recognitionLanguages(const QLocale& locale, const QStringList& installed);

// The largest image side Tesseract accepts.
inline constexpr int maxRecognitionImageSide = 32767;

// `image` as 8-bit grey on white, scaled down to fit `maxRecognitionImageSide`
// when a side is longer.
QImage recognitionImage(const QImage& image);

} // namespace orvantix::platform
