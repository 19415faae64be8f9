/*
 * Covers four groups of helpers: the keep-aspect setting over a fake key-value store, machine MAC
 * and IPv4 lookups over fake and real interface providers, the serial ping and capture thread
 * pools, and the localisation tool that exports .strings tables and rebuilds them from plain
 * translation files. Fixtures install a fake provider in SetUp and clear it in TearDown, so one
 * test's global state does not reach the next.
 */
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "Platform/LinuxPlatform.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"
#include "Utils/settings/PrimaryMacAddress.h"
#include "Utils/settings/settings.h"

namespace {

// Each test gets a fresh empty store, and TearDown removes it so later tests run with no store
// installed.
class KeepAspectSetting : public ::testing::Test {
protected:
    void SetUp() override { settings::setStore(store); }
    void TearDown() override { settings::setStore(nullptr); }
    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
};

} // namespace

// With no stored value the getter reads 0; init writes 1 only when the current value is 0, so the
// stored 2 survives.
TEST_F(KeepAspectSetting, AbsentReadsZeroAndInitStoresOneOnlyOverZero)
{
    EXPECT_EQ(settings::getKeepAspectValue(), 0);
    settings::initKeepAspectValue();
    EXPECT_EQ(settings::getKeepAspectValue(), 1);
    // The value is stored under this key as a number, not as text.
    EXPECT_EQ(store->values.value(QStringLiteral("kKeepScreenRatioKey")).toLongLong(), 1);

    settings::setKeepAspectValue(0);
    EXPECT_EQ(settings::getKeepAspectValue(), 0);
    settings::initKeepAspectValue();
    EXPECT_EQ(settings::getKeepAspectValue(), 1);

    settings::setKeepAspectValue(2);
    settings::initKeepAspectValue();
    EXPECT_EQ(settings::getKeepAspectValue(), 2);
}

TEST_F(KeepAspectSetting, StoredTextFromASettingsFileIsReadAsANumber)
{
    // Text such as a settings file yields is converted: "1" reads as 1, and text that is not a
    // number reads as 0.
    store->values.insert(QStringLiteral("kKeepScreenRatioKey"), QStringLiteral("1"));
    EXPECT_EQ(settings::getKeepAspectValue(), 1);
    store->values.insert(QStringLiteral("kKeepScreenRatioKey"), QStringLiteral("garbage"));
    EXPECT_EQ(settings::getKeepAspectValue(), 0);
}

// With no store installed, the setter and init have no effect and the getter falls back to 0.
TEST(KeepAspectSettingFile, BeforeTheFacadeGivesAStoreNothingIsKept)
{
    settings::setStore(nullptr);
    settings::setKeepAspectValue(2);
    settings::initKeepAspectValue();
    EXPECT_EQ(settings::getKeepAspectValue(), 0);
}

namespace {

class MachineAddresses : public ::testing::Test {
protected:
    void SetUp() override { TavlinGlobal::setInterfaceAddresses(fake); }
    void TearDown() override { TavlinGlobal::setInterfaceAddresses(nullptr); }
    std::shared_ptr<Platform::Fake::FakeInterfaceAddresses> fake =
        std::make_shared<Platform::Fake::FakeInterfaceAddresses>();
};

} // namespace

TEST_F(MachineAddresses, MacTextIsLowerCaseWithAndWithoutColons)
{
    // Six bytes become lowercase two-digit hex pairs: with colons from getPrimaryMacAdd, run
    // together from getMineMacAddress.
    fake->mac = QByteArray("\x00\x1b\xAC\x0f\xfe\x09", 6);
    EXPECT_EQ(getPrimaryMacAdd(), QStringLiteral("00:1b:ac:0f:fe:09"));
    EXPECT_EQ(TavlinGlobal::getMineMacAddress(), QStringLiteral("001bac0ffe09"));

    fake->mac.clear();
    EXPECT_EQ(getPrimaryMacAdd(), QString());
    EXPECT_EQ(TavlinGlobal::getMineMacAddress(), QString());
    // A hardware address shorter than six bytes gives an empty string.
    fake->mac = QByteArray("\x01\x02\x03", 3); // a short hardware address is no answer
    EXPECT_EQ(TavlinGlobal::getMineMacAddress(), QString());
}

TEST_F(MachineAddresses, OwnAddressIsNeverTheLoopbackOrGarbage)
{
    fake->ipv4 = QStringLiteral("192.168.3.14");
    EXPECT_EQ(TavlinGlobal::getMineIPAddress(), QStringLiteral("192.168.3.14"));
    fake->ipv4 = QStringLiteral("127.0.0.1");
    EXPECT_EQ(TavlinGlobal::getMineIPAddress(), QString());
    fake->ipv4.clear();
    EXPECT_EQ(TavlinGlobal::getMineIPAddress(), QString());
    fake->ipv4 = QStringLiteral("fe80::1");
    EXPECT_EQ(TavlinGlobal::getMineIPAddress(), QString());
    // A test's own loop-back address stands in for a network address.
    fake->ipv4 = QStringLiteral("127.0.5.9");
    EXPECT_EQ(TavlinGlobal::getMineIPAddress(), QStringLiteral("127.0.5.9"));
}

TEST(MachineProbes, RealInterfacesGiveAValidNonLoopbackAddressOrNone)
{
    // With no provider installed, both lookups give empty strings.
    TavlinGlobal::setInterfaceAddresses(nullptr);
    EXPECT_EQ(TavlinGlobal::getMineIPAddress(), QString());
    EXPECT_EQ(TavlinGlobal::getMineMacAddress(), QString());

    // Either result may be empty on a host without a network, so the checks apply only to a
    // non-empty result: a valid IPv4 literal outside 127/8, and 12 lowercase hex digits.
    TavlinGlobal::setInterfaceAddresses(Platform::Linux::makeInterfaceAddresses());
    const QString address = TavlinGlobal::getMineIPAddress();
    if (!address.isEmpty()) {
        EXPECT_TRUE(TavlinGlobal::isValidIPAddress(address)) << qPrintable(address);
        EXPECT_FALSE(address.startsWith(QStringLiteral("127."))) << qPrintable(address);
    }
    const QString mac = TavlinGlobal::getMineMacAddress();
    EXPECT_TRUE(mac.isEmpty() || QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(mac).hasMatch())
        << qPrintable(mac);
}

// The Wi-Fi probes report no connection and an empty SSID; the model text is never empty, and the
// cache path ends in the application name.
TEST(MachineProbes, UnusedProbesAnswerSafely)
{
    EXPECT_FALSE(TavlinGlobal::isConnectWIFI());
    EXPECT_EQ(TavlinGlobal::getCurrentSSID(), QString());
    EXPECT_FALSE(TavlinGlobal::machineModel().isEmpty());
    EXPECT_TRUE(TavlinGlobal::appCachePath().endsWith(QLatin1Char('/') + QCoreApplication::applicationName()));
}

TEST(MachineProbes, QueuesAreSerialAndReplaceable)
{
    // Each queue is a named QThreadPool limited to one thread, and getPingQueue returns the most
    // recently created one.
    QThreadPool *ping = TavlinGlobal::createPingQueue();
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(TavlinGlobal::getPingQueue(), ping);
    EXPECT_EQ(ping->objectName(), QStringLiteral("com.TavlinPub.PingQueue"));
    EXPECT_EQ(ping->maxThreadCount(), 1);
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 4; ++i) {
        ping->start([&] {
            // fetch_add returns the previous count, so a nonzero value means another task was
            // still running when this one started.
            if (running.fetch_add(1) != 0)
                overlap.fetch_add(1);
            QThread::msleep(5);
            running.fetch_sub(1);
            done.fetch_add(1);
        });
    }
    // Replacing the queue lets the work already given to it finish.
    QThreadPool *next = TavlinGlobal::createPingQueue();
    // These counts are read straight after the replacement, so createPingQueue must not return
    // before all four queued tasks have finished.
    EXPECT_EQ(done.load(), 4);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(TavlinGlobal::getPingQueue(), next);
    EXPECT_EQ(TavlinGlobal::createCaptureQueue()->objectName(), QStringLiteral("com.TavlinPub.CaptureQueue"));
}

namespace {

// A missing file reads as "<missing>", so the comparison fails with a readable value instead of
// matching empty content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // mkpath creates the .lproj folder before the file is written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The source folder holds .lproj tables for en and de and a plain line-per-translation file for
// fr; the tool reads from the source folder and writes into the output folder.
TEST(LocalisationTool, ExportsSortedTablesAndRebuildsFromTranslations)
{
    QTemporaryDir source;
    QTemporaryDir output;
    writeFile(source.filePath(QStringLiteral("en.lproj/Localizable.strings")), "/* a comment */\n"
                                                                               "\"connect\" = \"Connect\";\n"
                                                                               "\"Apply\" = \"Apply\\nnow\";\n"
                                                                               "\"banner\" = \"Say \\\"hi\\\"\";\n");
    writeFile(source.filePath(QStringLiteral("de.lproj/Localizable.strings")),
              "\"connect\" = \"Verbinden\";\n\"Apply\" = \"Anwenden\";\n");
    writeFile(source.filePath(QStringLiteral("fr.txt")), "Appliquer\nDire \"salut\"");
    TavlinGlobal::setLocalizationFolders(source.path(), output.path());

    // With true, each entry is written as "key" = "value"; sorted by key; comments are dropped,
    // the escaped \n in a value is removed (Apply\nnow becomes Applynow), and escaped quotes are
    // kept.
    ASSERT_TRUE(TavlinGlobal::exportStringFile(QStringLiteral("en"), true));
    EXPECT_EQ(readAll(output.filePath(QStringLiteral("en.strings"))), QByteArray("\"Apply\" = \"Applynow\";\n"
                                                                                 "\"banner\" = \"Say \\\"hi\\\"\";\n"
                                                                                 "\"connect\" = \"Connect\";\n"));
    // With false, only the values are written, one per line in key order: Anwenden for Apply, then
    // Verbinden for connect.
    ASSERT_TRUE(TavlinGlobal::exportStringFile(QStringLiteral("de"), false));
    EXPECT_EQ(readAll(output.filePath(QStringLiteral("de.strings"))), QByteArray("Anwenden\nVerbinden\n"));

    // Two translation lines for three keys: the shorter list decides.
    ASSERT_TRUE(TavlinGlobal::createStringFileFor(QStringLiteral("fr")));
    EXPECT_EQ(readAll(output.filePath(QStringLiteral("fr.strings"))),
              QByteArray("\"Apply\" = \"Appliquer\";\n\"banner\" = \"Dire \\\"salut\\\"\";\n"));
    // No source file for it means no output file and false.
    EXPECT_FALSE(TavlinGlobal::createStringFileFor(QStringLiteral("it")));

    // A .strings file is written for each of the nine listed language codes, including those with
    // no source table.
    TavlinGlobal::exportString();
    for (const char *code : {"en", "zh-Hans", "zh-Hant", "ru", "es", "fr", "ro", "de", "it"})
        EXPECT_TRUE(QFile::exists(output.filePath(QString::fromLatin1(code) + QStringLiteral(".strings")))) << code;
}
