/*
 * Lets the user pick a list file and returns its path in Qt's local 8-bit encoding.
 */
#include "corelib/CCore.h"
#include "platform/dialogs.h"

std::string CCore::fileTxtOpen() {
    const QString path =
        Dialogs::openFile(QStringLiteral("打开网址列表"), QStringLiteral("文本文件 (*.txt);;所有文件 (*)"));
    return path.toLocal8Bit().toStdString();
}
