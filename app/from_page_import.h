#pragma once

class CSandelView;
class QWidget;

// 文件 → 从我的页面导入伙伴...: asks for the user's links page, reads it off the user-interface thread,
// lets the user pick among the sites it links to and imports them as rows. Returns at once; the page
// is read in the background and the rest follows when it is.
void importPartnersFromPage(QWidget* owner, CSandelView* view);
