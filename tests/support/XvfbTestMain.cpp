// Main of the gui tests that need the real X11 platform: an X server of
// their own on a free display, with no window manager and no compositor,
// whatever display or platform the caller has.
#include <QApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/QtBlockingWait.h"

namespace {

// Starts Xvfb, which picks a free display itself and writes its number to
// the pipe once it accepts clients. Returns the display's name, or empty.
std::string StartXvfb(pid_t& server)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t test = getpid();
    server = fork();
    if (server == 0) {
        // Gone with the test, however it ends; and its output is not the
        // test's, so that a runner reading that output is not kept waiting.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != test)
            _exit(1);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        fcntl(fds[1], F_SETFD, 0);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (server > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build's test discovery does) needs no
    // server; the flag has been taken out of argv by now.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    pid_t server = -1;
    const std::string display = StartXvfb(server);
    if (display.empty()) {
        std::fprintf(stderr, "Xvfb did not start (is the xvfb package installed?)\n");
        return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No desktop bus: where one could be started for the display (dbus-x11
    // installed), Qt would talk to it from a thread of its own, which the
    // tests neither need nor want to depend on.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int result = 1;
    {
        QApplication app(argc, argv);
        nm::platform::InstallQtBlockingWait();
        result = RUN_ALL_TESTS();
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return result;
}
