#pragma once

// The words a part of the X screen shows, read with the Tesseract program, for
// tests that look at another process's windows as a user does.

#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace orvantix::test {

struct ScreenWord {
    QString text;
    QRect box; // on the screen
};

struct ScreenText {
    QList<ScreenWord> words;

    // The words in reading order, one space apart (lines joined).
    QString joined() const
    {
        QStringList texts;
        for (const ScreenWord& word : words)
            texts << word.text;
        return texts.join(QLatin1Char(' '));
    }
    bool contains(const QString& phrase) const { return joined().contains(phrase); }
    // The first word that is `text`, if any.
    const ScreenWord* find(const QString& text) const
    {
        for (const ScreenWord& word : words) {
            if (word.text == text)
                return &word;
        }
        return nullptr;
    }
};

// What the screen shows in `area` now.
inline QImage grabScreen(const QRect& area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The words of `image`, a grab of the screen at `origin`. The image is read
// at twice its size, where Tesseract reads small interface text reliably.
inline ScreenText readWords(const QImage& image, QPoint origin)
{
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("screen.png"));
    image.convertToFormat(QImage::Format_RGB32)
        .scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(file, "PNG");
    QProcess tesseract;
    // Tesseract's worker threads wait for each other by spinning, which on a
    // loaded machine makes a reading of a second take half a minute.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
    tesseract.start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout"), QStringLiteral("tsv")});
    if (!tesseract.waitForFinished(120000))
        return {};
    ScreenText text;
    // level page block paragraph line word left top width height confidence text
    const QStringList lines = QString::fromUtf8(tesseract.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 12 || fields[0] != u"5" || fields[11].trimmed().isEmpty())
            continue;
        const QRect box(fields[6].toInt() / 2, fields[7].toInt() / 2, fields[8].toInt() / 2, fields[9].toInt() / 2);
        text.words << ScreenWord{fields[11].trimmed(), box.translated(origin)};
    }
    return text;
}

inline ScreenText readScreen(const QRect& area)
{
    return readWords(grabScreen(area), area.topLeft());
}

} // namespace orvantix::test
