#include "TesseractTextRecognizer.h"

#include "ServiceHolder.h"
#include "core/Error.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace orvantix::platform {

namespace {

const QString domain = QStringLiteral("orvantix.textrecognition");

// Screens show about 96 pixels per inch; telling Tesseract so keeps it from
// guessing (and warning) on every image.
constexpr int screenPixelsPerInch = 96;

// Tesseract parallelises with OpenMP when it is built with it. Several threads
// per recognition cost about twice the processor time for a small gain, so
// each worker keeps OpenMP to itself. The runtime reads OMP_THREAD_LIMIT only
// when it is loaded, before main(); this sets the same limit for the calling
// thread through the runtime's own call, when the runtime is there.
void limitOpenMPToThisThread()
{
    using SetNumThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetNumThreads>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set(1);
}

Error engineError(const QString& detail)
{
    return Error(domain, 1, QStringLiteral("Text recognition is not available."),
                 QStringLiteral("Text recognition is not available: ") + detail);
}

// Loaded engines, kept between recognitions. A worker borrows one for each
// recognition, so there are never more engines than workers, and only the
// first recognition on each pays for loading the language data. The engines
// are released when the application object goes, while Tesseract's own static
// data still exists (released later, at exit, they would outlive it). The
// first engine also chooses the languages all of them load.
class EnginePool {
public:
    static EnginePool& shared()
    {
        static EnginePool* pool = [] {
            auto* created = new EnginePool;
            qAddPostRoutine([] { EnginePool::shared().release(); });
            return created;
        }();
        return *pool;
    }

    std::unique_ptr<tesseract::TessBaseAPI> take()
    {
        std::lock_guard lock(m_mutex);
        if (!m_spare.empty()) {
            auto engine = std::move(m_spare.back());
            m_spare.pop_back();
            return engine;
        }
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        if (!load(*engine))
            throw engineError(QStringLiteral("Tesseract's English language data could not be loaded"));
        return engine;
    }

    void giveBack(std::unique_ptr<tesseract::TessBaseAPI> engine)
    {
        std::lock_guard lock(m_mutex);
        m_spare.push_back(std::move(engine));
    }

private:
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_spare.clear();
    }

    // Loads the chosen languages into `engine`; false when even English
    // cannot be loaded.
    bool load(tesseract::TessBaseAPI& engine)
    {
        if (!m_languages.empty())
            return engine.Init(nullptr, m_languages.c_str(), tesseract::OEM_LSTM_ONLY) == 0;

        if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            return false;
        std::vector<std::string> available;
        engine.GetAvailableLanguagesAsVector(&available);
        QStringList installed;
        for (const std::string& language : available)
            installed.append(QString::fromStdString(language));
        std::string chosen = recognitionLanguages(QLocale::system(), installed).toStdString();
        if (chosen != "eng" && engine.Init(nullptr, chosen.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            // The other language's data is unusable: stay with English.
            chosen = "eng";
            if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
                return false;
        }
        m_languages = chosen;
        return true;
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_spare;
    std::string m_languages;
};

// An engine borrowed for one recognition.
class BorrowedEngine {
public:
    BorrowedEngine()
    {
        thread_local bool limited = false;
        if (!limited) {
            limitOpenMPToThisThread();
            limited = true;
        }
        m_engine = EnginePool::shared().take();
    }
    ~BorrowedEngine()
    {
        m_engine->Clear();
        EnginePool::shared().giveBack(std::move(m_engine));
    }
    tesseract::TessBaseAPI* operator->() { return m_engine.get(); }

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
};

QString lineText(tesseract::ResultIterator& line)
{
    const std::unique_ptr<char[]> text(line.GetUTF8Text(tesseract::RIL_TEXTLINE));
    if (!text)
        return {};
    QString result = QString::fromUtf8(text.get());
    // Tesseract ends every line with a line break.
    while (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    return result;
}

struct Outcome {
    std::optional<QList<TextObservation>> lines;
    std::optional<Error> error;
};

// Runs on a worker thread.
Outcome recognizeOnWorker(const QImage& image)
{
    Outcome outcome;
    try {
        if (image.isNull() || image.width() < 1 || image.height() < 1)
            throw Error(domain, 2, QStringLiteral("The image holds no pixels to recognise text in."));
        const QImage grey = recognitionImage(image);
        BorrowedEngine engine;
        engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        engine->SetSourceResolution(screenPixelsPerInch);
        if (engine->Recognize(nullptr) != 0) {
            throw Error(domain, 3, QStringLiteral("Text recognition failed."),
                        QStringLiteral("Tesseract could not recognise the image"));
        }
        QList<TextObservation> lines;
        const std::unique_ptr<tesseract::ResultIterator> line(engine->GetIterator());
        // No iterator: the page has no text at all.
        if (line && !line->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                const QString text = lineText(*line);
                TextObservation observation;
                if (!text.trimmed().isEmpty())
                    observation.topCandidate = text;
                lines.append(observation);
            } while (line->Next(tesseract::RIL_TEXTLINE));
        }
        outcome.lines = std::move(lines);
    } catch (const Error& error) {
        outcome.error = error;
    } catch (const std::exception& error) {
        outcome.error = engineError(QString::fromLocal8Bit(error.what()));
    }
    return outcome;
}

ServiceHolder<TextRecognizer>& holder()
{
    static ServiceHolder<TextRecognizer> instance(
        [] { return std::unique_ptr<TextRecognizer>(new TesseractTextRecognizer); });
    return instance;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer()
{
    // Two workers let two captures overlap without loading an engine for
    // every processor. They are kept, with the OpenMP limit each has set.
    m_workers.setMaxThreadCount(2);
    m_workers.setExpiryTimeout(-1);
}

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    m_workers.waitForDone();
}

QCoro::Task<std::optional<QList<TextObservation>>> TesseractTextRecognizer::recognize(QImage image)
{
    Outcome outcome = co_await QtConcurrent::run(&m_workers, recognizeOnWorker, image);
    if (outcome.error)
        throw *outcome.error;
    co_return std::move(outcome.lines);
}

TextRecognizer& TextRecognizer::instance()
{
    return holder().get();
}

void TextRecognizer::setInstance(std::unique_ptr<TextRecognizer> replacement)
{
    holder().set(std::move(replacement));
}

} // namespace orvantix::platform
