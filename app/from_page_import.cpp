/*
 * Asks for a page URL, reads that page on a separate thread and, back on the user-interface
 * thread, lets the user pick which linked sites to import. The entry function returns before the
 * page is read; the second half, choosePartners, runs as a call queued to the application object.
 */
#include "app/from_page_import.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <thread>

#include "app/CSandelView.h"
#include "panel/RunSettings.h"
#include "platform/dialogs.h"

namespace {

void choosePartners(QWidget* owner, CSandelView* view, const QString& url, const PageRead& page) {
    if (!page.error.empty())
        return Dialogs::message(
            owner, QStringLiteral("无法读取页面：\n\n%1\n\n%2").arg(url, QString::fromStdString(page.error)));
    const std::vector<PagePartner> partners = partnersOf(page.links, url.toStdString());
    if (partners.empty()) return Dialogs::message(owner, QStringLiteral("页面没有链接到其他网站：\n\n%1").arg(url));
    QStringList items;
    for (const PagePartner& partner : partners)
        items << QStringLiteral("%1    %2")
                     .arg(QString::fromStdString(partner.url), QString::fromStdString(partner.anchorText));
    // The choice comes back as indexes into `items`, which has the same order as `partners`;
    // sorting or filtering one alone would import the wrong sites.
    const auto chosen =
        Dialogs::chooseItems(owner, QStringLiteral("从我的页面导入伙伴"),
                             QStringLiteral("页面链接到的网站（%1 个），勾选要导入的：").arg(partners.size()),
                             QStringLiteral("页面链接到的网站"), items);
    // ImportPartners replaces the rows, so a cancelled or empty choice has to stop here to keep
    // the present list.
    if (!chosen || chosen->isEmpty()) return;
    std::vector<PagePartner> kept;
    for (int index : *chosen)
        if (index >= 0 && index < static_cast<int>(partners.size())) kept.push_back(partners[index]);
    // The panel's own URL when one is typed, else the site the page is on.
    const RunSettings& s = runSettings();
    // With withMyUrl set, the typed URL is passed over and the page's site root is used.
    const std::string own = !s.withMyUrl && !s.myUrl.empty() ? s.myUrl : siteRootOf(url.toStdString());
    view->ImportPartners(kept, own);
}

}  // namespace

void importPartnersFromPage(QWidget* owner, CSandelView* view) {
    const auto typed = Dialogs::text(owner, QStringLiteral("从我的页面导入伙伴"),
                                     QStringLiteral("你的友情链接页或首页的网址："), QStringLiteral("http://"));
    if (!typed || typed->trimmed().isEmpty()) return;
    const QString url = typed->trimmed();
    // The reply lands on the user-interface thread; a window closed meanwhile drops it.
    QPointer<QWidget> guardOwner(owner);
    QPointer<CSandelView> guardView(view);
    // The User-Agent is copied here, on the calling thread, so the worker never reads the shared
    // settings. Detached, the thread does not make a closing window wait for a slow page.
    std::thread([url, guardOwner, guardView, userAgent = runSettings().userAgent] {
        PageRead page = readPageLinks(url.toStdString(), userAgent);
        // Called from the worker, this queues the lambda to the application object's thread. The
        // guarded pointers are tested only there, where widgets are destroyed, so neither can
        // vanish between the test and its use.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [url, guardOwner, guardView, page = std::move(page)] {
            if (guardOwner && guardView) choosePartners(guardOwner, guardView, url, page);
        });
    }).detach();
}
