/*
 * Gives the upload page's rows their look: its margins, the continue-uploading title, a blue track
 * with round ends, and for each upload status the parts, warning tip and fail text.
 */
#include "Main/ViewController/UploadFile/QVTransferFileListCellView.h"

#include <QCoreApplication>

#include "Main/Model/QVUploadFileModel.h"
#include "Main/ViewController/TransferFile/QVTransferRowParts.h"

using namespace QVTransferRowParts;

namespace {

// The narrowest the continue-uploading button is drawn, in points.
constexpr int kContinueMinimumWidth = 80;

} // namespace

QVTransferFileListCellView::QVTransferFileListCellView(QObject *parent)
    // The bar is blue, with round ends.
    : QVTransferRowDelegate({QMargins(12, 0, 8, 0), localizable("transferFile_btn_continueUploading"),
                             kContinueMinimumWidth, QColor(89, 131, 236), ProgressHeight / 2.0},
                            parent)
{
}

QString QVTransferFileListCellView::warningKey(qint64 status)
{
    // Returns the untranslated key; QT_TRANSLATE_NOOP only marks it for extraction in the
    // "Localizable" context, and lookFor translates it. Statuses not listed give an empty key.
    switch (status) {
    case QVUploadFileModel::TooLarge:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("Localizable", "transferFile_fileSizeLimitedTo4GLess"));
    case QVUploadFileModel::NameTooLong:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("Localizable", "transferFile_fileNameIsToLong"));
    case QVUploadFileModel::FormatNotSupported:
        return QString::fromLatin1(QT_TRANSLATE_NOOP("Localizable", "transferFile_fileFormatNotSupported"));
    default: return QString();
    }
}

QVTransferRowDelegate::Look QVTransferFileListCellView::lookFor(qint64 status) const
{
    Look look;
    switch (status) {
    case QVUploadFileModel::Waiting:
    case QVUploadFileModel::Uploading: look.parts = Progress | Delete; break;
    case QVUploadFileModel::Done: look.parts = Done; break;
    case QVUploadFileModel::Failed:
    case QVUploadFileModel::Missing:
    case QVUploadFileModel::NetworkLost: look.parts = Continue | Delete; break;
    // Any status not listed above gets the warning and delete buttons. Its tip is its warning key
    // translated in the "Localizable" context.
    default:
        look.parts = Warning | Delete;
        look.warningTip = QCoreApplication::translate("Localizable", warningKey(status).toUtf8().constData());
        break;
    }
    // Failed, and any status whose value is not below TooLarge, also show the upload-failed text.
    if (status == QVUploadFileModel::Failed || status >= QVUploadFileModel::TooLarge)
        look.failText = localizable("transferFile_uploadFailed");
    return look;
}
