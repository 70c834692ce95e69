#pragma once

#include <QCoroTask>
#include <QImage>
#include <QRect>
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

    // Loads what a recognition needs (an engine and its language data) in
    // the background, so that the next recognition does not wait for it.
    // Returns at once; recognitions asked for meanwhile wait as long as they
    // have to.
    virtual void warmUp() {}
    // Releases what was loaded and is not in use now; a later recognition
    // loads it again. Recognitions under way go on unharmed.
    virtual void releaseEngines() {}

    static TextRecognizer& instance();
    // Installs another recognizer (a test's fake); nullptr restores Tesseract.
    static void setInstance(std::unique_ptr<TextRecognizer> replacement);
};

// The Tesseract language string for `locale`: "eng", with the locale's own
// language first when its data is among `installed` (for example "deu+eng").
QString recognitionLanguages(const QLocale& locale, const QStringList& installed);

// The largest image side Tesseract accepts.
inline constexpr int maxRecognitionImageSide = 32767;
// Small text is scaled up only while the scaled image stays below this many
// pixels (a 4K screen at twice its size).
inline constexpr qint64 maxScaledRecognitionPixels = 40'000'000;

// The height of the text's capital letters in `grey` (an 8-bit grey image,
// dark text on light or light text on dark), estimated from the heights of
// its ink blobs; none when the image shows no ink.
std::optional<int> estimatedCapitalHeight(const QImage& grey);

// How much text whose capitals are `capitalHeight` pixels high is scaled up
// before recognition: 2 below 14 pixels (text under about 19 px), otherwise
// 1. Tesseract misreads smaller text; scaled 2x with smooth filtering it reads
// 10 to 18 px screen text best (3x and 2.5x read worse).
int smallTextScale(std::optional<int> capitalHeight);

// Ink below this contrast with its ground (in the channel that differs most)
// is not stretched to black: the faint edges of panels and rules stay faint.
inline constexpr int minimumInkContrast = 24;

// `image` as dark text on white paper, whatever its colours: each pixel's
// darkness is how far its colour lies from the background it stands on (the
// flat area around it), the strongest ink stretched to black. Light text on a
// dark ground, coloured text on a coloured band of the same brightness and
// faint text come out alike; a plain or graded background comes out white,
// and so does the fill of a box that text stands in (a selected row, a
// highlighted line), its text read as text on that fill.
QImage textOnPaper(const QImage& image);

// Erases from `grey` (a prepared image, text of `capitalHeight`) the rules
// and the edges of boxes: straight thin lines longer than any letter, across
// or upright, such as a table's grid, the frame of a field or a button, a
// menu's separator or an underline. Letters that touch or cross them stay:
// the engine reads text inside a frame as text, not as part of a picture.
void eraseRules(QImage& grey, int capitalHeight);

// An image ready for the engine: textOnPaper (transparent parts are
// paper) without its rules (eraseRules), scaled down to fit
// `maxRecognitionImageSide` when a side is longer, and scaled up `scale`
// times with smooth filtering when its text is small.
struct RecognitionImage {
    QImage grey;
    int scale = 1;
    // The height of its text's capitals, in its own pixels.
    std::optional<int> capitalHeight;
};
RecognitionImage recognitionImage(const QImage& image);

// The columns of text in `grey` (a prepared image, text of `capitalHeight`)
// that are read one after the other, left to right: the whole image, unless
// gaps running its whole height part it into strips whose lines do not lie
// in the same rows, as prose set in columns side by side or a sidebar beside
// a page. Strips whose lines share rows (a table, aligned command output, a
// menu with its shortcuts, a form) stay one column, read row by row.
QList<QRect> textColumns(const QImage& grey, std::optional<int> capitalHeight);

} // namespace orvantix::platform
