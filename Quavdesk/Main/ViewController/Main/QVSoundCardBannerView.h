#pragma once

#include "BaseViewController/View/QVBackgrounView.h"

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QVBaseButton;

// The receiver list's banner that offers the virtual sound card: a white
// card with a hairline, its wrapped title, and a dismiss and an install
// button below. It spans its parent between the page's side margins and is
// as high as its title's wrapped height plus room for the buttons. Hidden
// from the start; without a download page to offer it stays hidden.
class QVSoundCardBannerView : public QVBackgrounView {
    Q_OBJECT
public:
    explicit QVSoundCardBannerView(QWidget *parent = nullptr);

    QLabel *soundCardTitltLabel() const { return m_soundCardTitltLabel; }
    QVBaseButton *installBtn() const { return m_installBtn; }
    QVBaseButton *notInstallBtn() const { return m_notInstallBtn; }
    // The banner's height as last set.
    int soundCardViewHeight() const { return m_soundCardViewHeight; }

    // Shows (true) or hides (false) the banner, on the next turn of the
    // event loop.
    void showVirtualSoundCardWithStatus(bool status);
    // Asks the remote configuration whether to offer the sound card, and
    // shows or hides the banner by its answer; without a network or a
    // configuration address the banner hides.
    void getAppStoreOssVirtualSoundCardStatus();
    // Sizes the banner and places its parts for its parent's width.
    void layOutSoundCardView();

public Q_SLOTS:
    // Opens the download page (and hides the banner) when the network is
    // up; otherwise nothing.
    void installBtnClick();
    void notInstallBtnClick();

private:
    void applySoundCardStatus(bool status);
    void soundCardConfigArrived(QNetworkReply *reply);

    QLabel *m_soundCardTitltLabel = nullptr;
    QVBaseButton *m_installBtn = nullptr;
    QVBaseButton *m_notInstallBtn = nullptr;
    int m_soundCardViewHeight = 0;
    QNetworkAccessManager *m_soundCardNetwork = nullptr;
};
