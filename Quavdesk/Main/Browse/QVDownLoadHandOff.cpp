/*
 * Ends the file browser. A download first stores the picked files and the password in the tools.
 * Then, as with cancel, a notice says the window closes and `orderOut` hides it. Only after that
 * is the download page asked for, from the casting screen or from the main screen.
 */
#include "Main/Browse/QVDownLoadHandOff.h"

#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVPublicTools.h"

namespace QVDownLoadHandOff {

namespace {

// The window and the browser go later than the notice's handlers: what
// follows the notice still runs on live objects.
void closeWindow(const std::function<void()> &orderOut)
{
    QVNotificationCenter::defaultCenter()->postNotificationName(
        QVNotificationName::MainDownLoadFileBtnClick, {{QVNotificationName::OpenStatusKey, QStringLiteral("0")}});
    if (orderOut)
        orderOut();
}

} // namespace

bool checkIsSaveBookMark(const QVPublicTools &tools)
{
    const auto store = tools.userDefaults();
    // A null store gives false before any key is read. The folder must be both stored and
    // reachable.
    return store && store->contains(QVPublicTools::DownLoadFilePathKey) && tools.downLoadFilePathIsReachable();
}

void toDownLoadFilePage(QVPublicTools &tools, const QString &password, const QList<QVRemoteFileEntryPtr> &picked,
                        const std::function<void()> &orderOut)
{
    // These are stored before either notice, so the handlers of both notices already find them.
    tools.setDownLoadFilePassWord(password);
    QVariantList handOver;
    handOver.reserve(picked.size());
    for (const QVRemoteFileEntryPtr &entry : picked)
        handOver.append(entry->handOver());
    tools.setDownLoadFileListArray(handOver);
    closeWindow(orderOut);
    // The casting screen counts as alive while its class name is a key of the tools' cache.
    const bool fromShare = tools.vcCacheDictionary().contains(ShareScreenClassName);
    QVNotificationCenter::defaultCenter()->postNotificationName(
        QVNotificationName::MainDownLoadFileList_Jump,
        {{QVNotificationName::JumpFromKey,
          fromShare ? QVNotificationName::JumpFromShare : QVNotificationName::JumpFromMain}});
}

void cancel(const std::function<void()> &orderOut)
{
    closeWindow(orderOut);
}

} // namespace QVDownLoadHandOff
