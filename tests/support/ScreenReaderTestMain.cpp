// Main of the gui tests in which Orca listens to the program: a desktop of
// their own with Orca listening before the program's QApplication is made,
// as a user's screen reader is running before the program starts.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "ScreenReaderDesktop.h"
#include "platform/QtBlockingWait.h"

namespace {

nm::test::ScreenReaderDesktop* g_desktop = nullptr;

}  // namespace

namespace nm::test {

ScreenReaderDesktop& TheScreenReaderDesktop() { return *g_desktop; }

}  // namespace nm::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build's test discovery does) starts nothing.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    std::unique_ptr<nm::test::ScreenReaderDesktop> desktop;
    try {
        desktop = std::make_unique<nm::test::ScreenReaderDesktop>(nm::test::ScreenReaderDesktop::Reader::Orca);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    g_desktop = desktop.get();
    int result = 1;
    {
        QApplication app(argc, argv);
        nm::platform::InstallQtBlockingWait();
        result = RUN_ALL_TESTS();
    }
    g_desktop = nullptr;
    desktop.reset();
    return result;
}
