// The settings store, the consent to remote input kept in it, and what the
// system says about the machine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "FakePlatform.h"
#include "Platform/LinuxPlatform.h"

namespace {

// Read and write for the owner alone; added back at 421 alongside group and other read bits to
// make a file that is open to others.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Every group and other bit: a permission set masked with it is empty only when no one but the
// owner has any access.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The application's settings file inside a folder of the test's own.
class SettingsFileTest : public ::testing::Test {
protected:
    // Saves the application's organisation and application names, swaps in test names and points
    // the user-scope native settings path at the temporary folder, so a default-constructed
    // QSettings resolves to a file there.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        organization = QCoreApplication::organizationName();
        application = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("QuavdeskPlatformTest"));
        QCoreApplication::setApplicationName(QStringLiteral("QuavdeskPlatformTest"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        path = QSettings().fileName();
        // Guards that the settings file resolved inside the temporary folder, and stops the test
        // otherwise.
        ASSERT_TRUE(path.startsWith(folder.path())) << path.toStdString();
    }
    // Restores the saved organisation and application names so later tests see the values they had
    // before.
    void TearDown() override
    {
        QCoreApplication::setOrganizationName(organization);
        QCoreApplication::setApplicationName(application);
    }

    QTemporaryDir folder;
    QString path;
    QString organization;
    QString application;
};

} // namespace

TEST_F(SettingsFileTest, TheFileIsTheUsersAloneFromTheFirstWriteOn)
{
    const auto store = Platform::Linux::makeKeyValueStore();
    // Creating the store writes nothing; the file appears only with the first value.
    EXPECT_FALSE(QFile::exists(path));
    store->setValue(QStringLiteral("Connect_TransferFile_Code"), QStringLiteral("secret"));
    ASSERT_TRUE(QFile::exists(path));
    // Masking with kOthers and comparing to an empty set means no group or other bit survived the
    // first write.
    EXPECT_EQ(QFile::permissions(path) & kOthers, QFileDevice::Permissions());
    EXPECT_EQ(store->value(QStringLiteral("Connect_TransferFile_Code")).toString(), QStringLiteral("secret"));
    // A plain QSettings under the same names reads the same file, so the store writes the
    // application's own settings file.
    EXPECT_EQ(QSettings().value(QStringLiteral("Connect_TransferFile_Code")).toString(), QStringLiteral("secret"));

    // Rewrites keep it so, and a file an older run left open to others is
    // closed up at the next write or removal.
    store->setValue(QStringLiteral("device_udid"), QStringLiteral("A-B"));
    EXPECT_EQ(QFile::permissions(path) & kOthers, QFileDevice::Permissions());
    // Opens the file to group and other readers; the next step is a removal, not a write, to show
    // removal also closes it up again.
    ASSERT_TRUE(QFile::setPermissions(path, kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    store->remove(QStringLiteral("device_udid"));
    EXPECT_EQ(QFile::permissions(path) & kOthers, QFileDevice::Permissions());
    EXPECT_FALSE(store->contains(QStringLiteral("device_udid")));
    EXPECT_TRUE(store->contains(QStringLiteral("Connect_TransferFile_Code")));
}

TEST_F(SettingsFileTest, RemoteInputConsentIsNotGivenUntilTheUserSaysYes)
{
    const auto store = Platform::Linux::makeKeyValueStore();
    const auto consent = Platform::Linux::makeRemoteInputConsent(store);
    EXPECT_FALSE(consent->isGiven());
    // isGiven on an empty store only reads, so no file exists yet.
    EXPECT_FALSE(QFile::exists(path)); // reading writes nothing

    consent->setGiven(true);
    EXPECT_TRUE(consent->isGiven());
    // Kept in the settings file, where the next run reads it back as text.
    QSettings().sync();
    // The value is read as text, and it must be exactly "true".
    EXPECT_EQ(QSettings().value(Platform::Linux::kRemoteInputConsentKey).toString(), QStringLiteral("true"));
    // A fresh store and consent object read the yes back, so it persists beyond the object that
    // set it.
    EXPECT_TRUE(Platform::Linux::makeRemoteInputConsent(Platform::Linux::makeKeyValueStore())->isGiven());

    consent->setGiven(false);
    EXPECT_FALSE(Platform::Linux::makeRemoteInputConsent(Platform::Linux::makeKeyValueStore())->isGiven());
}

TEST(RemoteInputConsent, OnlyAWrittenYesCounts)
{
    // The fake's values map is filled directly, so raw values of any type reach isGiven without
    // going through setValue.
    const auto store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    const auto consent = Platform::Linux::makeRemoteInputConsent(store);
    const QString key = Platform::Linux::kRemoteInputConsentKey;
    // Each of these is refused: other yes-like words, the number 1, "TRUE " with a trailing space,
    // an empty string and a list holding "true".
    for (const QVariant &value : {QVariant(QStringLiteral("yes")), QVariant(QStringLiteral("1")), QVariant(1),
                                  QVariant(QStringLiteral("TRUE ")), QVariant(QStringLiteral("")),
                                  QVariant(QStringList{QStringLiteral("true")})}) {
        store->values.insert(key, value);
        EXPECT_FALSE(consent->isGiven()) << value.toString().toStdString();
    }
    store->values.insert(key, QStringLiteral("true"));
    EXPECT_TRUE(consent->isGiven());
    store->values.insert(key, true);
    EXPECT_TRUE(consent->isGiven());

    // Without a store nothing is given and nothing breaks.
    const auto none = Platform::Linux::makeRemoteInputConsent(nullptr);
    // With a null store the yes is dropped and isGiven stays false.
    none->setGiven(true);
    EXPECT_FALSE(none->isGiven());
}

TEST(MachineInfo, ProcessorAndModelNamesFromTheSystemFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Returns the written file's path; the file closes as the lambda returns, so the text is on
    // disk before makeMachineInfo reads it.
    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    Platform::Linux::MachineInfoFiles files;
    // Two processor blocks: only the first model name is expected, "Second" is not.
    files.cpuinfo = write(QStringLiteral("x86"), "processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                                 "model name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n\n"
                                                 "processor\t: 1\nmodel name\t: Second\n");
    // Model files are tried in order: the missing first one is passed over, and the second's
    // trailing NUL (13 bytes, 12 characters plus the NUL) is dropped.
    files.models = {dir.filePath(QStringLiteral("no dmi")),
                    write(QStringLiteral("tree"), QByteArray("Pi 4 Model B\0", 13))};
    auto info = Platform::Linux::makeMachineInfo(files);
    EXPECT_EQ(info->cpuBrand(), QStringLiteral("Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz"));
    EXPECT_EQ(info->model(), QStringLiteral("Pi 4 Model B"));

    // ARM processors name only their designer; Apple's code stands for Apple.
    files.cpuinfo = write(QStringLiteral("apple"), "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x61\n");
    // Leading spaces and the trailing space and newline are trimmed.
    files.models = {write(QStringLiteral("dmi"), "  MacBookAir10,1 \n")};
    info = Platform::Linux::makeMachineInfo(files);
    EXPECT_EQ(info->cpuBrand(), QStringLiteral("Apple"));
    EXPECT_EQ(info->model(), QStringLiteral("MacBookAir10,1"));

    // An implementer code other than Apple's gives an empty brand, and a model file holding only a
    // newline gives an empty model.
    files.cpuinfo = write(QStringLiteral("arm"), "processor\t: 0\nCPU implementer\t: 0x41\n");
    files.models = {write(QStringLiteral("blank"), "\n")};
    info = Platform::Linux::makeMachineInfo(files);
    EXPECT_EQ(info->cpuBrand(), QString());
    EXPECT_EQ(info->model(), QString());

    // A missing cpuinfo file yields an empty brand rather than a failure.
    files.cpuinfo = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(Platform::Linux::makeMachineInfo(files)->cpuBrand(), QString());
}
