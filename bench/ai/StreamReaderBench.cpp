// The cost per piece of reading a streamed chat answer: the server-sent-event
// reader alone, and with each event decoded into a chunk, over a 2,000-piece
// stream that arrives in blocks of a given size.

#include "ai/ChatStreamClient.h"
#include "ai/ServerSentEventReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

using namespace orvantix;

namespace {

constexpr int pieces = 2000;

// A stream as a chat-completions endpoint sends it: a role chunk, 2,000
// content chunks of a few words (some non-ASCII), a final chunk and [DONE].
QByteArray makeStream()
{
    QByteArray stream;
    auto event = [&stream](const QJsonObject& delta, const QJsonValue& finishReason) {
        const QJsonObject chunk{
            {"id", "chatcmpl-9Xq2bench"},
            {"object", "chat.completion.chunk"},
            {"created", 1718000000},
            {"model", "gpt-4o-2024-05-13"},
            {"system_fingerprint", "fp_bench"},
            {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", delta}, {"logprobs", QJsonValue::Null},
                                               {"finish_reason", finishReason}}}},
        };
        stream += "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
    };
    event(QJsonObject{{"role", "assistant"}, {"content", ""}}, QJsonValue::Null);
    const QStringList words = {"The ", "answer ", "is ", "größer ", "than ", "你好 ", "— ", "**bold** ", "`code` "};
    for (int i = 0; i < pieces; ++i)
        event(QJsonObject{{"content", words[i % words.size()]}}, QJsonValue::Null);
    event(QJsonObject{}, "stop");
    stream += "data: [DONE]\n\n";
    return stream;
}

const QByteArray& stream()
{
    static const QByteArray bytes = makeStream();
    return bytes;
}

template <bool decode>
void readStream(benchmark::State& state)
{
    const QByteArray& bytes = stream();
    const qsizetype block = state.range(0);
    qsizetype delivered = 0;
    for (auto _ : state) {
        ServerSentEventReader reader;
        for (qsizetype offset = 0; offset < bytes.size(); offset += block) {
            for (const ServerSentEvent& event : reader.feed(QByteArrayView(bytes).sliced(offset, std::min(block, bytes.size() - offset)))) {
                if constexpr (decode) {
                    const ChatStreamEvent decoded = decodeChatStreamEvent(event.data);
                    benchmark::DoNotOptimize(decoded);
                    delivered += decoded.kind == ChatStreamEvent::Kind::chunk ? 1 : 0;
                } else {
                    benchmark::DoNotOptimize(event);
                    ++delivered;
                }
            }
        }
    }
    benchmark::DoNotOptimize(delivered);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["per_piece"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pieces, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Block sizes: one small TCP segment, a typical read, and the whole stream.
BENCHMARK_TEMPLATE(readStream, false)->Name("ServerSentEventReader/block")->Arg(1460)->Arg(16384)->Arg(1 << 24);
BENCHMARK_TEMPLATE(readStream, true)->Name("ChatStreamReading/block")->Arg(1460)->Arg(16384)->Arg(1 << 24);

BENCHMARK_MAIN();
