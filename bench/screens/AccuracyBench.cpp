// How well text recognition reads real screens: every crop of the screen
// corpus (bench/screens/manifest.tsv) read by Orvantix's recognizer and by
// three peers, in one run, crop by crop and round by round, so that a change
// of the machine's load falls on all of them alike:
//
// - Orvantix: the program's recognizer with its warm engines, run in a
//   helper process of this program per locale, so that a crop of German,
//   French or Spanish text is read as a user with that locale gets it;
// - tesserocr: a warm engine with its default layout, one thread
//   (tesserocr_peer.py);
// - the `tesseract` command line, default layout and `--psm 6` (the page read
//   as one block), one thread.
//
// The peers read English, as they do unless told otherwise. For each kind of
// screen it prints each reader's mean character error rate (whitespace runs
// count as one blank, lines joined by blanks), its share of exact readings,
// how many crops it read as nothing although they show text, how many it read
// with the right words in the wrong order (a table read column by column),
// and its median time per crop. Pin it to the processors Orvantix may use:
//
//     taskset -c 0-3 build/bin/recognition_accuracy_bench
//
// Options: --rounds N (default 1), --kind PREFIX (only those kinds),
// --files TEXT (only crops whose file name contains it, such as
// "desktop/" or "-rgb"),
// --show (print every reading of Orvantix's that is not exact),
// --prepared FOLDER (write the images Orvantix hands its engines there, and
// read nothing).
#include "LineServer.h"
#include "LoadedRecognizer.h"
#include "Median.h"
#include "ProcessorTime.h"
#include "results/TextRecognitionService.h"
#include "recognition/TesseractTextRecognizer.h"
#include "recognition/TextRecognizer.h"
#include "support/ScreenCorpus.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orvantix;

using bench::median;
using bench::processorSeconds;

namespace {

const QString corpusFolder = QStringLiteral(ORVANTIX_SCREENS_DIR);

struct Reading {
    double wall = 0;
    double cpu = 0;
    QString text;
};

// Orvantix or tesserocr behind a line server: one image file a line.
std::optional<Reading> readFile(bench::LineServer& server, const QString& file)
{
    const std::optional<QJsonObject> reply = server.ask(file.toUtf8());
    if (!reply || reply->contains(QStringLiteral("error")))
        return std::nullopt;
    return Reading{reply->value(QStringLiteral("wall")).toDouble(), reply->value(QStringLiteral("cpu")).toDouble(),
                   reply->value(QStringLiteral("text")).toString()};
}

QProcessEnvironment oneThread()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return environment;
}

std::optional<Reading> commandLine(const QString& file, bool oneBlock)
{
    QProcess tesseract;
    tesseract.setProcessEnvironment(oneThread());
    QStringList arguments = {file, QStringLiteral("-")};
    if (oneBlock)
        arguments << QStringLiteral("--psm") << QStringLiteral("6");
    QElapsedTimer wall;
    const double cpu = processorSeconds(RUSAGE_CHILDREN);
    wall.start();
    tesseract.start(QStringLiteral("tesseract"), arguments);
    if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0)
        return std::nullopt;
    Reading result;
    result.wall = double(wall.nsecsElapsed()) / 1e9;
    result.cpu = processorSeconds(RUSAGE_CHILDREN) - cpu;
    result.text = QString::fromUtf8(tesseract.readAllStandardOutput());
    return result;
}

// --serve: Orvantix's recognizer behind a line server, for the locale of
// this process's environment.
int serve()
{
    platform::TesseractTextRecognizer recognizer;
    bench::loadEveryEngine(recognizer);
    std::cout << R"({"ready": true})" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QImage image(QString::fromStdString(line));
        QJsonObject answer;
        QElapsedTimer wall;
        const double cpu = processorSeconds(RUSAGE_SELF);
        wall.start();
        try {
            const auto lines = QCoro::waitFor(recognizer.recognize(image));
            answer[QStringLiteral("wall")] = double(wall.nsecsElapsed()) / 1e9;
            answer[QStringLiteral("cpu")] = processorSeconds(RUSAGE_SELF) - cpu;
            answer[QStringLiteral("text")] = TextRecognitionService::handleRecognitionResult(lines, true);
        } catch (const std::exception& error) {
            answer[QStringLiteral("error")] = QString::fromLocal8Bit(error.what());
        }
        std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() << std::endl;
    }
    return 0;
}

double errorRate(const QString& reading, const QString& truth)
{
    return test::characterErrorRate(reading, truth);
}

QString sortedWords(const QString& text)
{
    QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.sort();
    return words.join(QLatin1Char(' '));
}

// The right words in the wrong order: the words, taken in any order, are
// nearly all right, and far fewer than the text in its order.
bool wrongOrder(const QString& reading, const QString& truth)
{
    const double asRead = errorRate(reading, truth);
    const double asWords = errorRate(sortedWords(reading), sortedWords(truth));
    return asWords < 0.2 && asRead > asWords + 0.15;
}

struct Crop {
    QString kind;
    QString file;
    QString truth;
    QString locale; // the locale Orvantix reads it with
};

std::vector<Crop> loadCorpus(const QString& onlyKind, const QString& onlyFiles)
{
    static const std::map<QString, QString> locales = {
        {QStringLiteral("language-de"), QStringLiteral("de_DE.UTF-8")},
        {QStringLiteral("language-fr"), QStringLiteral("fr_FR.UTF-8")},
        {QStringLiteral("language-es"), QStringLiteral("es_ES.UTF-8")},
    };
    std::vector<Crop> crops;
    for (const test::ScreenCrop& crop : test::loadScreenCorpus(corpusFolder)) {
        if (!crop.kind.startsWith(onlyKind) || !crop.file.mid(corpusFolder.size()).contains(onlyFiles))
            continue;
        const auto found = locales.find(crop.kind);
        crops.push_back({crop.kind, crop.file, crop.truth, found != locales.end() ? found->second : QStringLiteral("C")});
    }
    return crops;
}

// The kind a crop is reported under: the languages together.
QString reportedKind(const QString& kind)
{
    return kind.startsWith(QStringLiteral("language")) ? QStringLiteral("language") : kind;
}

struct Result {
    std::vector<double> walls;
    std::vector<double> cpus;
    QString text;
    bool failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--serve")))
        return serve();
    int rounds = 1;
    QString onlyKind;
    QString onlyFiles;
    const bool show = arguments.contains(QStringLiteral("--show"));
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds"))
            rounds = std::max(1, arguments[i + 1].toInt());
        if (arguments[i] == QLatin1String("--kind"))
            onlyKind = arguments[i + 1];
        if (arguments[i] == QLatin1String("--files"))
            onlyFiles = arguments[i + 1];
    }
    const std::vector<Crop> crops = loadCorpus(onlyKind, onlyFiles);
    if (crops.empty()) {
        std::fprintf(stderr, "No crops in %s/manifest.tsv\n", qPrintable(corpusFolder));
        return 1;
    }
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--prepared")); at > 0 && at + 1 < arguments.size()) {
        const QDir folder(arguments[at + 1]);
        folder.mkpath(QStringLiteral("."));
        for (const Crop& crop : crops) {
            const platform::RecognitionImage prepared = platform::recognitionImage(QImage(crop.file));
            prepared.grey.save(folder.filePath(QFileInfo(crop.file).fileName()));
        }
        return 0;
    }

    // Orvantix, one helper process per locale the corpus needs.
    std::map<QString, std::unique_ptr<bench::LineServer>> orvantix;
    for (const Crop& crop : crops) {
        if (orvantix.count(crop.locale))
            continue;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), crop.locale);
        environment.insert(QStringLiteral("LC_ALL"), crop.locale);
        environment.remove(QStringLiteral("LANGUAGE"));
        orvantix[crop.locale] = std::make_unique<bench::LineServer>(QCoreApplication::applicationFilePath(),
                                                             QStringList{QStringLiteral("--serve")}, environment);
    }
    bench::LineServer tesserocr(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(ORVANTIX_BENCH_PEER_DIR "/tesserocr_peer.py"), QStringLiteral("--files")},
                         oneThread());

    const QStringList readers = {QStringLiteral("Orvantix"), QStringLiteral("tesserocr, default layout"),
                                 QStringLiteral("tesseract, default layout"), QStringLiteral("tesseract --psm 6")};
    // results[reader][crop]
    std::vector<std::vector<Result>> results(size_t(readers.size()), std::vector<Result>(crops.size()));
    for (int round = 0; round < rounds; ++round) {
        for (size_t c = 0; c < crops.size(); ++c) {
            const Crop& crop = crops[c];
            const std::optional<Reading> readings[] = {
                readFile(*orvantix[crop.locale], crop.file),
                readFile(tesserocr, crop.file),
                commandLine(crop.file, false),
                commandLine(crop.file, true),
            };
            for (size_t r = 0; r < size_t(readers.size()); ++r) {
                Result& result = results[r][c];
                if (!readings[r]) {
                    result.failed = true;
                    continue;
                }
                result.walls.push_back(readings[r]->wall);
                result.cpus.push_back(readings[r]->cpu);
                result.text = readings[r]->text;
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    // Per kind and over the whole corpus.
    std::vector<QString> kinds;
    for (const Crop& crop : crops) {
        if (std::find(kinds.begin(), kinds.end(), reportedKind(crop.kind)) == kinds.end())
            kinds.push_back(reportedKind(crop.kind));
    }
    kinds.push_back(QStringLiteral("all"));
    std::printf("Screen corpus: %zu crops, %d round(s), %d processors usable.\n\n", crops.size(), rounds,
                QThread::idealThreadCount());
    std::printf("| kind (crops) | reader | mean CER | exact | empty | wrong order | median time | median CPU |\n"
                "|---|---|---|---|---|---|---|---|\n");
    struct Summary {
        double cer = 0;
        double wall = 0;
        int emptyWherePeerReads = 0;
        int wrongOrder = 0;
    };
    std::map<QString, std::vector<Summary>> summaries;
    for (const QString& kind : kinds) {
        std::vector<size_t> members;
        for (size_t c = 0; c < crops.size(); ++c) {
            if (kind == QLatin1String("all") || reportedKind(crops[c].kind) == kind)
                members.push_back(c);
        }
        for (size_t r = 0; r < size_t(readers.size()); ++r) {
            double cerSum = 0;
            int exact = 0, empty = 0, order = 0, emptyWherePeerReads = 0;
            std::vector<double> walls, cpus;
            for (size_t c : members) {
                const Result& result = results[r][c];
                const double cer = result.failed ? 1.0 : errorRate(result.text, crops[c].truth);
                cerSum += cer;
                exact += cer == 0;
                const bool isEmpty = result.text.simplified().isEmpty();
                if (isEmpty) {
                    ++empty;
                    for (size_t other = 0; other < size_t(readers.size()); ++other) {
                        if (other != r && !results[other][c].text.simplified().isEmpty()) {
                            ++emptyWherePeerReads;
                            break;
                        }
                    }
                }
                order += !isEmpty && wrongOrder(result.text, crops[c].truth);
                walls.push_back(median(result.walls));
                cpus.push_back(median(result.cpus));
            }
            const double meanCer = cerSum / double(members.size());
            summaries[kind].push_back({meanCer, median(walls), emptyWherePeerReads, order});
            std::printf("| %s (%zu) | %s | %.3f | %.0f %% | %d | %d | %.0f ms | %.0f ms |\n", qPrintable(kind),
                        members.size(), qPrintable(readers[r]), meanCer, 100.0 * exact / double(members.size()), empty,
                        order, median(walls) * 1000, median(cpus) * 1000);
        }
    }

    std::printf("\nOrvantix against the best peer (mean CER; time against tesserocr):\n\n");
    bool allHeld = true;
    for (const QString& kind : kinds) {
        const std::vector<Summary>& s = summaries[kind];
        double best = s[1].cer;
        for (size_t r = 2; r < s.size(); ++r)
            best = std::min(best, s[r].cer);
        const bool held = kind == QLatin1String("all") ? s[0].cer <= 0.7 * best : s[0].cer <= best;
        allHeld = allHeld && held && s[0].emptyWherePeerReads == 0 && s[0].wrongOrder == 0;
        std::printf("- %s: %.3f vs %.3f (%.2fx)%s; empty where a peer reads: %d; wrong order: %d; time %.2fx tesserocr's\n",
                    qPrintable(kind), s[0].cer, best, best > 0 ? s[0].cer / best : 0.0, held ? "" : " NOT HELD",
                    s[0].emptyWherePeerReads, s[0].wrongOrder, s[1].wall > 0 ? s[0].wall / s[1].wall : 0.0);
    }
    std::printf("\n%s\n", allHeld ? "Every goal held." : "Some goal did NOT hold.");

    if (show) {
        for (size_t c = 0; c < crops.size(); ++c) {
            const Result& ours = results[0][c];
            const double cer = ours.failed ? 1.0 : errorRate(ours.text, crops[c].truth);
            if (cer > 0)
                std::printf("\n%s %.3f\n  got:  %s\n  want: %s\n", qPrintable(crops[c].file.mid(corpusFolder.size() + 1)),
                            cer, qPrintable(ours.text.simplified()), qPrintable(crops[c].truth.simplified()));
        }
    }
    return 0;
}
