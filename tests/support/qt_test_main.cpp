// GoogleTest main for widget tests: a QApplication on the offscreen platform, and for every test a
// fresh settings and data folder and a dialog seam with no queued answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "platform/dialogs.h"

namespace {
class FreshSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        m_dir = std::make_unique<QTemporaryDir>();
        ::setenv("XDG_CONFIG_HOME", m_dir->path().toLocal8Bit().constData(), 1);
        // The check history too: no test reads or writes the user's own.
        ::setenv("XDG_DATA_HOME", (m_dir->path() + "/data").toLocal8Bit().constData(), 1);
        Dialogs::testing::clear();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { m_dir.reset(); }
    std::unique_ptr<QTemporaryDir> m_dir;
};
}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    return RUN_ALL_TESTS();
}
