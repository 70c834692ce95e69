/*
 * Encodes and decodes the line-per-message JSON exchanged between the tray program and the
 * result-window process. Each writer builds a JSON object, stamps its "kind" and appends a line
 * feed. On the receiving side, LineReader splits the byte stream into lines, parse identifies the
 * kind, and the matching read function checks the fields. Readers reject rather than repair: a
 * missing, mistyped or wrong-length field yields nothing.
 */
#include "ResultChannel.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>

namespace orvantix::ResultChannel {

namespace {

// Both directions use this one table. A kind added to the enum needs an entry here, or line()
// writes no "kind" and parse never recognises it.
constexpr std::array<std::pair<Kind, const char*>, 5> kindNames{{
    {Kind::prepare, "prepare"},
    {Kind::capture, "capture"},
    {Kind::quit, "quit"},
    {Kind::activity, "activity"},
    {Kind::report, "report"},
}};

const QString kindKey = QStringLiteral("kind");

// The body is taken by value so the kind is inserted into a copy, overwriting any "kind" already
// there. Compact JSON escapes line feeds inside strings, so each message stays on one line.
QByteArray line(Kind kind, QJsonObject body = {})
{
    for (const auto& [known, name] : kindNames) {
        if (known == kind)
            body.insert(kindKey, QString::fromLatin1(name));
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n';
}

QJsonArray numbers(std::initializer_list<double> values)
{
    QJsonArray array;
    for (const double value : values)
        array.append(value);
    return array;
}

// `count` numbers, or none.
std::optional<QList<double>> readNumbers(const QJsonValue& value, qsizetype count)
{
    const QJsonArray array = value.toArray();
    // toArray gives an empty array for a non-array, so isArray is checked as well as the size.
    if (!value.isArray() || array.size() != count)
        return std::nullopt;
    QList<double> result;
    for (const QJsonValue& item : array) {
        // Every item must be a JSON number: ["1", 2] is rejected, not converted.
        if (!item.isDouble())
            return std::nullopt;
        result.append(item.toDouble());
    }
    return result;
}

std::optional<qint64> readCount(const QJsonValue& value)
{
    // Rejects missing, non-numeric and negative values; a string such as "3" is not accepted.
    if (!value.isDouble() || value.toDouble() < 0)
        return std::nullopt;
    return value.toInteger();
}

} // namespace

QByteArray prepareMessage()
{
    return line(Kind::prepare);
}

QByteArray captureMessage(const CaptureHandover& capture)
{
    QJsonObject body{
        {QStringLiteral("file"), capture.file.toLocalFile()},
        {QStringLiteral("event"), rawValue(capture.event)},
        {QStringLiteral("mouse"), numbers({capture.mouse.x(), capture.mouse.y()})},
    };
    // rect is left out of the message when absent, and readCapture then leaves it absent too.
    if (const std::optional<QRectF>& rect = capture.rect)
        body.insert(QStringLiteral("rect"), numbers({rect->x(), rect->y(), rect->width(), rect->height()}));
    return line(Kind::capture, body);
}

QByteArray quitMessage()
{
    return line(Kind::quit);
}

QByteArray activityMessage(const ResultActivity& activity)
{
    return line(Kind::activity, {{QStringLiteral("received"), activity.received},
                                 {QStringLiteral("windows"), activity.windows},
                                 {QStringLiteral("tasks"), activity.tasks}});
}

QByteArray reportMessage(const QJsonObject& report)
{
    return line(Kind::report, {{QStringLiteral("report"), report}});
}

std::optional<Message> parse(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject body = document.object();
    // A body without a string "kind" gives an empty string, which matches no name.
    const QString kind = body.value(kindKey).toString();
    for (const auto& [known, name] : kindNames) {
        if (kind == QLatin1String(name))
            return Message{known, body};
    }
    return std::nullopt;
}

std::optional<CaptureHandover> readCapture(const QJsonObject& body)
{
    const QJsonValue file = body.value(QStringLiteral("file"));
    const std::optional<ViewCEvent> event = viewCEventFromRawValue(body.value(QStringLiteral("event")).toString());
    const std::optional<QList<double>> mouse = readNumbers(body.value(QStringLiteral("mouse")), 2);
    // Regeneration events are refused here, as are an empty file path and a mouse that is not
    // exactly two numbers.
    if (!file.isString() || file.toString().isEmpty() || !event || isRegeneration(*event) || !mouse)
        return std::nullopt;
    CaptureHandover capture;
    capture.file = QUrl::fromLocalFile(file.toString());
    capture.event = *event;
    capture.mouse = QPointF(mouse->at(0), mouse->at(1));
    // A rect that is present but malformed rejects the whole message rather than being dropped.
    if (body.contains(QStringLiteral("rect"))) {
        const std::optional<QList<double>> rect = readNumbers(body.value(QStringLiteral("rect")), 4);
        if (!rect)
            return std::nullopt;
        capture.rect = QRectF(rect->at(0), rect->at(1), rect->at(2), rect->at(3));
    }
    return capture;
}

std::optional<ResultActivity> readActivity(const QJsonObject& body)
{
    const std::optional<qint64> received = readCount(body.value(QStringLiteral("received")));
    const std::optional<qint64> windows = readCount(body.value(QStringLiteral("windows")));
    const std::optional<qint64> tasks = readCount(body.value(QStringLiteral("tasks")));
    if (!received || !windows || !tasks)
        return std::nullopt;
    return ResultActivity{*received, int(*windows), int(*tasks)};
}

QJsonObject readReport(const QJsonObject& body)
{
    // A missing or non-object "report" yields an empty object, not a failure.
    return body.value(QStringLiteral("report")).toObject();
}

QList<QByteArray> LineReader::append(const QByteArray& data)
{
    QList<QByteArray> lines;
    // m_pending holds the start of a line whose line feed has not arrived. m_skipping means that
    // line already exceeded maxLine and is discarded up to its line feed.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            break;
        // A line is kept only when the buffered part plus this chunk's part fits in maxLine. For
        // example, 900 KiB pending plus 200 KiB before the line feed gives 1,126,400 bytes, which
        // is more than 1,048,576, so the line is dropped.
        if (!m_skipping && m_pending.size() + (end - start) <= maxLine)
            lines.append(m_pending + data.mid(start, end - start));
        // Whether the line was kept or dropped, its line feed ends it, so skipping stops and the
        // next line starts clean.
        m_pending.clear();
        m_skipping = false;
        start = end + 1;
    }
    // The tail after the last line feed waits for the next call. Once it exceeds maxLine it is
    // discarded and skipping starts, so the buffer never grows past maxLine.
    if (!m_skipping) {
        m_pending += data.mid(start);
        if (m_pending.size() > maxLine) {
            m_pending.clear();
            m_skipping = true;
        }
    }
    return lines;
}

} // namespace orvantix::ResultChannel
