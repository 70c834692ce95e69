#include "TesseractTextRecognizer.h"

#include "core/AppLog.h"
#include "core/Error.h"
#include "platform/ServiceHolder.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPromise>
#include <QThread>
#include <QtConcurrent>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace orvantix::platform {

namespace {

const QString domain = QStringLiteral("orvantix.textrecognition");

// Screens show about 96 pixels per inch; telling Tesseract so keeps it from
// guessing (and warning) on every image.
constexpr int screenPixelsPerInch = 96;

// Each line is read with this much of the page around it, as the engine's
// own line images have when it reads a whole page.
constexpr int linePadding = 4;

constexpr int maxWorkers = 4;

// Only a region high enough for this many lines has further engines loaded
// for it: a smaller one shares its lines only with engines already loaded.
constexpr qsizetype minLinesToShare = 8;
// Screen text lines are at least this many pixels apart: a region lower than
// minLinesToShare of them never has engines loaded for it.
constexpr int smallestLinePitch = 12;
// A page of one line is read whole by the engine that analysed it; from two
// lines up they are shared out among the engines that take part.
constexpr qsizetype minLinesToReadApart = 2;

// Tesseract runs parts of its LSTM in OpenMP teams of its own size (its
// num_threads clauses, which omp_set_num_threads does not override). On a
// thread whose largest number of active parallel levels is 0, every parallel
// region runs on that thread alone. The setting belongs to the calling thread,
// so each worker makes it before its first recognition. The OpenMP runtime
// comes with Tesseract; it is looked up rather than linked, so that a
// Tesseract built without OpenMP works as well.
void limitOpenMPToThisThread()
{
    thread_local bool limited = false;
    if (limited)
        return;
    limited = true;
    using SetMaxActiveLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set(0);
}

Error engineError(const QString& detail)
{
    return Error(domain, 1, QStringLiteral("Text recognition is not available."),
                 QStringLiteral("Text recognition is not available: ") + detail);
}

Error recognitionFailed()
{
    return Error(domain, 3, QStringLiteral("Text recognition failed."),
                 QStringLiteral("Tesseract could not recognise the image"));
}

// The engine reads a line it is unsure of a second time with its colours
// inverted, in case it is light text on a dark ground. The prepared picture
// is always dark text on white: that second reading is wasted work.
void skipInvertedReading(tesseract::TessBaseAPI& engine)
{
    engine.SetVariable("tessedit_do_invert", "0");
}

// A few dark bars in a row, which the engine takes for a line of text: reading
// it once makes a new engine allocate what every later recognition reuses.
QImage warmUpImage()
{
    QImage image(240, 48, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    for (int x = 12; x < 220; x += 14)
        painter.fillRect(x, 12 + (x % 3) * 2, 4 + (x % 5), 22 - (x % 3) * 2, Qt::black);
    painter.end();
    return image;
}

// Loaded engines, kept between recognitions. A worker borrows one for each
// step of a recognition, so there are never more engines than workers, and
// only the first use of each pays for loading the language data. The engines
// are released when the application object goes, while Tesseract's own static
// data still exists (released later, at exit, they would outlive it). The
// first engine also chooses the languages all of them load.
class EnginePool {
public:
    static EnginePool& shared()
    {
        static EnginePool* pool = [] {
            auto* created = new EnginePool;
            qAddPostRoutine([] { EnginePool::shared().close(); });
            return created;
        }();
        return *pool;
    }

    // An engine for this thread, and in `generation` the release it belongs
    // to, to be handed to giveBack.
    std::unique_ptr<tesseract::TessBaseAPI> take(int& generation)
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_closed)
                throw engineError(QStringLiteral("the application is quitting"));
            ++m_busy;
            // An engine being loaded ahead is waited for rather than a
            // further one loaded: a recognition asked for just after the
            // preparation started uses the engine it prepares. One reserved
            // whose loading has not started yet is loaded here instead: its
            // task may be queued behind this very recognition, on workers
            // that would all be waiting.
            while (m_spare.empty() && m_reserved == 0 && m_warming > m_waiting) {
                ++m_waiting;
                m_spareReady.wait(lock);
                --m_waiting;
            }
            if (m_closed) {
                --m_busy;
                m_idle.notify_all();
                throw engineError(QStringLiteral("the application is quitting"));
            }
            if (!m_spare.empty()) {
                auto engine = std::move(m_spare.back());
                m_spare.pop_back();
                ++m_inUse;
                generation = m_generation;
                return engine;
            }
            if (m_reserved > 0) {
                // Taken over from its task, which then finds nothing to do.
                --m_reserved;
                --m_warming;
                --m_busy;
            } else {
                ++m_loading;
            }
        }
        try {
            auto engine = load();
            std::lock_guard lock(m_mutex);
            --m_loading;
            ++m_loaded;
            ++m_inUse;
            generation = m_generation;
            return engine;
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                --m_loading;
            }
            done();
            throw;
        }
    }

    // A spare engine, if one is loaded and idle now; else none. Never loads
    // one, nor waits for one being loaded.
    std::unique_ptr<tesseract::TessBaseAPI> takeSpare(int& generation)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_spare.empty())
            return nullptr;
        ++m_busy;
        ++m_inUse;
        generation = m_generation;
        auto engine = std::move(m_spare.back());
        m_spare.pop_back();
        return engine;
    }

    int spareCount()
    {
        std::lock_guard lock(m_mutex);
        return int(m_spare.size());
    }

    void giveBack(std::unique_ptr<tesseract::TessBaseAPI> engine, int generation)
    {
        {
            std::lock_guard lock(m_mutex);
            --m_inUse;
            if (!m_closed && generation == m_generation)
                m_spare.push_back(std::move(engine));
        }
        // An engine given back after the pool has closed goes now, while
        // Tesseract's data is still there; one released while in use goes
        // as well.
        engine.reset();
        done();
    }

    // Reserves the loading of as many engines as are missing for `count` to
    // be held; returns how many. Each is then loaded by loadReserved. A
    // recognition that finds no spare waits for a reserved engine rather
    // than load one more.
    int reserve(int count, int& generation)
    {
        std::lock_guard lock(m_mutex);
        const int missing = m_closed ? 0 : std::max(count - m_loaded - m_loading, 0);
        m_loading += missing;
        m_warming += missing;
        m_reserved += missing;
        m_busy += missing;
        generation = m_generation;
        return missing;
    }

    // Loads one engine reserved in `generation`, reads a little with it, and
    // keeps it as a spare, unless the engines were released meanwhile or a
    // recognition has taken the loading over.
    void loadReserved(int generation)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_reserved == 0)
                return;
            --m_reserved;
        }
        std::unique_ptr<tesseract::TessBaseAPI> engine;
        std::exception_ptr failure;
        // Quitting meanwhile: nothing is loaded any more.
        if (!isClosed()) {
            try {
                engine = load();
                exercise(*engine);
            } catch (...) {
                engine.reset();
                failure = std::current_exception();
            }
        }
        {
            std::lock_guard lock(m_mutex);
            --m_loading;
            --m_warming;
            if (engine && !m_closed && generation == m_generation) {
                ++m_loaded;
                m_spare.push_back(std::move(engine));
            }
        }
        m_spareReady.notify_all();
        // An engine loaded while the pool closed goes now.
        engine.reset();
        done();
        if (failure)
            std::rethrow_exception(failure);
    }

    // Releases every engine: the spare ones now, those in use (a worker
    // reading the last of its lines) as they are given back, those being
    // loaded ahead once loaded. Later recognitions load what they lack.
    void release()
    {
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> released;
        {
            std::lock_guard lock(m_mutex);
            released.swap(m_spare);
            m_loaded -= int(released.size()) + m_inUse;
            ++m_generation;
        }
    }

    bool isClosed()
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    int loadedCount()
    {
        std::lock_guard lock(m_mutex);
        return m_loaded;
    }

private:
    // Closes the pool: waits for the engines being loaded or used (a worker
    // may still be loading one when the application quits) and releases them
    // all; later requests are refused.
    void close()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_idle.wait(lock, [this] { return m_busy == 0; });
        m_spare.clear();
    }

    // An engine taken or being loaded is back or gone.
    void done()
    {
        std::lock_guard lock(m_mutex);
        --m_busy;
        m_idle.notify_all();
    }

    // Reading once makes a new engine allocate what every later recognition
    // reuses.
    static void exercise(tesseract::TessBaseAPI& engine)
    {
        const QImage image = warmUpImage();
        engine.SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
        engine.SetSourceResolution(screenPixelsPerInch);
        engine.Recognize(nullptr);
        engine.Clear();
    }

    // A new engine with the chosen languages. Throws when even English
    // cannot be loaded.
    std::unique_ptr<tesseract::TessBaseAPI> load()
    {
        auto engine = std::make_unique<tesseract::TessBaseAPI>();
        bool loaded = false;
        std::call_once(m_languagesChosen, [&] {
            chooseLanguages(*engine);
            loaded = true;
        });
        if (!loaded && engine->Init(nullptr, m_languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
            throw engineError(QStringLiteral("Tesseract's language data could not be loaded"));
        skipInvertedReading(*engine);
        return engine;
    }

    // Loads English and the locale's own language into `engine`, when its
    // data is installed, and remembers the choice for the other engines.
    void chooseLanguages(tesseract::TessBaseAPI& engine)
    {
        if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            throw engineError(QStringLiteral("Tesseract's English language data could not be loaded"));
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
                throw engineError(QStringLiteral("Tesseract's English language data could not be loaded"));
        }
        m_languages = chosen;
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> m_spare;
    std::condition_variable m_idle;
    std::condition_variable m_spareReady;
    // Engines held (spare or in use), and being loaded (ahead or for a
    // recognition that found no spare).
    int m_loaded = 0;
    int m_loading = 0;
    // Engines being loaded ahead (reserved, loading or not yet started),
    // those of them not yet started, and recognitions waiting for one of
    // them.
    int m_warming = 0;
    int m_reserved = 0;
    int m_waiting = 0;
    // Engines taken or being loaded.
    int m_busy = 0;
    // Engines in use by a recognition, counted in m_loaded until released.
    int m_inUse = 0;
    // Counts the releases: an engine taken or reserved before the last one
    // is not kept.
    int m_generation = 0;
    bool m_closed = false;
    std::once_flag m_languagesChosen;
    std::string m_languages;
};

// An engine borrowed for one step of a recognition, on a worker thread.
class BorrowedEngine {
public:
    // Which engine: any, loaded or waited for as needed; or only one that
    // is loaded and idle now, if there is one.
    enum class Kind { any, idleOnly };

    explicit BorrowedEngine(Kind kind = Kind::any)
    {
        limitOpenMPToThisThread();
        if (kind == Kind::any)
            m_engine = EnginePool::shared().take(m_generation);
        else
            m_engine = EnginePool::shared().takeSpare(m_generation);
    }
    ~BorrowedEngine()
    {
        if (!m_engine)
            return;
        m_engine->Clear();
        EnginePool::shared().giveBack(std::move(m_engine), m_generation);
    }
    BorrowedEngine(const BorrowedEngine&) = delete;
    BorrowedEngine& operator=(const BorrowedEngine&) = delete;

    // False when an idle engine was asked for and there was none.
    explicit operator bool() const { return bool(m_engine); }
    tesseract::TessBaseAPI& get() { return *m_engine; }

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
    int m_generation = 0;
};

// Hands the part `area` of `grey` to `engine` (which copies it).
void setImage(tesseract::TessBaseAPI& engine, const QImage& grey, QRect area, int pixelsPerInch)
{
    const uchar* first = grey.constScanLine(area.top()) + area.left();
    engine.SetImage(first, area.width(), area.height(), 1, int(grey.bytesPerLine()));
    engine.SetSourceResolution(pixelsPerInch);
}

// The text of each line the engine recognised, in reading order.
QList<TextObservation> recognisedLines(tesseract::TessBaseAPI& engine)
{
    QList<TextObservation> lines;
    const std::unique_ptr<tesseract::ResultIterator> line(engine.GetIterator());
    // No iterator: the page has no text at all.
    if (!line || line->Empty(tesseract::RIL_TEXTLINE))
        return lines;
    do {
        const std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
        QString result = text ? QString::fromUtf8(text.get()) : QString();
        // Tesseract ends every line with a line break.
        while (result.endsWith(QLatin1Char('\n')))
            result.chop(1);
        TextObservation observation;
        if (!result.trimmed().isEmpty())
            observation.topCandidate = result;
        lines.append(observation);
    } while (line->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// Appends the rectangles of the text lines `engine` finds in its layout of
// `column`, padded, in reading order (pictures and rules have no text).
void appendTextLines(tesseract::TessBaseAPI& engine, QRect column, QList<QRect>& lines)
{
    const std::unique_ptr<tesseract::PageIterator> line(engine.AnalyseLayout());
    // No iterator: the column has no text at all.
    if (!line || line->Empty(tesseract::RIL_TEXTLINE))
        return;
    do {
        if (!PTIsTextType(line->BlockType()))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!line->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        const QRect box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                              .adjusted(-linePadding, -linePadding, linePadding, linePadding)
                              .intersected(column);
        if (!box.isEmpty())
            lines.append(box);
    } while (line->Next(tesseract::RIL_TEXTLINE));
}

// One recognition, from the image to its lines of text. A worker prepares the
// picture and finds its text lines on the engine it borrowed; then it reads
// the lines one after the other, each as a line of its own, and other workers
// join in with engines of their own, each taking the next line not yet
// taken. Which engines join: for a region that has further engines loaded
// for it, every worker's, as they come; for a smaller one only engines that
// are loaded and idle at that moment: it never loads one, nor waits for one.
// Without a helper, a page of one column is read whole on the engine that
// analysed it, which reuses its layout. The recognition is done when its
// last line has been read, whoever reads it; a helper that starts later
// finds nothing left and goes.
class Recognition : public std::enable_shared_from_this<Recognition> {
public:
    // `workers` outlives the recognition's completion: its recognize() holds
    // it until then, and helpers are started only before.
    Recognition(QImage image, bool loadsEngines, QThreadPool* workers)
        : m_image(std::move(image))
        , m_loadsEngines(loadsEngines)
        , m_workers(workers)
    {
        m_done.start();
    }

    QFuture<void> future() { return m_done.future(); }

    // What was read, once the future has finished: the lines, or the error.
    std::optional<Error> error;
    QList<TextObservation> text;

    // The first step, on a worker.
    void analyseAndRead()
    {
        try {
            if (m_image.isNull() || m_image.width() < 1 || m_image.height() < 1)
                throw Error(domain, 2, QStringLiteral("The image holds no pixels to recognise text in."));
            const RecognitionImage prepared = recognitionImage(m_image);
            m_image = {};
            m_grey = prepared.grey;
            m_pixelsPerInch = screenPixelsPerInch * prepared.scale;

            BorrowedEngine borrowed;
            tesseract::TessBaseAPI& engine = borrowed.get();
            // Each column is read as one block of text lines, each line across
            // the whole column from left to right. Tesseract's page layout
            // analysis would split a table, aligned command output or a menu
            // with its shortcuts into columns and read them one after the
            // other (and may find no text at all in a sparse table); screen
            // regions are mostly rows. Only columns whose lines do not share
            // rows (prose side by side, a sidebar) are read one after the
            // other. Small text scaled up is laid out the same way.
            const QList<QRect> columns = textColumns(m_grey, prepared.capitalHeight);
            engine.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
            setImage(engine, m_grey, m_grey.rect(), m_pixelsPerInch);
            for (const QRect& column : columns) {
                if (columns.size() > 1)
                    engine.SetRectangle(column.x(), column.y(), column.width(), column.height());
                appendTextLines(engine, column, m_lines);
            }
            const qsizetype lineCount = m_lines.size();
            int helpers = 0;
            if (lineCount >= minLinesToReadApart) {
                const int others = m_loadsEngines ? m_workers->maxThreadCount() - 1 : EnginePool::shared().spareCount();
                helpers = int(std::min<qsizetype>({others, m_workers->maxThreadCount() - 1, lineCount - 1}));
            }
            if (columns.size() == 1 && helpers == 0) {
                // The engine keeps the layout it found and reads the page whole.
                if (engine.Recognize(nullptr) != 0)
                    throw recognitionFailed();
                text = recognisedLines(engine);
                complete();
                return;
            }
            if (lineCount == 0) {
                complete();
                return;
            }
            m_read.assign(size_t(lineCount), {});
            for (int i = 0; i < helpers; ++i)
                m_workers->start([self = shared_from_this()] { self->help(); });
            readLines(engine);
        } catch (const Error& failure) {
            fail(failure);
        } catch (const std::exception& failure) {
            fail(engineError(QString::fromLocal8Bit(failure.what())));
        }
    }

private:
    // A helper, on another worker: reads lines while any are left, with an
    // engine that is idle now, or one loaded for this region.
    void help()
    {
        try {
            if (m_next >= m_lines.size())
                return;
            BorrowedEngine borrowed(m_loadsEngines ? BorrowedEngine::Kind::any : BorrowedEngine::Kind::idleOnly);
            if (borrowed)
                readLines(borrowed.get());
        } catch (const Error& failure) {
            fail(failure);
        } catch (const std::exception& failure) {
            fail(engineError(QString::fromLocal8Bit(failure.what())));
        }
    }

    void readLines(tesseract::TessBaseAPI& engine)
    {
        engine.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        for (qsizetype i = m_next++; i < m_lines.size(); i = m_next++) {
            setImage(engine, m_grey, m_lines[i], m_pixelsPerInch);
            if (engine.Recognize(nullptr) != 0)
                throw recognitionFailed();
            m_read[size_t(i)] = recognisedLines(engine);
            // The last line read completes the recognition.
            if (++m_linesRead == m_lines.size()) {
                for (QList<TextObservation>& line : m_read)
                    text.append(std::move(line));
                complete();
            }
        }
    }

    void fail(const Error& failure)
    {
        // The other workers stop after their current line.
        m_next = m_lines.size();
        if (!m_completed.exchange(true)) {
            error = failure;
            m_done.finish();
        }
    }

    void complete()
    {
        if (!m_completed.exchange(true))
            m_done.finish();
    }

    QImage m_image;
    const bool m_loadsEngines;
    QThreadPool* const m_workers;
    QPromise<void> m_done;
    std::atomic<bool> m_completed{false};

    // The prepared picture and its text lines, set by the first step before
    // any helper starts.
    QImage m_grey;
    int m_pixelsPerInch = screenPixelsPerInch;
    QList<QRect> m_lines;
    std::vector<QList<TextObservation>> m_read;
    std::atomic<qsizetype> m_next{0};
    std::atomic<qsizetype> m_linesRead{0};
};

ServiceHolder<TextRecognizer>& holder()
{
    static ServiceHolder<TextRecognizer> instance(
        [] { return std::unique_ptr<TextRecognizer>(new TesseractTextRecognizer); });
    return instance;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(int workers)
    : m_workers(std::make_shared<QThreadPool>())
{
    m_workers->setObjectName(workerThreadName);
    m_workers->setMaxThreadCount(std::max(workers, 1));
    // The workers stay, with the OpenMP limit each has set.
    m_workers->setExpiryTimeout(-1);
}

// The workers finish what they were given once the last recognition using
// them lets go of them.
TesseractTextRecognizer::~TesseractTextRecognizer() = default;

int TesseractTextRecognizer::workerCount() const
{
    return m_workers->maxThreadCount();
}

int TesseractTextRecognizer::defaultWorkerCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, maxWorkers);
}

int TesseractTextRecognizer::loadedEngineCount()
{
    return EnginePool::shared().loadedCount();
}

void TesseractTextRecognizer::warmUp()
{
    // One engine: what a small region needs. A large one has the others
    // loaded while its layout is analysed.
    loadEngines(1);
}

void TesseractTextRecognizer::releaseEngines()
{
    EnginePool::shared().release();
}

int TesseractTextRecognizer::enginesFor(QSize imageSize, int workers)
{
    return imageSize.height() >= minLinesToShare * smallestLinePitch ? std::max(workers, 1) : 1;
}

void TesseractTextRecognizer::loadEngines(int count)
{
    // One task per engine missing, on as many workers at once.
    int generation = 0;
    const int missing = EnginePool::shared().reserve(count, generation);
    for (int i = 0; i < missing; ++i) {
        m_workers->start([generation] {
            limitOpenMPToThisThread();
            try {
                EnginePool::shared().loadReserved(generation);
            } catch (const std::exception& error) {
                appLog().error(QStringLiteral("Text recognition could not load its engine: ")
                               + QString::fromLocal8Bit(error.what()));
            }
        });
    }
}

QCoro::Task<std::optional<QList<TextObservation>>> TesseractTextRecognizer::recognize(QImage image)
{
    // The recognizer may be replaced, and destroyed, while this recognition
    // waits for its workers: it uses only what it holds itself, as the
    // capture task holds its window, and keeps the workers until it is done.
    const std::shared_ptr<QThreadPool> workers = m_workers;
    const QSize size = image.size();
    // A region that may hold enough lines to be shared out has the further
    // engines loaded on the other workers while the first analyses it.
    const int engines = enginesFor(size, workerCount());
    auto recognition = std::make_shared<Recognition>(std::move(image), engines > 1, workers.get());
    QFuture<void> done = recognition->future();
    workers->start([recognition] { recognition->analyseAndRead(); });
    if (engines > 1)
        loadEngines(engines);
    co_await done;
    if (recognition->error)
        throw *recognition->error;
    co_return std::move(recognition->text);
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
