#pragma once

// What the recognition benchmarks do before they time anything: a recognizer
// with every worker's engine loaded, as a region high enough to be shared
// out across the workers leaves it.

#include "recognition/TesseractTextRecognizer.h"

#include <QCoroTask>
#include <QImage>
#include <QThread>

namespace orvantix::bench {

inline void loadEveryEngine(platform::TesseractTextRecognizer& recognizer)
{
    recognizer.warmUp();
    QImage blank(900, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QCoro::waitFor(recognizer.recognize(blank));
    while (platform::TesseractTextRecognizer::loadedEngineCount() < recognizer.workerCount())
        QThread::msleep(10);
}

} // namespace orvantix::bench
