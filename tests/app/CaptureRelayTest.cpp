// The tray program's half of a capture: the region tool runs at once, the
// result side prepares during the drag and holds what it prepared until the
// region has been handed over, with the mouse of that moment.
#include "ShellFixture.h"
#include "app/CaptureRelay.h"
#include "app/ScreenshotManager.h"
#include "fakes/FakeWorkspace.h"
#include "platform/session/ScreenCoordinates.h"
#include "support/ScopedEnv.h"
#include "support/TaskRunner.h"

#include <QCursor>
#include <QImage>
#include <QTemporaryDir>

using namespace orvantix;
using namespace orvantix::test;

namespace {

// A result side that records what the relay asks of it.
class RecordingSide final : public ResultSide {
public:
    struct Record {
        // "hold", "prepare" or "handOver", each with the region tools
        // started by then.
        QStringList steps;
        std::vector<CaptureHandover> handedOver;
        std::optional<platform::RunningApplication> front;
        std::weak_ptr<void> lastHold;
    };

    RecordingSide(std::shared_ptr<Record> record, std::shared_ptr<FakeChildProcessLauncher::State> launcher)
        : m_record(std::move(record))
        , m_launcher(std::move(launcher))
    {
    }

    void setFrontApplication(std::optional<platform::RunningApplication> application) override
    {
        m_record->front = application;
    }
    std::shared_ptr<void> holdForCapture() override
    {
        note(QStringLiteral("hold"));
        auto hold = std::make_shared<int>(0);
        m_record->lastHold = hold;
        return hold;
    }
    void prepareForCapture() override { note(QStringLiteral("prepare")); }
    void handOver(const CaptureHandover& capture) override
    {
        note(QStringLiteral("handOver"));
        m_record->handedOver.push_back(capture);
    }

private:
    void note(const QString& step)
    {
        QMutexLocker lock(&m_launcher->mutex);
        m_record->steps << step + QStringLiteral(" after %1 tools").arg(m_launcher->starts.size());
    }

    std::shared_ptr<Record> m_record;
    std::shared_ptr<FakeChildProcessLauncher::State> m_launcher;
};

class CaptureRelayTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        relay = std::make_unique<CaptureRelay>(std::make_unique<RecordingSide>(record, launcher));
        relay->start();
    }
    void TearDown() override
    {
        relay.reset();
        ShellFixture::TearDown();
    }

    // Ends the `index`th region tool, with a region when `status` is 0.
    void endTool(size_t index, int status)
    {
        QByteArray output;
        if (status == 0) {
            QString path;
            {
                QMutexLocker lock(&launcher->mutex);
                path = launcher->starts.at(index).arguments.last();
            }
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(Qt::white);
            ASSERT_TRUE(image.save(path, "PNG"));
            output = "captureRect = (100, 50, 30, 20)\n";
        }
        FakeChildProcessLauncher::finish(*launcher, index, status, output);
    }

    QTemporaryDir runtime;
    FakeWorkspace::Guard workspace = FakeWorkspace::install(platform::RunningApplication{0x2a00007});
    std::shared_ptr<RecordingSide::Record> record = std::make_shared<RecordingSide::Record>();
    std::unique_ptr<CaptureRelay> relay;
};

TEST_F(CaptureRelayTest, TheToolRunsFirstThenTheResultSidePreparesAndHoldsUntilTheRegionIsHandedOver)
{
    const ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
    // The application in front at start, kept in front and handed on.
    EXPECT_EQ(record->front, platform::RunningApplication{0x2a00007});
    EXPECT_EQ(workspace->activations.size(), 1u);

    // Names that are no new capture start nothing.
    for (const char* name : {"reCaptureSummary", "capture summary", "Capture Summary "})
        NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
    EXPECT_TRUE(record->steps.isEmpty());

    // A capture: held as the tool starts, prepared once it has.
    NotificationCenter::defaultCenter().post(QStringLiteral("Capture Chat"));
    EXPECT_EQ(record->steps, (QStringList{"hold after 0 tools", "prepare after 1 tools"}));
    ASSERT_FALSE(record->lastHold.expired()) << "held while the tool runs";

    // The region comes: handed over with the mouse of that moment, and only
    // then let go.
    QCursor::setPos(321, 123);
    const QPointF mouse = platform::ScreenCoordinates::mouseLocation();
    endTool(0, 0);
    ASSERT_TRUE(processEventsUntil([&] { return !record->handedOver.empty(); }));
    const CaptureHandover& handed = record->handedOver.front();
    EXPECT_EQ(handed.event, ViewCEvent::captureChat);
    EXPECT_EQ(handed.rect, QRectF(100, 50, 30, 20));
    EXPECT_EQ(handed.mouse, mouse);
    EXPECT_TRUE(handed.file.toLocalFile().startsWith(runtime.path()));
    EXPECT_TRUE(processEventsUntil([&] { return record->lastHold.expired(); }));

    // A cancelled tool hands nothing over, and lets go too.
    NotificationCenter::defaultCenter().post(QStringLiteral("Capture TODO"));
    ASSERT_FALSE(record->lastHold.expired());
    endTool(1, 1);
    EXPECT_TRUE(processEventsUntil([&] { return record->lastHold.expired(); }));
    EXPECT_EQ(record->handedOver.size(), 1u);
}

} // namespace
