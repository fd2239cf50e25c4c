/*
 * Spawns programs without a shell and drives the "ip" tool through them to make, wire and remove
 * network namespaces. The constructor creates a namespace and raises its loopback, Ip runs
 * commands inside it, and Link joins two of them by a veth pair. Enter moves the calling thread
 * into the namespace through its file under /run/netns.
 */
#include "support/NetNamespace.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qel::test {

bool RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keep the test's output readable: the tool's complaints are not the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as
    // a successful exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

NetNamespace::NetNamespace(const std::string& tag)
{
    // The process id keeps names apart between running test programs, the counter within one: tag
    // "a" in process 4242 gives "qel-a-4242-0", then "qel-a-4242-1".
    static std::atomic<int> counter{0};
    name_ = "qel-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (::geteuid() != 0 || !RunProgram({"ip", "netns", "add", name_}))
        throw std::runtime_error("cannot create network namespace " + name_);
    // The destructor does not run for an object whose constructor throws, so the namespace just
    // made has to be removed here.
    try {
        Ip({"link", "set", "lo", "up"});
    } catch (...) {
        RunProgram({"ip", "netns", "del", name_});
        throw;
    }
}

NetNamespace::~NetNamespace()
{
    RunProgram({"ip", "netns", "del", name_});
}

void NetNamespace::Ip(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), {"ip", "-n", name_});
    if (!RunProgram(arguments))
        throw std::runtime_error("ip command failed in " + name_);
}

void NetNamespace::Link(const NetNamespace& left, const std::string& leftAddress, const NetNamespace& right,
                        const std::string& rightAddress)
{
    static std::atomic<int> counter{0};
    // Prefix, five digits of process id and "x" take at most 8 bytes, which leaves 7 digits for
    // the counter.
    const std::string suffix = std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
    const std::string a = "qa" + suffix, b = "qb" + suffix; // interface names: at most 15 bytes
    left.Ip({"link", "add", a, "type", "veth", "peer", "name", b, "netns", right.Name()});
    left.Ip({"addr", "add", leftAddress, "brd", "+", "dev", a});
    right.Ip({"addr", "add", rightAddress, "brd", "+", "dev", b});
    left.Ip({"link", "set", a, "up"});
    right.Ip({"link", "set", b, "up"});
}

void NetNamespace::Enter() const
{
    const std::string path = "/run/netns/" + name_;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    // setns moves only the calling thread, hence the separate thread in Within.
    const int entered = ::setns(fd, CLONE_NEWNET);
    ::close(fd);
    if (entered != 0)
        throw std::runtime_error("cannot enter " + name_ + ": " + std::strerror(errno));
}

} // namespace qel::test
