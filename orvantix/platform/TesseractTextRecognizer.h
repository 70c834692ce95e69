#pragma once

#include "TextRecognizer.h"

#include <QThreadPool>

namespace orvantix::platform {

// Text recognition with Tesseract's LSTM engine. Recognition runs on a small
// pool of worker threads of its own, each using one engine at a time; the
// engines stay loaded between recognitions, so only the first recognition of
// each worker pays for loading the language data.
class TesseractTextRecognizer final : public TextRecognizer {
public:
    TesseractTextRecognizer();
    ~TesseractTextRecognizer() override;

    QCoro::Task<std::optional<QList<TextObservation>>> recognize(QImage image) override;

private:
    QThreadPool m_workers;
};

} // namespace orvantix::platform
