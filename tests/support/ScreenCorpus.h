#pragma once

// The screen corpus (bench/screens): crops of real screens with the text they
// show, and the character error rate recognition is measured by. Shared by
// the recognition tests and the accuracy benchmark.

#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

namespace orvantix::test {

struct ScreenCrop {
    QString kind;  // for example "terminal", "app", "language-de"
    QString file;  // absolute path of the PNG
    QString truth; // the text it shows, its lines joined by line breaks
};

// The crops listed in `folder`/manifest.tsv (kind, file, truth with line
// breaks written as \n).
inline QList<ScreenCrop> loadScreenCorpus(const QString& folder)
{
    QList<ScreenCrop> crops;
    QFile manifest(folder + QStringLiteral("/manifest.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        return crops;
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = QString::fromUtf8(lines[i]).split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        QString truth;
        for (qsizetype c = 0; c < fields[2].size(); ++c) {
            if (fields[2][c] == QLatin1Char('\\') && c + 1 < fields[2].size()) {
                ++c;
                truth += fields[2][c] == QLatin1Char('n') ? QLatin1Char('\n') : fields[2][c];
            } else {
                truth += fields[2][c];
            }
        }
        crops.append({fields[0], folder + QLatin1Char('/') + fields[1], truth});
    }
    return crops;
}

// Edit distance from `reading` to `truth` over the truth's length, each run of
// whitespace counted as one blank.
inline double characterErrorRate(const QString& reading, const QString& truth)
{
    const QString a = reading.simplified();
    const QString b = truth.simplified();
    if (b.isEmpty())
        return a.isEmpty() ? 0 : 1;
    std::vector<int> previous(size_t(b.size()) + 1), current(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return double(previous[size_t(b.size())]) / double(b.size());
}

} // namespace orvantix::test
