#pragma once

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel::test {

// Runs a program (no shell) and waits for it; true when it exits with 0.
bool RunProgram(const std::vector<std::string>& arguments);

// A network namespace of the test's own, with only its loopback up; removed
// with everything in it (veth ends included). Nothing in it reaches the
// machine's networks.
class NetNamespace {
public:
    // Throws std::runtime_error when namespaces cannot be made (not root, no
    // "ip"); tests skip then.
    explicit NetNamespace(const std::string& tag);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& Name() const { return name_; }

    // "ip -n <name> <arguments...>"; throws std::runtime_error when it fails.
    void Ip(std::vector<std::string> arguments) const;

    // A veth pair between two namespaces, with an address (a.b.c.d/nn) on each end, both up.
    static void Link(const NetNamespace& left, const std::string& leftAddress, const NetNamespace& right,
                     const std::string& rightAddress);

    // Runs fn on a thread of its own that has entered this namespace (sockets
    // it opens live there) and returns its result; exceptions pass through.
    template <class F>
    auto Within(F&& fn) const
    {
        using R = decltype(fn());
        std::packaged_task<R()> task([this, &fn]() -> R {
            Enter();
            return fn();
        });
        auto result = task.get_future();
        std::thread(std::ref(task)).join();
        return result.get();
    }

private:
    void Enter() const;

    std::string name_;
};

} // namespace qel::test
