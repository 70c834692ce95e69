#include "core/Error.h"
#include "recognition/TesseractTextRecognizer.h"
#include "recognition/TextRecognizer.h"
#include "support/TaskRunner.h"
#include "support/TextImage.h"
#include "windows/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstring>
#include <dlfcn.h>
#include <map>
#include <time.h>
#include <memory>
#include <vector>

using namespace orvantix;
using platform::TesseractTextRecognizer;
using platform::TextObservation;
using platform::TextRecognizer;

namespace {

// The families screens show text in: sans, serif, monospace and narrow.
const QStringList screenFonts = {
    "DejaVu Sans",      "Liberation Sans", "DejaVu Serif",          "Liberation Serif",
    "DejaVu Sans Mono", "Liberation Mono", "DejaVu Sans Condensed", "Liberation Sans Narrow",
};

// Sentences with letters, digits and punctuation, as interfaces and
// documents show them.
const QStringList sentences = {
    "Invoice 4521 is due on 14 March 2024.",
    "Call 0800 123 4567 before 9:30 am on Friday.",
    "The quick brown fox jumps over 13 lazy dogs.",
    "Version 2.7.18 fixed 36 bugs in 5 modules.",
    "Meeting moved to room B12, floor 3, at 10:45.",
    "Your order of 250 items ships within 7 days.",
};

// Lines of a document, as the benchmark reads them.
const QStringList documentLines = {
    "The quarterly report is due on Friday; please send your figures by Thursday noon.",
    "Meeting notes: budget approved, hiring freeze lifted, new office opens in March.",
    "Order #4521 ships to 17 Elm Street, Springfield, on 14 May 2024 at 09:30.",
    "Questions about the invoice? Write to billing@example.com or call +1 555 0100.",
};

QStringList repeated(const QStringList& lines, int count)
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result.append(lines[i % lines.size()]);
    return result;
}

QString joined(const QList<TextObservation>& observations)
{
    QStringList texts;
    for (const TextObservation& observation : observations) {
        if (observation.topCandidate)
            texts.append(*observation.topCandidate);
    }
    return texts.join(QLatin1Char(' '));
}

// What one Tesseract engine reads when it is handed the whole (prepared)
// page at once, each of its columns as one block of lines as the recognizer
// reads them, on this thread alone, its lines joined with blanks.
QString oneEngineText(const QImage& image)
{
    using SetMaxActiveLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set(0);
    const platform::RecognitionImage prepared = platform::recognitionImage(image);
    tesseract::TessBaseAPI engine;
    if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        return QStringLiteral("<no engine>");
    // The picture is dark text on white: no line is tried again inverted.
    engine.SetVariable("tessedit_do_invert", "0");
    engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    engine.SetImage(prepared.grey.constBits(), prepared.grey.width(), prepared.grey.height(), 1,
                    int(prepared.grey.bytesPerLine()));
    engine.SetSourceResolution(96 * prepared.scale);
    QList<TextObservation> lines;
    for (const QRect& column : platform::textColumns(prepared.grey, prepared.capitalHeight)) {
        engine.SetRectangle(column.x(), column.y(), column.width(), column.height());
        if (engine.Recognize(nullptr) != 0)
            return QStringLiteral("<failed>");
        const std::unique_ptr<tesseract::ResultIterator> line(engine.GetIterator());
        if (!line || line->Empty(tesseract::RIL_TEXTLINE))
            continue;
        do {
            const std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            QString result = QString::fromUtf8(text.get());
            while (result.endsWith(QLatin1Char('\n')))
                result.chop(1);
            if (!result.trimmed().isEmpty())
                lines.append(TextObservation{result});
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    return joined(lines);
}

// The threads of this process that bear the recognizer's worker name (the
// threads a worker starts inherit it).
int recognizerThreads()
{
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly)
            && QString::fromUtf8(name.readAll()).trimmed() == TesseractTextRecognizer::workerThreadName)
            ++count;
    }
    return count;
}

// The processor time each of the recognizer's worker threads has used so
// far, by thread id. (A thread's CPU clock, named by its id as the kernel
// numbers them.)
std::map<int, std::chrono::nanoseconds> recognizerThreadTimes()
{
    std::map<int, std::chrono::nanoseconds> times;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!name.open(QIODevice::ReadOnly)
            || QString::fromUtf8(name.readAll()).trimmed() != TesseractTextRecognizer::workerThreadName)
            continue;
        const int tid = task.toInt();
        const clockid_t clock = clockid_t((~unsigned(tid)) << 3) | 6;
        timespec used{};
        if (clock_gettime(clock, &used) == 0)
            times[tid] = std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
    }
    return times;
}

// How many of the recognizer's worker threads did real work (a line's worth
// of processor time) while `recognizing` ran.
template <typename Work>
int workersThatRead(Work recognizing)
{
    const auto before = recognizerThreadTimes();
    recognizing();
    int working = 0;
    for (const auto& [tid, time] : recognizerThreadTimes()) {
        const auto was = before.find(tid);
        if (time - (was == before.end() ? std::chrono::nanoseconds(0) : was->second) >= std::chrono::milliseconds(5))
            ++working;
    }
    return working;
}

QStringList recognizeLines(const QImage& image)
{
    const auto observations = test::runTask(TextRecognizer::instance().recognize(image), std::chrono::minutes(4));
    EXPECT_TRUE(observations.has_value());
    QStringList lines;
    for (const TextObservation& observation : observations.value_or(QList<TextObservation>{}))
        lines.append(observation.topCandidate.value_or(QStringLiteral("<none>")));
    return lines;
}

} // namespace

TEST(RecognitionLanguages, EnglishPlusTheLocalesLanguageWhenInstalled)
{
    const QStringList many = {"eng", "osd", "deu", "fra", "chi_sim", "chi_tra", "por"};
    struct Case {
        const char* locale;
        QStringList installed;
        const char* expected;
    };
    const QList<Case> cases = {
        {"C", many, "eng"},
        {"en_US", many, "eng"},
        {"en_GB", many, "eng"},
        {"de_DE", many, "deu+eng"},
        {"de_AT", many, "deu+eng"},
        {"de_DE", {"eng", "osd"}, "eng"},
        {"fr_CA", many, "fra+eng"},
        {"pt_BR", many, "por+eng"},
        {"zh_CN", many, "chi_sim+eng"},
        {"zh_TW", many, "chi_tra+eng"},
        {"zh_HK", many, "chi_tra+eng"},
        {"zh_Hant_CN", many, "chi_tra+eng"},
        {"zh_TW", {"eng", "chi_sim"}, "eng"},
        {"ja_JP", many, "eng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(platform::recognitionLanguages(QLocale(QString::fromLatin1(c.locale)), c.installed), c.expected);
    }
}

TEST(RecognitionImage, GreyOnWhiteAndWithinTesseractsLimit)
{
    struct Case {
        QSize size;
        QSize expected;
    };
    const QList<Case> cases = {
        {{900, 300}, {900, 300}},
        {{32767, 10}, {32767, 10}},
        {{40000, 100}, {32767, 82}},
        {{100, 65534}, {50, 32767}},
        {{100000, 1}, {32767, 1}}, // never scaled to nothing
    };
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::white);
        const platform::RecognitionImage prepared = platform::recognitionImage(image);
        EXPECT_EQ(prepared.grey.size(), c.expected) << c.size.width() << "x" << c.size.height();
        EXPECT_EQ(prepared.grey.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(prepared.scale, 1);
    }

    // Transparent pixels are paper, not ink.
    QImage transparent(10, 10, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    transparent.setPixelColor(5, 5, Qt::black);
    const QImage prepared = platform::recognitionImage(transparent).grey;
    EXPECT_EQ(qGray(prepared.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(prepared.pixel(5, 5)), 0);
}

TEST(RecognitionImage, SmallTextIsScaledUpTwiceAndLargerTextIsLeftAlone)
{
    for (const QString& family : screenFonts) {
        for (const bool dark : {false, true}) {
            // Around 18 to 20 px either choice reads well.
            for (const int pixelSize : {10, 12, 14, 16, 22, 26, 32, 48}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 px%3").arg(family).arg(pixelSize).arg(dark ? " dark" : "").toStdString());
                const QImage image = test::renderFittedTextImage(sentences, {.pixelSize = pixelSize, .dark = dark, .family = family});
                const platform::RecognitionImage prepared = platform::recognitionImage(image);
                const int scale = pixelSize <= 16 ? 2 : 1;
                EXPECT_EQ(prepared.scale, scale);
                EXPECT_EQ(prepared.grey.size(), image.size() * scale);
            }
        }
    }

    // A single word, and text in a corner of a large screen, count as well.
    EXPECT_EQ(platform::recognitionImage(test::renderFittedTextImage({"OK"}, {.pixelSize = 12})).scale, 2);
    EXPECT_EQ(platform::recognitionImage(test::renderTextImage({1920, 1080}, {"Saved 3 files"}, {.pixelSize = 13})).scale, 2);

    // Never beyond what Tesseract accepts, nor far beyond a 4K screen.
    EXPECT_EQ(platform::recognitionImage(test::renderTextImage({20000, 60}, sentences.mid(0, 1), {.pixelSize = 12})).scale, 1);
    EXPECT_EQ(platform::recognitionImage(test::renderTextImage({6000, 3500}, sentences, {.pixelSize = 12})).scale, 1);
}

TEST(RecognitionImage, CapitalHeightOfInkOnEitherBackground)
{
    QImage blank(200, 100, QImage::Format_Grayscale8);
    blank.fill(255);
    EXPECT_EQ(platform::estimatedCapitalHeight(blank), std::nullopt);
    blank.fill(0);
    EXPECT_EQ(platform::estimatedCapitalHeight(blank), std::nullopt);

    // Capitals of 30 px are about 22 px high, on white and on black.
    for (const bool dark : {false, true}) {
        const QImage text = test::renderFittedTextImage(sentences, {.pixelSize = 30, .dark = dark})
                                .convertToFormat(QImage::Format_Grayscale8);
        const std::optional<int> height = platform::estimatedCapitalHeight(text);
        ASSERT_TRUE(height.has_value());
        EXPECT_NEAR(*height, 22, 2);
    }
}

TEST(TesseractTextRecognizer, LinesInReadingOrder)
{
    const QImage image = test::renderTextImage({900, 300}, {"Hello", "big", "world"}, {.pixelSize = 20});
    EXPECT_EQ(recognizeLines(image), QStringList({"Hello", "big", "world"}));
}

TEST(TesseractTextRecognizer, ImageTooLargeForTesseractIsScaledDownAndRead)
{
    QImage wide(40000, 80, QImage::Format_RGB32);
    wide.fill(Qt::white);
    QPainter painter(&wide);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(20, 50, QStringLiteral("Total: 42"));
    painter.end();
    EXPECT_EQ(recognizeLines(wide), QStringList({"Total: 42"}));
}

TEST(TesseractTextRecognizer, ConcurrentRecognitionsEachGetTheirOwnText)
{
    const QStringList words = {"Alpha 101", "Bravo 202", "Charlie 303", "Delta 404", "Echo 505"};
    std::vector<QCoro::Task<std::optional<QList<TextObservation>>>> tasks;
    for (const QString& word : words)
        tasks.push_back(TextRecognizer::instance().recognize(test::renderTextImage({600, 100}, {word}, {.pixelSize = 24})));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const auto observations = test::runTask(std::move(tasks[size_t(i)]), std::chrono::minutes(4));
        ASSERT_TRUE(observations && observations->size() == 1);
        EXPECT_EQ(observations->front().topCandidate, words[i]);
    }
}

TEST(TesseractTextRecognizer, SmallScreenTextIsReadExactly)
{
    struct Sample {
        QString name;
        bool tinyMono = false;
        QImage image;
        QCoro::Task<std::optional<QList<TextObservation>>> reading;
    };
    std::vector<Sample> samples;
    for (const QString& family : screenFonts) {
        for (int pixelSize = 10; pixelSize <= 16; ++pixelSize) {
            for (const bool dark : {false, true}) {
                Sample sample;
                sample.name = QStringLiteral("%1 %2 px %3").arg(family).arg(pixelSize).arg(dark ? "dark" : "light");
                sample.tinyMono = family.contains(QLatin1String("Mono")) && pixelSize < 12;
                sample.image = test::renderFittedTextImage(sentences, {.pixelSize = pixelSize, .dark = dark, .family = family});
                samples.push_back(std::move(sample));
            }
        }
    }
    // All at once: the workers share them out.
    for (Sample& sample : samples)
        sample.reading = TextRecognizer::instance().recognize(sample.image);
    for (Sample& sample : samples) {
        SCOPED_TRACE(sample.name.toStdString());
        const auto observations = test::runTask(std::move(sample.reading), std::chrono::minutes(10));
        ASSERT_TRUE(observations.has_value());
        QStringList lines;
        for (const TextObservation& observation : *observations)
            lines.append(observation.topCandidate.value_or(QStringLiteral("<none>")));
        QStringList expected = sentences;
        if (sample.tinyMono && lines.size() == expected.size()) {
            // Below 12 px these fonts draw their zero (with a slash or a dot
            // inside) as nearly the same pixels as an eight: "0800" is not
            // told apart, even by eye. The rest is read exactly.
            lines.removeAt(1);
            expected.removeAt(1);
        }
        EXPECT_EQ(lines, expected);
    }
}

TEST(TesseractTextRecognizer, LinesReadApartJoinToTheTextOfOneEngineReadingThePage)
{
    struct Case {
        const char* name;
        QImage image;
    };
    QImage columns(1400, 420, QImage::Format_RGB32);
    columns.fill(Qt::white);
    {
        QPainter painter(&columns);
        painter.drawImage(0, 0, test::renderTextImage({680, 420}, repeated(sentences, 12), {.pixelSize = 14}));
        painter.drawImage(720, 0, test::renderTextImage({680, 420}, repeated(documentLines, 9).mid(3), {.pixelSize = 16}));
    }
    QImage headed = test::renderTextImage({900, 400}, repeated(documentLines, 10).mid(2), {.pixelSize = 14, .margin = 60});
    {
        QPainter painter(&headed);
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(12, 40, QStringLiteral("Quarterly report 2024"));
    }
    const QList<Case> cases = {
        {"the benchmark's 900x300 document", test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15})},
        {"tightly spaced small lines", test::renderTextImage({800, 300}, repeated(sentences, 16), {.pixelSize = 13, .lineSpacing = 1.15})},
        {"dark narrow lines", test::renderFittedTextImage(repeated(documentLines, 8), {.pixelSize = 14, .dark = true, .family = "Liberation Sans Narrow"})},
        {"two columns", columns},
        {"a heading over body text", headed},
        {"large text", test::renderTextImage({1200, 400}, repeated(documentLines, 6), {.pixelSize = 28, .lineSpacing = 1.3})},
    };
    TesseractTextRecognizer recognizer(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto observations = test::runTask(recognizer.recognize(c.image), std::chrono::minutes(4));
        ASSERT_TRUE(observations.has_value());
        EXPECT_EQ(joined(*observations), oneEngineText(c.image));
    }
}

TEST(TesseractTextRecognizer, OneRecognitionUsesEveryWorkerEachOnItsOwnThreadAlone)
{
    // Tesseract's OpenMP teams would start three more threads per worker;
    // the split of one page's lines across the workers starts them all.
    TesseractTextRecognizer recognizer(3);
    const int before = recognizerThreads();
    const QImage page = test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15});
    const auto observations = test::runTask(recognizer.recognize(page), std::chrono::minutes(4));
    ASSERT_TRUE(observations.has_value());
    EXPECT_EQ(observations->size(), 12);
    EXPECT_EQ(recognizerThreads() - before, recognizer.workerCount());
}

TEST(TesseractTextRecognizer, EnginesLoadAsTheRegionNeedsThemAndGoWhenReleased)
{
    TesseractTextRecognizer recognizer(3);
    ASSERT_EQ(TesseractTextRecognizer::loadedEngineCount(), 0) << "nothing is loaded before it is asked for";
    const QImage small = test::renderTextImage({520, 90}, sentences.mid(0, 3), {.pixelSize = 15});
    const QImage page = test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15});
    const QString smallText = oneEngineText(small);

    // Ahead of a capture one engine loads. A small region asked for while it
    // still loads waits for it, and loads no other.
    recognizer.warmUp();
    const auto first = test::runTask(recognizer.recognize(small), std::chrono::minutes(4));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(joined(*first), smallText);
    EXPECT_EQ(TesseractTextRecognizer::loadedEngineCount(), 1);

    // A region high enough to be shared out has an engine for every worker.
    const auto shared = test::runTask(recognizer.recognize(page), std::chrono::minutes(4));
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->size(), 12);
    // (The last may still be loading when the lines are all read.)
    EXPECT_TRUE(test::processEventsUntil([] { return TesseractTextRecognizer::loadedEngineCount() == 3; },
                                         std::chrono::minutes(2)));
    recognizer.warmUp();
    EXPECT_EQ(TesseractTextRecognizer::loadedEngineCount(), 3) << "warming up again loads nothing more";

    // Released, none is held; the next recognition loads what it needs again.
    recognizer.releaseEngines();
    EXPECT_EQ(TesseractTextRecognizer::loadedEngineCount(), 0);
    const auto again = test::runTask(recognizer.recognize(small), std::chrono::minutes(4));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(joined(*again), smallText);
    EXPECT_EQ(TesseractTextRecognizer::loadedEngineCount(), 1);
}

TEST(TesseractTextRecognizer, ASmallRegionSharesItsLinesOnlyWithEnginesAlreadyLoaded)
{
    TesseractTextRecognizer recognizer(3);
    recognizer.releaseEngines();
    // Six lines of small text in a region too low to have engines loaded for it.
    const QImage small = test::renderTextImage({760, 94}, sentences, {.pixelSize = 11, .margin = 4, .lineSpacing = 1.3});
    ASSERT_EQ(TesseractTextRecognizer::enginesFor(small.size(), 3), 1);
    const QString expected = oneEngineText(small);
    auto read = [&] {
        const auto observations = test::runTask(recognizer.recognize(small), std::chrono::minutes(4));
        ASSERT_TRUE(observations.has_value());
        EXPECT_EQ(joined(*observations), expected);
    };

    // With one engine loaded it is read on that one alone: no other is loaded
    // for it.
    recognizer.warmUp();
    ASSERT_TRUE(test::processEventsUntil([] { return TesseractTextRecognizer::loadedEngineCount() == 1; },
                                         std::chrono::minutes(2)));
    EXPECT_EQ(workersThatRead(read), 1);
    EXPECT_EQ(TesseractTextRecognizer::loadedEngineCount(), 1);

    // Once a page has had every worker's engine loaded, the same region is
    // shared out among those idle engines, and reads the same.
    const QImage page = test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15});
    ASSERT_TRUE(test::runTask(recognizer.recognize(page), std::chrono::minutes(4)).has_value());
    ASSERT_TRUE(test::processEventsUntil([] { return TesseractTextRecognizer::loadedEngineCount() == 3; },
                                         std::chrono::minutes(2)));
    EXPECT_GE(workersThatRead(read), 2);
    EXPECT_EQ(TesseractTextRecognizer::loadedEngineCount(), 3);
}

TEST(TesseractTextRecognizer, RecognitionsBusyOnEveryWorkerDoNotWaitForEnginesQueuedBehindThem)
{
    // Every worker is preparing a long strip (too low to have engines loaded
    // for it) when a page high enough to be shared out has engines loaded
    // for it; their loading is queued behind the recognitions under way.
    // Those must not wait for them: nothing would be left to load them.
    TesseractTextRecognizer recognizer(2);
    recognizer.releaseEngines();
    const QImage strip = test::renderTextImage({20000, 90}, {"Alpha 101"}, {.pixelSize = 24});
    ASSERT_EQ(TesseractTextRecognizer::enginesFor(strip.size(), 2), 1);
    const QImage page = test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15});
    ASSERT_EQ(TesseractTextRecognizer::enginesFor(page.size(), 2), 2);
    std::vector<QCoro::Task<std::optional<QList<TextObservation>>>> tasks;
    tasks.push_back(recognizer.recognize(strip));
    tasks.push_back(recognizer.recognize(strip));
    tasks.push_back(recognizer.recognize(page));
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(i);
        const auto observations = test::runTask(std::move(tasks[i]), std::chrono::minutes(1));
        ASSERT_TRUE(observations.has_value());
        EXPECT_EQ(observations->size(), i < 2 ? 1 : 12);
    }
    EXPECT_LE(TesseractTextRecognizer::loadedEngineCount(), 2) << "never more engines than workers";
}

TEST(TesseractTextRecognizer, EngineCountFollowsTheRegionsHeight)
{
    struct Case {
        QSize size;
        int workers;
        int engines;
    };
    const Case cases[] = {
        {{520, 90}, 4, 1},    // a few lines
        {{3000, 95}, 4, 1},   // wide, still a few lines
        {{600, 96}, 4, 4},    // room for eight lines of small text
        {{1920, 1080}, 2, 2}, // a whole screen, as many as there are workers
        {{1920, 1080}, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TesseractTextRecognizer::enginesFor(c.size, c.workers), c.engines)
            << c.size.width() << "x" << c.size.height() << ", " << c.workers << " workers";
}

TEST(TesseractTextRecognizer, ReleasingWhileARecognitionRunsLosesNothingOfIt)
{
    TesseractTextRecognizer recognizer(3);
    const QImage page = test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15});
    const QString expected = oneEngineText(page);
    recognizer.warmUp();
    // Released again and again while the page is analysed and its lines are
    // read on engines loaded meanwhile.
    QTimer releasing;
    QObject::connect(&releasing, &QTimer::timeout, [&] { recognizer.releaseEngines(); });
    releasing.start(5);
    const auto observations = test::runTask(recognizer.recognize(page), std::chrono::minutes(4));
    releasing.stop();
    ASSERT_TRUE(observations.has_value());
    EXPECT_EQ(joined(*observations), expected);
}

TEST(TesseractTextRecognizer, ImageWithoutPixelsIsAnError)
{
    EXPECT_THROW(test::runTask(TextRecognizer::instance().recognize(QImage())), Error);
    // The workers go on working after a failure.
    EXPECT_EQ(recognizeLines(test::renderTextImage({400, 80}, {"Still here"}, {.pixelSize = 24})),
              QStringList({"Still here"}));
}

TEST(TesseractTextRecognizer, ARecognitionUnderWayFinishesWhenTheRecognizerIsReplaced)
{
    TextRecognizer::setInstance(std::make_unique<TesseractTextRecognizer>(2));
    const QImage page = test::renderTextImage({900, 300}, repeated(documentLines, 12), {.pixelSize = 15});
    auto reading = TextRecognizer::instance().recognize(page);
    // The first step is under way on a worker; the recognizer it was asked
    // of goes meanwhile, as when another one is installed, and its memory is
    // soon used for something else.
    TextRecognizer::setInstance(std::make_unique<TesseractTextRecognizer>(1));
    std::vector<std::unique_ptr<char[]>> reused;
    for (int i = 0; i < 64; ++i) {
        reused.push_back(std::make_unique<char[]>(sizeof(TesseractTextRecognizer)));
        std::memset(reused.back().get(), 0xa5, sizeof(TesseractTextRecognizer));
    }
    const auto observations = test::runTask(std::move(reading), std::chrono::minutes(4));
    ASSERT_TRUE(observations.has_value());
    EXPECT_EQ(joined(*observations), repeated(documentLines, 12).join(QLatin1Char(' ')));
    TextRecognizer::setInstance(nullptr);
}
