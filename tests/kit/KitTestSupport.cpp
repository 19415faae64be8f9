/*
 * Shared helpers for the widget tests. A recorder installs a Qt message handler that chains to the
 * previous one, and collects warnings into a list reached through file-level pointers under one
 * mutex. The widget test base flushes pending work in TearDown and fails on anything recorded.
 * Other helpers show and activate a window, drive the pointer through the platform, render widgets
 * into images, and compare colours channel by channel.
 */
#include "KitTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QTest>
#include <QWindow>

namespace KitTest {

namespace {

// Guards the three pointers below and the recorder's lists, since Qt may call the message handler
// from any thread.
QMutex recorderMutex;
// These point into the most recently constructed recorder's state; destroying a recorder sets them
// back to null.
QStringList *activeMessages = nullptr;
QStringList *allowedMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

// Far from the test windows, which stand at the screen's top left.
const QPoint kParkedPointer(790, 590);

// A message counts when it is a warning, critical or fatal message and no allowed entry equals it
// exactly. It is then passed on to the handler that was installed before, so it is still printed.
void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        QMutexLocker lock(&recorderMutex);
        if (activeMessages && !(allowedMessages && allowedMessages->contains(message)))
            activeMessages->append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

struct WarningRecorder::State {
    QStringList messages;
    QStringList allowed;
};

WarningRecorder::WarningRecorder()
    : m_state(std::make_unique<State>())
{
    QMutexLocker lock(&recorderMutex);
    activeMessages = &m_state->messages;
    allowedMessages = &m_state->allowed;
    // qInstallMessageHandler returns the handler it replaces; keeping it lets recordingHandler
    // chain to it and the destructor put it back.
    previousHandler = qInstallMessageHandler(recordingHandler);
}

// The previous handler is restored and the pointers cleared under the lock, so no message arriving
// meanwhile is appended to the state that is about to be freed.
WarningRecorder::~WarningRecorder()
{
    QMutexLocker lock(&recorderMutex);
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    activeMessages = nullptr;
    allowedMessages = nullptr;
}

// An allowed entry suppresses only a message with exactly this text, every time it occurs.
void WarningRecorder::allow(const QString &message)
{
    QMutexLocker lock(&recorderMutex);
    m_state->allowed.append(message);
}

// Returns a copy taken under the lock, so the caller's list does not change as new messages
// arrive.
QStringList WarningRecorder::messages() const
{
    QMutexLocker lock(&recorderMutex);
    return m_state->messages;
}

// Runs after the test body has destroyed its local windows, but before m_warnings is destroyed, so
// warnings from teardown are still recorded.
void WidgetTest::TearDown()
{
    // Let deferred deletions and queued work run while the recorder listens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deletions can post further events, and processEvents delivers those before the list is read.
    QCoreApplication::processEvents();
    const QStringList messages = m_warnings.messages();
    EXPECT_TRUE(messages.isEmpty()) << "Qt warned: " << messages.join(QStringLiteral(" | ")).toStdString();
}

void WidgetTest::allowTipWindows()
{
    // The match is exact, so any other wording from the platform still fails the test.
    m_warnings.allow(QStringLiteral("This plugin does not support raise()"));
}

void PressRecorder::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event keeps it from propagating to the parent widget, which is how a
    // PressRecorder shields whatever lies behind it.
    ++presses;
    event->accept();
}

void PressRecorder::mouseReleaseEvent(QMouseEvent *event)
{
    ++releases;
    event->accept();
}

std::unique_ptr<QWidget> shownWindow(const QSize &size)
{
    // The window is opaque white, so renderWindow and blend have a known background to compare
    // against.
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    window->show();
    window->activateWindow();
    // Both waits fail the test without stopping it, so a window that never became active shows as
    // a failure instead of a hang.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The pointer starts outside every test window, so that widgets shown
    // later do not find it over them.
    QCursor::setPos(kParkedPointer);
    // Delivers the leave and move events caused by parking the pointer before the caller starts
    // working.
    QCoreApplication::processEvents();
    return window;
}

void moveMouse(QWidget *window, const QPoint &windowPos)
{
    // The test platform's pointer sends the enter, leave and move events a
    // real pointer would.
    QCursor::setPos(window->mapToGlobal(windowPos));
    // The events the pointer move queued are delivered before the caller checks any state.
    QCoreApplication::processEvents();
}

void click(QWidget *window, const QPoint &windowPos)
{
    // Clicking through the window handle at window coordinates lets Qt route the press and release
    // to whichever widget lies under the point.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, windowPos);
    QCoreApplication::processEvents();
}

QImage render(QWidget *widget)
{
    // Starting transparent means pixels the widget does not paint read back with alpha 0.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground only what the widgets paint themselves appears in the image.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage renderWindow(QWidget *window)
{
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The image starts white and includes the window background, matching what a shownWindow looks
    // like on screen.
    window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

bool near(const QColor &actual, const QColor &expected, int tolerance)
{
    // All four channels, alpha included, must each differ by no more than tolerance; with the
    // default 2, 126 against 128 passes.
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance &&
           qAbs(actual.blue() - expected.blue()) <= tolerance && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

QColor blend(const QColor &top, const QColor &bottom, double opacity)
{
    // Each channel is rounded from top × opacity + bottom × (1 - opacity). For example, black over
    // white at 0.5 gives 127.5, which rounds to 128.
    const auto mix = [opacity](int a, int b) { return qRound(a * opacity + b * (1.0 - opacity)); };
    // The result is built opaque, which matches a blend drawn over an opaque background.
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

::testing::AssertionResult pixelNear(const QImage &image, const QPoint &at, const QColor &expected, int tolerance)
{
    // Checked first because pixelColor cannot read outside the image; this gives a clear failure
    // instead.
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure() << "point outside the image";
    const QColor actual = image.pixelColor(at);
    if (near(actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel at (" << at.x() << "," << at.y() << ") is "
                                         << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                         << expected.name(QColor::HexArgb).toStdString();
}

} // namespace KitTest
