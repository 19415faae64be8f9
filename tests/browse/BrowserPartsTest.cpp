// The browser's parts that need no device: listing entries and their
// orders, the root menu from hostile answers, the path bar's folding, the
// thumbnail fitting, the titles the views draw, and the client's lock-out
// record.

#include "BaseViewController/View/QVBaseButton.h"
#include "Main/Browse/QVEncryptLockout.h"
#include "Main/Browse/QVRemoteFileModels.h"
#include "Main/Browse/QVRemoteFolderModel.h"
#include "Main/Browse/QVRootMenuModel.h"
#include "Main/Browse/QVSortAndLayout.h"
#include "Main/Browse/QVThumbnailLoader.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileListView.h"
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileMenuView.h"
#include "Main/ViewController/DownLoadSelectFile/QVFilePathView.h"
#include "Main/Model/QVDownLoadFileModel.h"
#include "Main/Transfer/QVDownloadNaming.h"

#include "FakePlatform.h"

#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Parses the text and wraps its top level as an array or an object. Text that does not parse gives
// a null document, which falls to the object branch and yields an empty object.
QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Reduces entries to their names in list order, so that order checks compare plain string lists.
QStringList names(const QList<QVRemoteFileEntryPtr> &entries)
{
    QStringList result;
    for (const QVRemoteFileEntryPtr &entry : entries)
        result.append(entry->name);
    return result;
}

} // namespace

TEST(BrowserPartsTest, ListingsSortByTimeAsNumbersAndByNameAsText)
{
    // Three objects sit among three non-objects. The string, the number and null are dropped, so
    // three entries remain. The numeric lastModifyTime 1000 comes back as the text "1000", and
    // fields such as fileType still travel in handOver.
    QList<QVRemoteFileEntryPtr> entries = QVRemoteFiles::entriesWithListing(json(R"([
        {"name": "old", "pinyinName": "b", "lastModifyTime": "999", "fileType": "PDF"},
        {"name": "new", "pinyinName": "a", "lastModifyTime": 1000, "fileType": "FOLDER"},
        {"name": "mid", "pinyinName": "C", "lastModifyTime": "999x"},
        "not an entry", 7, null
    ])"))
                                              .entries;
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(1)->lastModifyTime, QStringLiteral("1000"));
    EXPECT_TRUE(entries.at(1)->isFolder());
    EXPECT_EQ(entries.at(0)->handOver().value(QStringLiteral("fileType")).toString(), QStringLiteral("PDF"));

    // A shorter stamp is older, whatever its text says.
    QVSortAndLayout::sortEntries(entries, QVSortAndLayout::TimeAscending);
    // The stamp "999" has three characters and sorts before "1000" and "999x", which have four
    // each. Between those two, "1000" comes before "999x", so ascending reads old, new, mid.
    EXPECT_EQ(names(entries).mid(0, 2), (QStringList{"old", "new"}));
    QVSortAndLayout::sortEntries(entries, QVSortAndLayout::TimeDescending);
    // Descending reverses that order, so the last two are new and then old.
    EXPECT_EQ(names(entries).last(2), (QStringList{"new", "old"}));
    // Names compare as plain, case-sensitive text.
    QVSortAndLayout::sortEntries(entries, QVSortAndLayout::NameAscending);
    // The expected order is that of the names. The pinyinName values b, a and "C" give the same
    // mid, new, old only under a case-sensitive compare, where upper-case C sorts before
    // lower-case letters.
    EXPECT_EQ(names(entries), (QStringList{"mid", "new", "old"}));
    QVSortAndLayout::sortEntries(entries, QVSortAndLayout::NameDescending);
    EXPECT_EQ(names(entries), (QStringList{"old", "new", "mid"}));
    // Unknown orders leave it.
    QVSortAndLayout::sortEntries(entries, 7);
    EXPECT_EQ(names(entries), (QStringList{"old", "new", "mid"}));
    // An object at the top level is not a listing and gives no entries.
    EXPECT_TRUE(QVRemoteFiles::entriesWithListing(json(R"({"a": 1})")).entries.isEmpty());
}

TEST(BrowserPartsTest, AListingKeepsItsFirstEntriesUpToTheLimitAndCountsTheRest)
{
    // Four objects and two non-object elements, so the limit counts objects only.
    const QJsonValue content = json(R"([{"name": "a"}, 1, {"name": "b"}, {"name": "c"}, "x", {"name": "d"}])");
    const QVRemoteFiles::Listing all = QVRemoteFiles::entriesWithListing(content, 4);
    EXPECT_EQ(names(all.entries), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(all.notShown, 0);
    // With limit 2, a and b are kept. notShown is 2 for c and d; the two skipped non-objects are
    // not counted.
    const QVRemoteFiles::Listing cut = QVRemoteFiles::entriesWithListing(content, 2);
    EXPECT_EQ(names(cut.entries), (QStringList{"a", "b"}));
    EXPECT_EQ(cut.notShown, 2);

    // The model: picks by identity, in picking order, files only; a new
    // listing starts with none.
    QVRemoteFolderModel model;
    // The sort type is set before any listing, and setListing applies it, giving a, b, dir.
    model.setSortType(QVSortAndLayout::NameAscending);
    QVRemoteFiles::Listing listing = QVRemoteFiles::entriesWithListing(json(R"([
        {"name": "b", "pinyinName": "b"}, {"name": "dir", "pinyinName": "c", "fileType": "FOLDER"},
        {"name": "a", "pinyinName": "a"}])"));
    const QVRemoteFileEntryPtr b = listing.entries.at(0);
    const QVRemoteFileEntryPtr dir = listing.entries.at(1);
    model.setListing(listing);
    EXPECT_EQ(names(model.entries()), (QStringList{"a", "b", "dir"}));
    // Only the two files count as selectable; the folder does not.
    EXPECT_EQ(model.canSelectFileCount(), 2);
    EXPECT_FALSE(model.togglePick(dir));
    // A root folder built outside the listing is refused as well.
    EXPECT_FALSE(model.togglePick(QVRemoteFiles::rootFolder("Root-Local", "Local")));
    EXPECT_TRUE(model.togglePick(b));
    // After the name sort b sits in row 1, and its PickedRole reports the pick.
    EXPECT_TRUE(model.index(1).data(QVRemoteFolderModel::PickedRole).toBool());
    // pickAllFiles adds a. The picked list then reads a, b, although b was picked first.
    model.pickAllFiles();
    EXPECT_EQ(names(model.picked()), (QStringList{"a", "b"}));
    EXPECT_TRUE(model.checkIsAllSelect());
    // Resorting moves rows but keeps the picks. Descending puts dir first because "dir" sorts
    // after "b" and "a".
    model.setSortType(QVSortAndLayout::NameDescending);
    EXPECT_EQ(names(model.entries()), (QStringList{"dir", "b", "a"}));
    EXPECT_TRUE(model.isPicked(b));
    // A new listing drops every earlier pick. With only a folder, checkAllFolderTypes is true and
    // checkIsAllSelect is false, so zero selectable files do not count as all selected.
    model.setListing(QVRemoteFiles::entriesWithListing(json(R"([{"name": "dir", "fileType": "FOLDER"}])")));
    EXPECT_TRUE(model.picked().isEmpty());
    EXPECT_TRUE(model.checkAllFolderTypes());
    EXPECT_FALSE(model.checkIsAllSelect());
}

TEST(BrowserPartsTest, RootGroupsSurviveMalformedAnswers)
{
    // Of four groups only two survive: the empty group and the string are dropped. In the first
    // group the entry without rootKey and the number 5 are dropped. Names keep markup as raw text,
    // the number 12 becomes "12", and the string "false" for needPwd reads as false.
    const QVRootMenuGroups groups = QVRemoteFiles::rootGroupsWithContent(json(R"({"rootGroup": [
        [{"rootKey": "Root-A", "name": "<b>A</b>", "needPwd": true}, {"name": "no key"}, 5],
        [],
        "not a group",
        [{"rootKey": "Root-B", "name": 12, "needPwd": "false"}]
    ]})"));
    ASSERT_EQ(groups.size(), 2);
    ASSERT_EQ(groups.at(0).size(), 1);
    EXPECT_EQ(groups.at(0).at(0).rootKey, QStringLiteral("Root-A"));
    EXPECT_EQ(groups.at(0).at(0).name, QStringLiteral("<b>A</b>"));
    EXPECT_TRUE(groups.at(0).at(0).needPwd);
    // Roots read from an answer carry isGlimraVersion true, unlike the fixed root checked below.
    EXPECT_TRUE(groups.at(0).at(0).isGlimraVersion);
    EXPECT_EQ(groups.at(1).at(0).name, QStringLiteral("12"));
    EXPECT_FALSE(groups.at(1).at(0).needPwd);

    // Each of these shapes yields no groups: an empty rootGroup, a group list holding only an
    // empty group, an object in place of the list, a missing key, and a top-level array.
    for (const char *hostile :
         {R"({"rootGroup": []})", R"({"rootGroup": [[]]})", R"({"rootGroup": {}})", R"({"other": 1})", R"([1, 2])"})
        EXPECT_TRUE(QVRemoteFiles::rootGroupsWithContent(json(hostile)).isEmpty()) << hostile;
    // A bare string in place of an object also yields no groups.
    EXPECT_TRUE(QVRemoteFiles::rootGroupsWithContent(QJsonValue(QStringLiteral("text"))).isEmpty());

    // The fixed menu is built without any answer: two groups, with three roots in the first.
    const QVRootMenuGroups fixed = QVRemoteFiles::fixedRootGroups();
    ASSERT_EQ(fixed.size(), 2);
    EXPECT_EQ(fixed.at(0).size(), 3);
    EXPECT_EQ(fixed.at(1).at(1).rootKey, QStringLiteral("Root-Picture"));
    EXPECT_FALSE(fixed.at(1).at(1).isGlimraVersion);
}

TEST(BrowserPartsTest, PathBarShowsSevenLongFoldersAndFoldsEight)
{
    // Each name is long, so seven buttons take up nearly the whole bar.
    const QString longName = QStringLiteral("Quarterly reports and minutes");
    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven.append(longName + QString::number(i));
    const QVFilePathLayout fits = QVFilePathLayout::compute(seven);
    EXPECT_EQ(fits.shown, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    // Seven buttons and the six separators between them make 13 pieces.
    ASSERT_EQ(fits.pieces.size(), 13);
    EXPECT_EQ(fits.pieces.at(0).x, 0.0);
    EXPECT_EQ(fits.pieces.at(1).kind, QVFilePathLayout::Separator);
    // A separator starts 7 past the end of the button before it, and the next button starts 15
    // past the separator's start.
    EXPECT_DOUBLE_EQ(fits.pieces.at(1).x, fits.pieces.at(0).width + 7.0);
    EXPECT_DOUBLE_EQ(fits.pieces.at(2).x, fits.pieces.at(1).x + 15.0);
    EXPECT_LE(fits.pieces.last().x + fits.pieces.last().width, QVFilePathLayout::BarWidth);

    QStringList eight = seven;
    eight.append(longName + QStringLiteral("7"));
    // An eighth folder no longer fits. The first two and last two stay, and an ellipsis stands in
    // for folders 2 to 5, with separators on both sides, making nine pieces.
    const QVFilePathLayout folded = QVFilePathLayout::compute(eight);
    EXPECT_EQ(folded.shown, (QList<int>{0, 1, 6, 7}));
    QList<QVFilePathLayout::Kind> kinds;
    for (const auto &piece : folded.pieces)
        kinds.append(piece.kind);
    using K = QVFilePathLayout::Kind;
    EXPECT_EQ(kinds, (QList<K>{K::Button, K::Separator, K::Button, K::Separator, K::Ellipsis, K::Separator, K::Button,
                               K::Separator, K::Button}));
    // The separator after the ellipsis starts 27 on from the ellipsis's start, then the button
    // starts 15 on, as between other pieces.
    EXPECT_DOUBLE_EQ(folded.pieces.at(5).x, folded.pieces.at(4).x + 27.0);
    EXPECT_DOUBLE_EQ(folded.pieces.at(6).x, folded.pieces.at(5).x + 15.0);
    // An empty path gives no pieces.
    EXPECT_TRUE(QVFilePathLayout::compute({}).pieces.isEmpty());
}

TEST(BrowserPartsTest, PathBarClicksNameTheFolderShownExceptTheOpenOne)
{
    QVFilePathView bar;
    // At 660 wide, eight folders fold as in the layout above, down to four buttons.
    bar.resize(660, 28);
    QList<QVRemoteFileEntryPtr> path;
    for (int i = 0; i < 8; ++i)
        path.append(
            QVRemoteFiles::rootFolder(QStringLiteral("Root/%1").arg(i), QStringLiteral("Folder number %1").arg(i)));
    QList<QVRemoteFileEntryPtr> clicked;
    // Records each folder the bar reports when a button is clicked.
    bar.topFilePathClick = [&](const QVRemoteFileEntryPtr &folder) { clicked.append(folder); };
    bar.setFilePathArray(path);
    const QList<QVBaseButton *> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 4);
    // A long name is cut to the element's width, a short one shown whole.
    const QString first = buttons.at(0)->text();
    // U+2026 is the horizontal ellipsis. The cut text without it must be a prefix of the full
    // name.
    EXPECT_TRUE(first.endsWith(QChar(0x2026))) << first.toStdString();
    EXPECT_TRUE(path.at(0)->name.startsWith(first.chopped(1)));
    EXPECT_LE(QFontMetricsF(buttons.at(0)->font()).horizontalAdvance(first), QVFilePathLayout::ItemMaxWidth);
    // After folding, button 2 stands for folder 6. Button 3 is the open folder, the last one, and
    // its click reports nothing, so only one folder arrives.
    buttons.at(2)->click();
    buttons.at(3)->click();
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.first(), path.at(6));

    // Short names from a second path replace the first path's buttons and are shown unaltered.
    bar.setFilePathArray({QVRemoteFiles::rootFolder(QStringLiteral("Root-Local"), QStringLiteral("Local")),
                          QVRemoteFiles::rootFolder(QStringLiteral("Root-Local/a"), QStringLiteral("Music"))});
    QStringList titles;
    for (QVBaseButton *button : bar.buttons())
        titles.append(button->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Local"), QStringLiteral("Music")}));
}

TEST(BrowserPartsTest, ThumbnailsFillTheirSquareCentredAndNothingFromEmptyPictures)
{
    // 200 by 100, red, with a blue band from x 50 to 149.
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // A blue band in the middle third: after the crop it fills the width.
    QPainter(&wide).fillRect(QRect(50, 0, 100, 100), Qt::blue);
    // Filling a 64 square crops the centre 100 by 100 square, which is exactly the blue band, so
    // pixels near both edges are blue.
    const QImage fitted = QVFitThumbnail(wide, QSize(64, 64));
    ASSERT_EQ(fitted.size(), QSize(64, 64));
    EXPECT_EQ(QColor(fitted.pixel(1, 32)), QColor(Qt::blue));
    EXPECT_EQ(QColor(fitted.pixel(62, 32)), QColor(Qt::blue));

    QImage tall(50, 200, QImage::Format_ARGB32);
    tall.fill(Qt::green);
    // A tall picture is cropped too. Opaque pixels at the top and left edges show that no
    // transparent bars remain.
    const QImage fittedTall = QVFitThumbnail(tall, QSize(64, 64));
    EXPECT_EQ(qAlpha(fittedTall.pixel(32, 0)), 255);
    EXPECT_EQ(qAlpha(fittedTall.pixel(0, 32)), 255);

    // A null picture, a zero-width picture and a zero target size each give a null image.
    EXPECT_TRUE(QVFitThumbnail(QImage(), QSize(64, 64)).isNull());
    EXPECT_TRUE(QVFitThumbnail(QImage(0, 10, QImage::Format_ARGB32), QSize(64, 64)).isNull());
    EXPECT_TRUE(QVFitThumbnail(wide, QSize(0, 64)).isNull());
}

TEST(BrowserPartsTest, LongTitlesEndInAnEllipsisAndShowWholeInTheirTips)
{
    const QString root = QStringLiteral("Meeting recordings of the whole year");
    const int row = 170;
    // At 170 pixels the root name does not fit. The shown text is a prefix plus an ellipsis that
    // fits within the row less TitleLeft and 8.
    const QString shown = QVDownLoadFileMenuDelegate::shownTitle(root, row);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(root.startsWith(shown.chopped(1)));
    EXPECT_LE(QFontMetrics(QVDownLoadFileMenuDelegate::titleFont()).horizontalAdvance(shown),
              row - QVDownLoadFileMenuDelegate::TitleLeft - 8);
    // The tip carries the whole name only when the title was cut. At 600 nothing is cut and the
    // tip is empty.
    EXPECT_EQ(QVDownLoadFileMenuDelegate::toolTipFor(root, row), root);
    // Wider, the same title fits: shown whole, no tip.
    EXPECT_EQ(QVDownLoadFileMenuDelegate::shownTitle(root, 600), root);
    EXPECT_TRUE(QVDownLoadFileMenuDelegate::toolTipFor(root, 600).isEmpty());

    // The grid: two lines at most, the second cut when the name needs more.
    qint64 lines = 0;
    // The out parameter receives how many lines the whole name would need. A short name needs one
    // and comes back as it is.
    EXPECT_EQ(QVDownLoadFileItemDelegate::gridTitleLines(QStringLiteral("notes.txt"), &lines),
              QStringList{"notes.txt"});
    EXPECT_EQ(lines, 1);
    const QString name = QStringLiteral("Quarterly report of the northern region with every appendix.pdf");
    // A long name reports three or more lines yet returns only two. The first is a plain prefix,
    // the second ends in an ellipsis, and each fits within gridTitleWidth.
    const QStringList cut = QVDownLoadFileItemDelegate::gridTitleLines(name, &lines);
    EXPECT_GE(lines, 3);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_TRUE(name.startsWith(cut.at(0)));
    EXPECT_TRUE(cut.at(1).endsWith(QChar(0x2026)));
    for (const QString &line : cut)
        EXPECT_LE(QFontMetrics(QVDownLoadFileItemDelegate::gridTitleFont()).horizontalAdvance(line),
                  QVDownLoadFileItemDelegate::gridTitleWidth());
    // plainToolTip escapes <, > and & and wraps the result in <qt>, so Qt treats the tip as rich
    // text and shows the markup literally rather than applying it.
    EXPECT_EQ(QVBrowseLook::plainToolTip(QStringLiteral("<b>a</b> & b")),
              QStringLiteral("<qt>&lt;b&gt;a&lt;/b&gt; &amp; b</qt>"));
}

TEST(BrowserPartsTest, AFourMebibyteNameIsCutWhereTheListingIsReadAndNeverLaidOutWhole)
{
    // Processor time of the GUI thread: a bound far above what the views
    // need for a short name (even under a sanitizer on a loaded machine),
    // far below what laying out the whole name takes.
    const auto threadCpuMs = [] {
        timespec now{};
        // CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, so waiting and work in
        // other threads do not count against the bound.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    // "report " is seven characters, repeated 599,186 times (4,194,304 / 7 rounded down) to make
    // 4,194,302 characters. Adding ".pdf" gives 4,194,306.
    const QString huge = QStringLiteral("report ").repeated(4 * 1024 * 1024 / 7) + QStringLiteral(".pdf");
    const qint64 before = threadCpuMs();

    const QVRemoteFiles::Listing listing = QVRemoteFiles::entriesWithListing(QJsonArray{
        QJsonObject{{"name", huge}, {"pinyinName", huge}, {"absPath", "Root-Local/x.pdf"}, {"fileSize", "5"}}});
    ASSERT_EQ(listing.entries.size(), 1);
    const QVRemoteFileEntryPtr entry = listing.entries.first();
    // The name is cut when the listing is read, to 1024 characters plus the ellipsis, 1025 in all.
    // pinyinName is given the same huge text.
    EXPECT_EQ(entry->name.size(), 1025);
    EXPECT_TRUE(entry->name.endsWith(QChar(0x2026)));
    EXPECT_TRUE(huge.startsWith(entry->name.chopped(1)));
    // The download takes the cut name; on disk its first 255 bytes.
    const QVDownLoadFileModel download = QVDownLoadFileModel::objectWithKeyValues(entry->handOver());
    EXPECT_EQ(download.name(), entry->name);
    // The on-disk name is bounded in UTF-8 bytes, not in characters.
    EXPECT_LE(QVDownloadNaming::safeFileName(download.name()).toUtf8().size(), 255);
    // Any model read from a hand-over is cut too.
    EXPECT_EQ(QVDownLoadFileModel::objectWithKeyValues(QVariantMap{{"name", huge}}).name().size(), 1025);

    // The grid, the list and a transfer row draw it; the grid's title lines
    // and a row's name never take the whole text into a layout.
    QVRemoteFolderModel model;
    model.setListing(listing);
    QVDownLoadFileListView view;
    view.setModel(&model);
    view.resize(800, 400);
    // Layout types 0 and 1 are drawn in turn. grab() forces a full paint of the 800 by 400 view,
    // so the delegates draw the cut name.
    for (const qint64 layoutType : {0, 1}) {
        view.setLayoutType(layoutType);
        view.grab();
    }
    qint64 lines = 0;
    // Given the uncut text, gridTitleLines still returns two lines that begin the name. The CPU
    // bound below is what shows the whole text was never laid out.
    const QStringList title = QVDownLoadFileItemDelegate::gridTitleLines(huge, &lines);
    EXPECT_EQ(title.size(), 2);
    EXPECT_GE(lines, 3);
    EXPECT_TRUE(huge.startsWith(title.first()));

    // Five seconds of this thread's processor time must cover reading, drawing both layouts and
    // the title lines together.
    EXPECT_LT(threadCpuMs() - before, 5000);
}

TEST(BrowserPartsTest, RemainingLockTimeInHoursOrMinutes)
{
    // Each result is a number followed by a key string for hours or minutes. 43199 s, which is 11
    // h 59 min 59 s, reads as 12 hours. 3660 s reads as 2 hours but 3659 s as only 1, so the next
    // hour counts once a whole minute past the hour has gone. 3599 s already reads as 1 hour.
    const auto text = [](qint64 s) { return QVEncryptLockout::getTimeString(s); };
    EXPECT_EQ(text(43199), QStringLiteral("12base_string_time_hour"));
    EXPECT_EQ(text(3660), QStringLiteral("2base_string_time_hour"));
    EXPECT_EQ(text(3659), QStringLiteral("1base_string_time_hour"));
    EXPECT_EQ(text(3599), QStringLiteral("1base_string_time_hour"));
    // 61 s reads as 2 minutes and 60 s as 1, so part minutes round up. Negative values keep their
    // sign: -61 s is -1 minute and -7200 s is -2 hours.
    EXPECT_EQ(text(61), QStringLiteral("2base_string_time_minute"));
    EXPECT_EQ(text(60), QStringLiteral("1base_string_time_minute"));
    EXPECT_EQ(text(0), QStringLiteral("0base_string_time_minute"));
    EXPECT_EQ(text(-61), QStringLiteral("-1base_string_time_minute"));
    EXPECT_EQ(text(-7200), QStringLiteral("-2base_string_time_hour"));
}

TEST(BrowserPartsTest, PasswordsKeepSixAsciiDigits)
{
    // Letters are skipped and only the first six ASCII digits are kept, so digits 1 to 8 yield
    // 123456.
    EXPECT_EQ(QVEncryptLockout::passwordDigits(QStringLiteral("a1i7z9g9m8a1f3s3")), QStringLiteral("123456"));
    // Spaces are dropped, and five digits stay five; nothing is padded.
    EXPECT_EQ(QVEncryptLockout::passwordDigits(QStringLiteral("12 345")), QStringLiteral("12345"));
    // Digits of other scripts are not the device's digits.
    EXPECT_EQ(QVEncryptLockout::passwordDigits(QString::fromUtf8("\u0661\u0662\u0663123")), QStringLiteral("123"));
    // Full-width digits are dropped as well, leaving an empty string.
    EXPECT_EQ(QVEncryptLockout::passwordDigits(QString::fromUtf8("\uFF11\uFF12")), QString());
}

// The store is shared with the lockout, so tests can read the written record and plant their own.
// The two addresses differ only by port. t0 is a fixed time in seconds, and 43200 s below is
// twelve hours.
class LockoutTest : public ::testing::Test {
protected:
    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    QVEncryptLockout lockout{store};
    const QString device = QStringLiteral("http://127.0.0.9:8652");
    const QString other = QStringLiteral("http://127.0.0.9:8687");
    const qint64 t0 = 1700000000;
};

TEST_F(LockoutTest, ThreeFailuresInsideTwelveHoursLockForTwelveHours)
{
    // Nothing failed, nothing stored.
    EXPECT_FALSE(lockout.checkPwdFaildTimes(device, "Root-A", false, t0).locked);
    EXPECT_FALSE(store->contains(QVEncryptLockout::StoreKey));

    // Three failures are allowed: the first leaves two tries, the second one.
    auto verdict = lockout.checkPwdFaildTimes(device, "Root-A", true, t0);
    EXPECT_EQ(verdict.triesLeft, 2);
    EXPECT_FALSE(verdict.locked);
    verdict = lockout.checkPwdFaildTimes(device, "Root-A", true, t0 + 100);
    EXPECT_EQ(verdict.triesLeft, 1);
    // The third failure counts even though it is on another root, because failures are kept per
    // address. The one at t0 is exactly 43200 s old and still inside the window. The verdict that
    // sets the lock reports 43199 seconds left and no try count.
    verdict = lockout.checkPwdFaildTimes(device, "Root-B", true, t0 + 43200);
    EXPECT_TRUE(verdict.locked);
    EXPECT_FALSE(verdict.triesLeft.has_value());
    EXPECT_EQ(verdict.remainingSeconds, 43199);
    // The record keeps isLock, the lock's time, and the failure stamps as decimal strings.
    const QJsonObject record = lockout.record(device);
    EXPECT_TRUE(record.value("isLock").toBool());
    EXPECT_EQ(record.value("lockTimestamp").toInteger(), t0 + 43200);
    EXPECT_EQ(record.value("faildPwdTimes").toArray().size(), 3);
    EXPECT_EQ(record.value("faildPwdTimes").toArray().at(0).toString(), QString::number(t0));

    // The lock covers every root of the address, counts nothing more, and
    // says how long it still holds.
    verdict = lockout.checkPwdFaildTimes(device, "Root-C", true, t0 + 43200 + 3600);
    EXPECT_TRUE(verdict.locked);
    EXPECT_EQ(verdict.remainingSeconds, 43200 - 3600);
    EXPECT_EQ(lockout.record(device).value("faildPwdTimes").toArray().size(), 3);
    // Another port of the same receiver keeps its own record.
    EXPECT_FALSE(lockout.checkPwdFaildTimes(other, "Root-A", false, t0 + 43200).locked);

    // 43,201 s on, the lock is over and counting starts again.
    verdict = lockout.checkPwdFaildTimes(device, "Root-A", true, t0 + 43200 + 43201);
    EXPECT_FALSE(verdict.locked);
    // The three old failures lie more than 43200 s back, so this one counts alone and leaves two
    // tries.
    EXPECT_EQ(verdict.triesLeft, 2);
}

TEST_F(LockoutTest, SpreadFailuresDoNotLockAndAnAcceptedPasswordClearsThem)
{
    // Failures come at t0, t0+40000 and t0+43201. By the third, the first is 43201 s old and
    // outside the window, so two remain and one try is left.
    lockout.checkPwdFaildTimes(device, "Root-A", true, t0);
    lockout.checkPwdFaildTimes(device, "Root-A", true, t0 + 40000);
    const auto verdict = lockout.checkPwdFaildTimes(device, "Root-A", true, t0 + 43201);
    EXPECT_FALSE(verdict.locked);
    EXPECT_EQ(verdict.triesLeft, 1);

    // Saving a password clears the address's failures. The password is kept per address and root,
    // and any other pair reads as empty.
    lockout.savePassWord(device, "Root-A", "123456");
    EXPECT_EQ(lockout.record(device).value("faildPwdTimes").toArray().size(), 0);
    EXPECT_EQ(lockout.getPassWord(device, "Root-A"), QStringLiteral("123456"));
    EXPECT_EQ(lockout.getPassWord(device, "Root-B"), QStringLiteral(""));
    EXPECT_EQ(lockout.getPassWord(other, "Root-A"), QStringLiteral(""));
    // With the failures cleared, a new one leaves two tries again.
    EXPECT_EQ(lockout.checkPwdFaildTimes(device, "Root-A", true, t0 + 43300).triesLeft, 2);
}

TEST_F(LockoutTest, AFailureOnAnotherRootLeavesTheRememberedPasswordWithItsRoot)
{
    // The failure on Root-B leaves Root-A's password in place and gives none to Root-B.
    lockout.savePassWord(device, "Root-A", "123456");
    lockout.checkPwdFaildTimes(device, "Root-B", true, t0);
    EXPECT_EQ(lockout.getPassWord(device, "Root-A"), QStringLiteral("123456"));
    EXPECT_EQ(lockout.getPassWord(device, "Root-B"), QStringLiteral(""));
}

TEST_F(LockoutTest, AClockSetBackNeverMakesALockLongerThanTwelveHours)
{
    // Three failures one second apart lock the address at t0+2.
    for (int i = 0; i < 3; ++i)
        lockout.checkPwdFaildTimes(device, "Root-A", true, t0 + i);
    ASSERT_TRUE(lockout.record(device).value("isLock").toBool());
    // The wall clock goes back a day: the lock counts from now, not from
    // the future.
    const qint64 back = t0 - 86400;
    // Now is a day before the stored lock time. The stored time is moved back to now, and the full
    // 43200 s remain rather than a day more.
    auto verdict = lockout.checkPwdFaildTimes(device, "Root-A", false, back);
    EXPECT_TRUE(verdict.locked);
    EXPECT_EQ(verdict.remainingSeconds, 43200);
    EXPECT_EQ(lockout.record(device).value("lockTimestamp").toInteger(), back);
    // 43201 s after the moved time, the lock is over.
    verdict = lockout.checkPwdFaildTimes(device, "Root-A", false, back + 43201);
    EXPECT_FALSE(verdict.locked);

    // Failures stamped in the future count as now, and age from there.
    store->setValue(QVEncryptLockout::StoreKey,
                    QStringLiteral(R"({"%1": {"isLock": false, "lockTimestamp": 0, "passWord": "",
                                   "faildPwdTimes": ["%2", "%2"], "rootKey": "Root-A"}})")
                        .arg(device)
                        .arg(t0 + 999999));
    EXPECT_EQ(lockout.checkPwdFaildTimes(device, "Root-A", false, t0 + 43201).triesLeft, std::nullopt);
    EXPECT_EQ(lockout.record(device).value("faildPwdTimes").toArray().at(0).toString(), QString::number(t0 + 43201));

    // A record that is not JSON, or of the wrong shape, is no record.
    store->setValue(QVEncryptLockout::StoreKey, QStringLiteral("[garbage"));
    EXPECT_FALSE(lockout.checkPwdFaildTimes(device, "Root-A", false, t0).locked);
    EXPECT_FALSE(lockout.endLock(device, "Root-A"));
}

TEST_F(LockoutTest, TheLockIsReadFromTheRecordEachTime)
{
    // The address has no record yet.
    EXPECT_FALSE(lockout.lockState(device, t0).hasRecord);
    for (int i = 0; i < 3; ++i)
        lockout.checkPwdFaildTimes(device, "Root-A", true, t0);
    auto state = lockout.lockState(device, t0 + 100);
    EXPECT_TRUE(state.locked);
    EXPECT_EQ(state.remainingSeconds, 43100);
    // 43201 s on, lockState reports the lock as over and expired.
    state = lockout.lockState(device, t0 + 43201);
    EXPECT_FALSE(state.locked);
    EXPECT_TRUE(state.expired);
    // A lock in the future counts from now, and is stored so.
    state = lockout.lockState(device, t0 - 50);
    EXPECT_TRUE(state.locked);
    EXPECT_EQ(state.remainingSeconds, 43200);
    EXPECT_EQ(lockout.record(device).value("lockTimestamp").toInteger(), t0 - 50);
    // An accepted password ends any lock.
    lockout.savePassWord(device, "Root-A", "123456");
    state = lockout.lockState(device, t0);
    EXPECT_TRUE(state.hasRecord);
    EXPECT_FALSE(state.locked);
    EXPECT_FALSE(state.expired);
}
