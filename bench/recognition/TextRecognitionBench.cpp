// Text recognition against its floor and its peers, in one run, round by
// round (each round runs every subject once on each image, so that a change
// of the machine's load falls on all of them alike):
//
// - Orvantix's recognizer with its warm engines, one per worker, a page's
//   lines shared out among them;
// - one warm engine on one thread reading the whole (prepared) page: the
//   floor the recognizer is measured against, and whose text it must give;
// - the same engine on the image as captured, and the preparation alone:
//   what scaling small text up costs;
// - a warm tesserocr engine on one thread (what a Python tool keeps), and
//   the tesseract command line on one thread (which loads its engine for
//   every image), both on the image as captured.
//
// Pin it to the processors it may use; the recognizer takes one worker per
// processor (at most four):
//
//     taskset -c 0-3 build/bin/text_recognition_bench
//     taskset -c 0,1 build/bin/text_recognition_bench
//
// Options: --rounds N (default 7).
#include "LineServer.h"
#include "LoadedRecognizer.h"
#include "Median.h"
#include "ProcessorTime.h"
#include "results/TextRecognitionService.h"
#include "recognition/TesseractTextRecognizer.h"
#include "recognition/TextRecognizer.h"
#include "support/TextImage.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace orvantix;

using bench::processorSeconds;

namespace {

const QStringList paragraph = {
    "The quarterly report is due on Friday; please send your figures by Thursday noon.",
    "Meeting notes: budget approved, hiring freeze lifted, new office opens in March.",
    "Order #4521 ships to 17 Elm Street, Springfield, on 14 May 2024 at 09:30.",
    "Questions about the invoice? Write to billing@example.com or call +1 555 0100.",
};

// A text image of `size` filled with lines of screen-sized text.
QImage documentImage(QSize size)
{
    const test::TextImageStyle style{.pixelSize = 15};
    const int lineCount = (size.height() - 2 * style.margin) / int(style.pixelSize * style.lineSpacing);
    QStringList lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(paragraph[i % paragraph.size()]);
    return test::renderTextImage(size, lines, style);
}

struct Measurement {
    double wall = 0; // seconds
    double cpu = 0;
    QString text;
};

// Lines joined as the service joins them.
QString joinedText(const QList<platform::TextObservation>& lines)
{
    return TextRecognitionService::handleRecognitionResult(lines, true);
}

QString collapsed(const QString& text)
{
    return text.simplified();
}

// Keeps Tesseract's OpenMP teams off the calling thread.
void oneThreadOnly()
{
    using SetMaxActiveLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set(0);
}

// One Tesseract engine on a thread of its own, OpenMP kept to that thread,
// reading a whole page at once. (Waiting for a task may run it on the
// waiting thread, so every task keeps OpenMP to the thread it runs on.)
class SingleEngine {
public:
    SingleEngine()
    {
        m_thread.setMaxThreadCount(1);
        m_thread.setExpiryTimeout(-1);
        QtConcurrent::run(&m_thread, [this] {
            oneThreadOnly();
            m_engine = std::make_unique<tesseract::TessBaseAPI>();
            m_engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY);
            // As the recognizer's engines: no line tried again inverted.
            m_engine->SetVariable("tessedit_do_invert", "0");
            m_engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
        }).waitForFinished();
    }
    ~SingleEngine()
    {
        QtConcurrent::run(&m_thread, [this] { m_engine.reset(); }).waitForFinished();
    }

    Measurement read(const QImage& grey, int pixelsPerInch)
    {
        return QtConcurrent::run(&m_thread, [this, grey, pixelsPerInch] {
                   oneThreadOnly();
                   Measurement result;
                   QElapsedTimer wall;
                   wall.start();
                   const double cpu = processorSeconds(RUSAGE_SELF);
                   m_engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
                   m_engine->SetSourceResolution(pixelsPerInch);
                   m_engine->Recognize(nullptr);
                   QList<platform::TextObservation> lines;
                   const std::unique_ptr<tesseract::ResultIterator> line(m_engine->GetIterator());
                   if (line && !line->Empty(tesseract::RIL_TEXTLINE)) {
                       do {
                           const std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
                           QString value = QString::fromUtf8(text.get());
                           while (value.endsWith(QLatin1Char('\n')))
                               value.chop(1);
                           platform::TextObservation observation;
                           if (!value.trimmed().isEmpty())
                               observation.topCandidate = value;
                           lines.append(observation);
                       } while (line->Next(tesseract::RIL_TEXTLINE));
                   }
                   m_engine->Clear();
                   result.wall = double(wall.nsecsElapsed()) / 1e9;
                   result.cpu = processorSeconds(RUSAGE_SELF) - cpu;
                   result.text = joinedText(lines);
                   return result;
               })
            .result();
    }

private:
    QThreadPool m_thread;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
};

// The warm tesserocr engine of tesserocr_peer.py, in Debian's Python.
class TesserocrPeer {
public:
    TesserocrPeer()
        : m_server(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ORVANTIX_BENCH_SOURCE_DIR "/tesserocr_peer.py")},
                   oneThreadEnvironment())
    {
    }

    bool ready() const { return m_server.ready(); }

    std::optional<Measurement> read(const QString& rawFile, QSize size)
    {
        const std::optional<QJsonObject> reply
            = m_server.ask(QStringLiteral("%1 %2 %3").arg(rawFile).arg(size.width()).arg(size.height()).toUtf8());
        if (!reply)
            return std::nullopt;
        return Measurement{reply->value(QStringLiteral("wall")).toDouble(), reply->value(QStringLiteral("cpu")).toDouble(),
                           reply->value(QStringLiteral("text")).toString()};
    }

private:
    static QProcessEnvironment oneThreadEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        return environment;
    }

    bench::LineServer m_server;
};

std::optional<Measurement> commandLine(const QString& pngFile)
{
    QProcess tesseract;
    // On one thread like the others: with its default OpenMP threads it spins
    // at every step and, on a busy machine, takes many times as long.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    QElapsedTimer wall;
    const double cpu = processorSeconds(RUSAGE_CHILDREN);
    wall.start();
    tesseract.start(QStringLiteral("tesseract"), {pngFile, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("eng")});
    if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0)
        return std::nullopt;
    Measurement result;
    result.wall = double(wall.nsecsElapsed()) / 1e9;
    result.cpu = processorSeconds(RUSAGE_CHILDREN) - cpu;
    result.text = collapsed(QString::fromUtf8(tesseract.readAllStandardOutput()));
    return result;
}

Measurement service(platform::TextRecognizer& recognizer, const QImage& image)
{
    QElapsedTimer wall;
    const double cpu = processorSeconds(RUSAGE_SELF);
    wall.start();
    const auto lines = QCoro::waitFor(recognizer.recognize(image));
    Measurement result;
    result.wall = double(wall.nsecsElapsed()) / 1e9;
    result.cpu = processorSeconds(RUSAGE_SELF) - cpu;
    result.text = joinedText(lines.value_or(QList<platform::TextObservation>{}));
    return result;
}

Measurement preparation(const QImage& image)
{
    QElapsedTimer wall;
    const double cpu = processorSeconds(RUSAGE_SELF);
    wall.start();
    const platform::RecognitionImage prepared = platform::recognitionImage(image);
    Measurement result;
    result.wall = double(wall.nsecsElapsed()) / 1e9;
    result.cpu = processorSeconds(RUSAGE_SELF) - cpu;
    result.text = QStringLiteral("%1x%2").arg(prepared.grey.width()).arg(prepared.grey.height());
    return result;
}

using bench::median;

struct Series {
    std::vector<double> wall;
    std::vector<double> cpu;
    QString text;
    bool failed = false;

    void add(const std::optional<Measurement>& measurement)
    {
        if (!measurement) {
            failed = true;
            return;
        }
        wall.push_back(measurement->wall);
        cpu.push_back(measurement->cpu);
        text = measurement->text;
    }
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromUtf8(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString processorModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return QStringLiteral("?");
}

QString milliseconds(double value)
{
    return QString::number(qRound(value * 1000)) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 7;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[i + 1].toInt());
    }

    struct Subject {
        QString name;
        QImage image;
        QString png;
        QString raw;
    };
    QTemporaryDir folder;
    std::vector<Subject> subjects = {
        {QStringLiteral("900×300, 12 lines"), documentImage({900, 300}), {}, {}},
        {QStringLiteral("1920×1080, 48 lines"), documentImage({1920, 1080}), {}, {}},
    };
    for (size_t i = 0; i < subjects.size(); ++i) {
        Subject& s = subjects[i];
        s.png = folder.filePath(QStringLiteral("page%1.png").arg(i));
        s.raw = folder.filePath(QStringLiteral("page%1.gray").arg(i));
        s.image.save(s.png, "PNG");
        const QImage grey = s.image.convertToFormat(QImage::Format_Grayscale8);
        QFile raw(s.raw);
        raw.open(QIODevice::WriteOnly);
        for (int y = 0; y < grey.height(); ++y)
            raw.write(reinterpret_cast<const char*>(grey.constScanLine(y)), grey.width());
    }

    const QString loadBefore = loadAverage();
    platform::TesseractTextRecognizer recognizer;
    bench::loadEveryEngine(recognizer);
    SingleEngine engine;
    TesserocrPeer tesserocr;

    enum Kind { serviceKind, engineKind, rawEngineKind, preparationKind, tesserocrKind, commandLineKind };
    std::map<std::pair<size_t, Kind>, Series> series;
    // Warm: each subject once, untimed.
    for (const Subject& s : subjects) {
        service(recognizer, s.image);
        const platform::RecognitionImage prepared = platform::recognitionImage(s.image);
        engine.read(prepared.grey, 96 * prepared.scale);
        tesserocr.read(s.raw, s.image.size());
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < subjects.size(); ++i) {
            const Subject& s = subjects[i];
            series[{i, serviceKind}].add(service(recognizer, s.image));
            const platform::RecognitionImage prepared = platform::recognitionImage(s.image);
            series[{i, engineKind}].add(engine.read(prepared.grey, 96 * prepared.scale));
            series[{i, rawEngineKind}].add(engine.read(s.image.convertToFormat(QImage::Format_Grayscale8), 96));
            series[{i, preparationKind}].add(preparation(s.image));
            series[{i, tesserocrKind}].add(tesserocr.read(s.raw, s.image.size()));
            series[{i, commandLineKind}].add(commandLine(s.png));
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }
    const QString loadAfter = loadAverage();

    std::printf("Text recognition: %d processors usable (%s), %d workers, %d rounds; load average %s before, %s after.\n\n",
                QThread::idealThreadCount(), qPrintable(processorModel()), recognizer.workerCount(), rounds,
                qPrintable(loadBefore), qPrintable(loadAfter));
    const std::vector<std::pair<Kind, QString>> rows = {
        {serviceKind, QStringLiteral("Orvantix, %1 workers").arg(recognizer.workerCount())},
        {engineKind, QStringLiteral("one warm engine, one thread")},
        {rawEngineKind, QStringLiteral("the same without small-text scaling")},
        {preparationKind, QStringLiteral("preparing the image (grey, text size, scaling)")},
        {tesserocrKind, QStringLiteral("tesserocr, warm, one thread")},
        {commandLineKind, QStringLiteral("`tesseract` command line, one thread")},
    };
    for (size_t i = 0; i < subjects.size(); ++i) {
        const Series& floor = series[{i, engineKind}];
        const double floorWall = median(floor.wall);
        const double floorCpu = median(floor.cpu);
        std::printf("| %s | wall | CPU | CPU / wall | wall vs engine | CPU vs engine |\n|---|---|---|---|---|---|\n",
                    qPrintable(subjects[i].name));
        for (const auto& [kind, name] : rows) {
            const Series& s = series[{i, kind}];
            if (s.failed || s.wall.empty()) {
                std::printf("| %s | not available | | | | |\n", qPrintable(name));
                continue;
            }
            const double wall = median(s.wall);
            const double cpu = median(s.cpu);
            std::printf("| %s | %s | %s | %.2f | %.2f× | %.2f× |\n", qPrintable(name), qPrintable(milliseconds(wall)),
                        qPrintable(milliseconds(cpu)), wall > 0 ? cpu / wall : 0.0, wall / floorWall, cpu / floorCpu);
        }
        const QString ours = series[{i, serviceKind}].text;
        const QString theirs = floor.text;
        std::printf("\nOrvantix's text %s the engine's (%lld characters).\n\n",
                    ours == theirs ? "is identical to" : "DIFFERS from", static_cast<long long>(ours.size()));
        if (ours != theirs)
            std::printf("Orvantix: %s\nEngine:   %s\n\n", qPrintable(ours), qPrintable(theirs));
    }
    return 0;
}
