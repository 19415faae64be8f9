/*
 * Tests the object helpers for shallow and deep copies, property names and classes, folder sizes,
 * standard folders and application identity, using the QObject models from ObjectModels.h. Copies
 * move values through the meta-object properties, so the tests use classes that differ in
 * hierarchy, writability and constructibility. The folder tests build real files in temporary
 * folders, and point the XDG variables at them so the standard paths resolve there. The identity
 * test changes process-wide application settings and puts them back at its end.
 */
#include <gtest/gtest.h>

#include "ObjectModels.h"
#include "Categories/RVApplication.h"
#include "Categories/RVObject.h"
#include "ScopedEnvironment.h"
#include "TestThread.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <deque>

namespace {

// Sets every value property, including the base's tag and the shadowing tag, and leaves all object
// pointers null.
void fill(Model &model)
{
    model.m_tag = QStringLiteral("base tag");
    model.m_name = QStringLiteral("name");
    model.m_count = 7;
    model.m_enabled = true;
    model.m_ratio = 0.25;
    model.m_frame = QRect(1, 2, 3, 4);
    model.m_size = QSize(5, 6);
    model.m_bytes = QByteArray("\x00\x01", 2);
    model.m_names = {QStringLiteral("a"), QStringLiteral("b")};
    model.m_anything = QVariant(42);
    model.m_shadowTag = 9;
}

// A failed open ends only this helper; the calling test keeps running, but the failure is
// recorded.
void writeFile(const QString &path, qsizetype bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

} // namespace

TEST(RvShallowCopy, CopiesWritablePropertiesOfExactlyTheSameClass)
{
    Model source;
    fill(source);
    Leaf leaf;
    source.m_leaf = &leaf;
    source.m_fixed = QStringLiteral("source only");

    Model destination;
    // The copy covers properties declared by the superclass as well as the class's own.
    ASSERT_TRUE(rv_easyShallowCopy(&destination, &source));
    EXPECT_EQ(destination.m_tag, source.m_tag); // declared by the superclass
    EXPECT_EQ(destination.m_name, source.m_name);
    EXPECT_EQ(destination.m_count, source.m_count);
    EXPECT_EQ(destination.m_enabled, source.m_enabled);
    EXPECT_EQ(destination.m_ratio, source.m_ratio);
    EXPECT_EQ(destination.m_frame, source.m_frame);
    EXPECT_EQ(destination.m_size, source.m_size);
    EXPECT_EQ(destination.m_bytes, source.m_bytes);
    EXPECT_EQ(destination.m_names, source.m_names);
    EXPECT_EQ(destination.m_anything, source.m_anything);
    EXPECT_EQ(destination.m_shadowTag, source.m_shadowTag);
    EXPECT_EQ(destination.m_leaf, &leaf);                    // shared, not copied
    // A property without a setter is skipped, so the destination keeps its default value.
    EXPECT_EQ(destination.m_fixed, QStringLiteral("fixed")); // read-only stays

    SubModel sub;
    fill(sub);
    Model untouched;
    // A copy fails unless both objects have exactly the same class, whichever side is the
    // subclass.
    EXPECT_FALSE(rv_easyShallowCopy(&untouched, &sub));
    EXPECT_FALSE(rv_easyShallowCopy(&sub, &untouched));
    // Copying an object onto itself fails, as does a null source or destination.
    EXPECT_FALSE(rv_easyShallowCopy(&source, &source));
    EXPECT_FALSE(rv_easyShallowCopy(&untouched, nullptr));
    EXPECT_FALSE(rv_easyShallowCopy(nullptr, &source));
    // A failed copy writes nothing to the destination.
    EXPECT_TRUE(untouched.m_name.isEmpty());
    EXPECT_FALSE(rv_easyDeepCopy(&untouched, &sub));
    EXPECT_FALSE(rv_easyDeepCopy(&source, &source));

    // QObject itself declares nothing to copy.
    QObject plain;
    QObject other;
    other.setObjectName(QStringLiteral("kept apart"));
    // The copy succeeds, but objectName stays empty: a property declared by QObject is not copied.
    EXPECT_TRUE(rv_easyShallowCopy(&plain, &other));
    EXPECT_TRUE(plain.objectName().isEmpty());
}

TEST(RvDeepCopy, MakesNewObjectsOnceEachAndKeepsValuesApart)
{
    Model source;
    fill(source);
    Leaf first;
    Leaf second;
    first.m_value = 1;
    second.m_value = 2;
    first.m_partner = &second;
    second.m_partner = &first; // a cycle
    source.m_leaf = &first;
    source.m_other = &first; // the same object twice
    Opaque opaque(5);
    source.m_opaque = &opaque;
    Model child;
    child.m_name = QStringLiteral("child");
    child.m_child = &source; // back to the top
    source.m_child = &child;

    Model destination;
    // The source graph holds a two-leaf cycle, one leaf reached through two properties, an object
    // without a default constructor and a child pointing back to the source.
    ASSERT_TRUE(rv_easyDeepCopy(&destination, &source));
    EXPECT_EQ(destination.m_name, QStringLiteral("name"));
    source.m_name += QStringLiteral(" changed");
    EXPECT_EQ(destination.m_name, QStringLiteral("name"));

    ASSERT_NE(destination.m_leaf, nullptr);
    // The new leaf is parented to the destination, so the destination owns it and frees it.
    EXPECT_NE(destination.m_leaf, &first);
    EXPECT_EQ(destination.m_leaf->m_value, 1);
    EXPECT_EQ(destination.m_leaf->parent(), &destination);
    // An object reached twice is copied only once, and both properties point to that single copy.
    EXPECT_EQ(destination.m_other, destination.m_leaf);
    ASSERT_NE(destination.m_leaf->m_partner, nullptr);
    EXPECT_NE(destination.m_leaf->m_partner, &second);
    EXPECT_EQ(destination.m_leaf->m_partner->m_value, 2);
    // The cycle closes on the copies rather than on the original leaves.
    EXPECT_EQ(destination.m_leaf->m_partner->m_partner, destination.m_leaf);
    // No default constructor: shared.
    EXPECT_EQ(destination.m_opaque, &opaque);
    ASSERT_NE(destination.m_child, nullptr);
    EXPECT_NE(destination.m_child, &child);
    EXPECT_EQ(destination.m_child->m_name, QStringLiteral("child"));
    // A pointer back to the source is mapped to the destination itself.
    EXPECT_EQ(destination.m_child->m_child, &destination);

    // A model that holds itself is copied as one that holds its copy.
    Model selfish;
    selfish.m_child = &selfish;
    Model copy;
    ASSERT_TRUE(rv_easyDeepCopy(&copy, &selfish));
    EXPECT_EQ(copy.m_child, &copy);
}

TEST(RvReflection, NamesAndClassesOfDeclaredProperties)
{
    // Classes derived from QObject count, while a gadget's meta object such as QLocale's does not.
    EXPECT_TRUE(rv_isNSObjectClass(&Model::staticMetaObject));
    EXPECT_TRUE(rv_isNSObjectClass(&QObject::staticMetaObject));
    EXPECT_FALSE(rv_isNSObjectClass(&QLocale::staticMetaObject));
    EXPECT_FALSE(rv_isNSObjectClass(nullptr));

    Model model;
    // Only properties the class itself declares are listed, in order of declaration, with "tag"
    // once.
    EXPECT_EQ(getPropertyNames(&model),
              QStringList({"name", "count", "enabled", "ratio", "frame", "size", "bytes", "names", "anything", "leaf",
                           "other", "opaque", "child", "fixed", "computed", "tag"}));
    ModelBase base;
    EXPECT_EQ(getPropertyNames(&base), QStringList({"tag"}));
    SubModel sub;
    // SubModel declares no property of its own, so its list is empty.
    EXPECT_TRUE(getPropertyNames(&sub).isEmpty());
    EXPECT_TRUE(getPropertyNames(nullptr).isEmpty());

    const RVPropertyClasses &classes = getPropertyClassesByName(&model);
    using K = RVPropertyClass;
    // "anything", a QVariant, and "computed", which is not stored, have no entry.
    const RVPropertyClasses expected = {
        {"name", {K::String, QMetaType::fromType<QString>()}},
        {"count", {K::Number, QMetaType::fromType<int>()}},
        {"enabled", {K::Number, QMetaType::fromType<bool>()}},
        {"ratio", {K::Number, QMetaType::fromType<double>()}},
        {"frame", {K::Value, QMetaType::fromType<QRect>()}},
        {"size", {K::Value, QMetaType::fromType<QSize>()}},
        {"bytes", {K::String, QMetaType::fromType<QByteArray>()}},
        {"names", {K::Class, QMetaType::fromType<QStringList>()}},
        {"leaf", {K::Class, QMetaType::fromType<Leaf *>()}},
        {"other", {K::Class, QMetaType::fromType<Leaf *>()}},
        {"opaque", {K::Class, QMetaType::fromType<Opaque *>()}},
        {"child", {K::Class, QMetaType::fromType<Model *>()}},
        {"fixed", {K::String, QMetaType::fromType<QString>()}},
        // The superclass's "tag" (a text) stands over the subclass's number.
        {"tag", {K::String, QMetaType::fromType<QString>()}},
    };
    EXPECT_EQ(classes.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        EXPECT_EQ(classes.value(it.key()), it.value()) << it.key().toStdString();

    // Made once per class: any object of the class gets the same map.
    Model another;
    EXPECT_EQ(&getPropertyClassesByName(&another), &classes);
    // A subclass gets its own map, equal to its parent's because inherited properties are
    // included.
    EXPECT_NE(&getPropertyClassesByName(&sub), &classes);
    EXPECT_EQ(getPropertyClassesByName(&sub), classes);
    EXPECT_TRUE(getPropertyClassesByName(nullptr).isEmpty());

    std::atomic<int> different{0};
    // A deque grows without moving the threads already built.
    std::deque<TestSupport::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back("class-reader", [&] {
            Leaf leaf;
            for (int i = 0; i < 200; ++i) {
                // Four threads look up the map at once; any lookup that returns a different
                // address is counted.
                if (&getPropertyClassesByName(&leaf) != &getPropertyClassesByName(&leaf))
                    ++different;
            }
        });
    }
    for (TestSupport::TestThread &thread : threads)
        thread.join();
    EXPECT_EQ(different.load(), 0);
}

TEST(RvApplicationFolders, SizesCountTopLevelEntriesOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    writeFile(folder.filePath("ten"), 10);
    writeFile(folder.filePath("twenty"), 20);
    // Only files directly in the folder count: 10 + 20 bytes.
    EXPECT_EQ(rv_sizeOfFolder(folder.path()), 30u);
    writeFile(folder.filePath(".hidden"), 5);
    // Hidden files count too: 30 + 5.
    EXPECT_EQ(rv_sizeOfFolder(folder.path()), 35u);
    // A subfolder counts with its own entry, not with what it holds.
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    writeFile(folder.filePath("sub/big"), 100000);
    const quint64 withSub = rv_sizeOfFolder(folder.path());
    EXPECT_LT(withSub, 35u + 100000u);
    EXPECT_GE(withSub, 35u);
    // A link counts as itself (the length of its target's path).
    const QString target = folder.filePath("sub/big");
    ASSERT_TRUE(QFile::link(target, folder.filePath("link")));
    // The link adds the UTF-8 length of its target path, not the size of the file it points to.
    EXPECT_EQ(rv_sizeOfFolder(folder.path()), withSub + static_cast<quint64>(target.toUtf8().size()));

    // A missing path, an empty path and a plain file all give 0.
    EXPECT_EQ(rv_sizeOfFolder(folder.filePath("missing")), 0u);
    EXPECT_EQ(rv_sizeOfFolder(QString()), 0u);
    EXPECT_EQ(rv_sizeOfFolder(folder.filePath("ten")), 0u);
}

TEST(RvApplicationFolders, StandardFoldersAndTheirTotal)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char *sub : {"docs", "data", "cache", "config"})
        ASSERT_TRUE(QDir(home.path()).mkdir(sub));
    // The XDG variables send data, cache and config to the temporary home, and user-dirs.dirs in
    // that config names the documents folder.
    const ScopedEnvironment data("XDG_DATA_HOME", home.filePath("data").toUtf8());
    const ScopedEnvironment cache("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    const ScopedEnvironment config("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    {
        QFile dirs(home.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + home.filePath("docs").toUtf8() + "\"\n");
    }
    EXPECT_EQ(rv_documentPath(), home.filePath("docs"));
    EXPECT_EQ(rv_libraryPath(), home.filePath("data"));
    EXPECT_EQ(rv_cachePath(), home.filePath("cache"));
    EXPECT_EQ(rv_documentURL(), QUrl::fromLocalFile(home.filePath("docs")));
    EXPECT_EQ(rv_libraryURL(), QUrl::fromLocalFile(home.filePath("data")));
    EXPECT_EQ(rv_cacheURL(), QUrl::fromLocalFile(home.filePath("cache")));

    writeFile(home.filePath("docs/a"), 1000);
    writeFile(home.filePath("data/b"), 400);
    writeFile(home.filePath("cache/c"), 100);
    QLocale::setDefault(QLocale::c());
    // 1000 + 400 + 100 bytes make 1500, shown as "1.5 kB" in the C locale.
    EXPECT_EQ(rv_applicationSize(), QStringLiteral("1.5 kB"));
    QLocale::setDefault(QLocale::system());
}

TEST(RvApplicationIdentity, NameIdentifierVersionAndBuild)
{
    const QString savedName = QCoreApplication::applicationName();
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationName(QStringLiteral("Quavdesk"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    qApp->setProperty("applicationBuild", QStringLiteral("317"));
    EXPECT_EQ(rv_appBundleName(), QStringLiteral("Quavdesk"));
    // With no desktop file name set, the identifier falls back to the application name.
    EXPECT_EQ(rv_appBundleID(), QStringLiteral("Quavdesk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("QuavdeskDesktopEntry"));
    EXPECT_EQ(rv_appBundleID(), QStringLiteral("QuavdeskDesktopEntry"));
    EXPECT_EQ(rv_appVersion(), QStringLiteral("2.4.1"));
    // The build string comes from the application's dynamic "applicationBuild" property.
    EXPECT_EQ(rv_appBuildVersion(), QStringLiteral("317"));
    // Every global that was set above is reset here, so later tests see the old values.
    QGuiApplication::setDesktopFileName(QString());
    qApp->setProperty("applicationBuild", QVariant());
    QCoreApplication::setApplicationName(savedName);
    QCoreApplication::setApplicationVersion(savedVersion);
}
