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
// that tables and aligned columns come back row by row. A small region is
// then read whole on that engine; a larger one has its text lines read on all
// the workers at once, each line on whichever engine is free, joined top to
// bottom: it takes about the time of its share of the lines plus the layout.
// Engines are loaded as they are needed: one ahead of a capture (warmUp), the
// others only for a region large enough to be shared out, while its layout is
// analysed; releaseEngines lets go of them. Every engine runs on its worker's
// thread alone (Tesseract's own OpenMP threads are turned off), so the
// processor time stays that of one engine reading the whole page.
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
    // How many engines recognising an image of `imageSize` may use: every
    // worker's for an image high enough to hold the lines of a page that is
    // shared out, else one.
    static int enginesFor(QSize imageSize, int workers);

private:
    // Loads engines in the background until `count` are held.
    void loadEngines(int count);

    // Shared with the recognitions under way: one that is still waiting when
    // the recognizer is replaced (and destroyed) finishes on them.
    std::shared_ptr<QThreadPool> m_workers;
};

} // namespace orvantix::platform
