// Text in the language of the user's locale (the test runs with LANG set)
// read with that language's data as well as English.
#include "recognition/TextRecognizer.h"
#include "support/ScreenCorpus.h"
#include "support/TaskRunner.h"

#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

using namespace orvantix;
using platform::TextObservation;
using platform::TextRecognizer;

TEST(ScreenReading, TheLocalesLanguageIsReadExactly)
{
    // The locale's language code picks the crops whose kind is "language-" followed by that code.
    const QString language = QLocale::languageToCode(QLocale::system().language());
    std::vector<std::pair<test::ScreenCrop, QCoro::Task<std::optional<QList<TextObservation>>>>> readings;
    for (const test::ScreenCrop& shown : test::loadScreenCorpus(QStringLiteral(ORVANTIX_SCREENS_DIR))) {
        if (shown.kind == QStringLiteral("language-") + language)
            readings.emplace_back(shown, TextRecognizer::instance().recognize(QImage(shown.file)));
    }
    // A locale with no matching crops fails instead of passing with nothing checked.
    ASSERT_FALSE(readings.empty()) << "no crops of the locale's language " << language.toStdString();
    for (auto& [shown, task] : readings) {
        SCOPED_TRACE(shown.file.toStdString());
        QStringList lines;
        // A failed reading becomes an empty list, and so an empty text that fails the error bound.
        for (const TextObservation& line : test::runTask(std::move(task), std::chrono::minutes(10)).value_or(QList<TextObservation>{}))
            lines.append(line.topCandidate.value_or(QString()));
        const QString text = lines.join(QLatin1Char(' '));
        // Fewer than one character error per hundred is required for each crop.
        EXPECT_LT(test::characterErrorRate(text, shown.truth), 0.01)
            << "read:  " << text.simplified().toStdString() << "\nshown: " << shown.truth.simplified().toStdString();
    }
}
