#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "LinuxScreenCaptureAccess.h"
#include "Platform/LinuxPlatform.h"
#include "TestSupport.h"

TEST(ScreenCaptureAccess, TheDisplayOfTheEnvironmentCanBeRecorded)
{
    if (!TestSupport::requireFacility("X display", !qEnvironmentVariableIsEmpty("DISPLAY")))
        return;
    auto access = Platform::Linux::makeScreenCaptureAccess();
    EXPECT_TRUE(access->canRecordScreen());
    access->requestAccess(); // nothing to ask on X11
    EXPECT_TRUE(access->canRecordScreen());
    EXPECT_EQ(access->refusal(), Platform::CaptureRefusal::None);
}

TEST(ScreenCaptureAccess, AnUnreachableDisplayMeansNoRecording)
{
    Platform::Linux::X11ScreenCaptureAccess unreachable("unix:/nonexistent/quavdesk-test:7");
    EXPECT_FALSE(unreachable.canRecordScreen());
    EXPECT_FALSE(unreachable.canRecordScreen());
    Platform::Linux::X11ScreenCaptureAccess malformed("not a display name");
    EXPECT_FALSE(malformed.canRecordScreen());
    // What the user is told: there is no display, not that it refused.
    EXPECT_EQ(unreachable.refusal(), Platform::CaptureRefusal::NoDisplay);
    EXPECT_EQ(malformed.refusal(), Platform::CaptureRefusal::NoDisplay);
}

// A display whose server takes the connection and never answers it: the
// connect is given up (its thread ends with it) and the check says there is
// no display, without holding the caller for ever.
TEST(ScreenCaptureAccess, ADisplayThatNeverAnswersIsGivenUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("X0")));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    Platform::Linux::X11ScreenCaptureAccess hanging("unix:" + path + ":0");
    EXPECT_FALSE(hanging.canRecordScreen());
    EXPECT_EQ(hanging.refusal(), Platform::CaptureRefusal::NoDisplay);
    ::close(listener);
}
