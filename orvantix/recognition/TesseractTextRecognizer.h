#pragma once

#include "TextRecognizer.h"

#include <QThreadPool>

#include <memory>

namespace orvantix::platform {

// Text recognition with Tesseract's LSTM engine, on a small pool of worker
// threads of its own, each using one warm engine at a time.
//
// One recognition first prepares the picture (dark text on white whatever
// its colours, small text scaled up) and finds its text lines on one engine,
// reading the region as one block of lines, each across the whole region, so
// that tables and aligned columns come back row by row. Its lines are then
// read on that engine and, from two lines up, on every other engine that
// takes part, each line on whichever is free, joined top to bottom: it takes
// about the time of its share of the lines plus the layout, and gives the
// text one engine reading the page gives. Engines are loaded as they are
// needed: one ahead of a capture (warmUp), the others only for a region
// large enough to be shared out, while its layout is analysed. A smaller
// region never loads an engine nor waits for one: it shares its lines only
// with engines already loaded and idle, and is read whole on its own engine
// when there is none. releaseEngines lets go of them. Every engine runs on its
// worker's thread alone (Tesseract's own OpenMP threads are turned off), so
// the processor time stays that of one engine reading the whole page.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    // The workers' thread name (what `ps -L` and /proc show).
    static inline const QString workerThreadName = QStringLiteral("orvantix-ocr");

    // `workers` threads (and at most as many engines); by default one per
    // processor this process may use, at most four: each engine holds about
    // 15 MB, and more engines than that gain little on a screen's text.
    explicit TesseractTextRecognizer(int workers = defaultWorkerCount());
    ~TesseractTextRecognizer() override;

    QCoro::Task<std::optional<QList<TextObservation>>> recognize(QImage image) override;
    // Loads one engine in the background.
    void warmUp() override;
    void releaseEngines() override;

    int workerCount() const;
    static int defaultWorkerCount();
    // Engines held in this process now, in use or not (by every recognizer:
    // they share them).
    static int loadedEngineCount();
    // How many engines recognising an image of `imageSize` has loaded for
    // it: every worker's for an image high enough to hold the lines of a page
    // worth sharing out, else none beyond its own (it may still share with
    // engines loaded already).
    static int enginesFor(QSize imageSize, int workers);

private:
    // Loads engines in the background until `count` are held.
    void loadEngines(int count);

    // Shared with the recognitions under way: one that is still waiting when
    // the recognizer is replaced (and destroyed) finishes on them.
    std::shared_ptr<QThreadPool> m_workers;
};

} // namespace orvantix::platform
