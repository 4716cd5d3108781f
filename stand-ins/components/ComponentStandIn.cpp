// Stands in for the socket, files, mail and API components and the proxy when
// the real programs are not packed. It is installed under each of their names,
// says which one it stands in for, does nothing else, and ends cleanly when it
// is told to.
#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    std::string name = argc > 0 ? argv[0] : "component";
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);

    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &endSignals, nullptr);
    // Whoever reads our output may be gone by the time we end.
    std::signal(SIGPIPE, SIG_IGN);

    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += std::string(" ") + argv[i];
    std::printf("%s: stand-in, not the real component; started with%s; waiting to be ended\n",
                name.c_str(),
                arguments.empty() ? " no arguments" : (" arguments" + arguments).c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&endSignals, &received);
    std::printf("%s: stand-in ended by signal %d\n", name.c_str(), received);
    std::fflush(stdout);
    return 0;
}
