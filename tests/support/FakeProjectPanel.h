#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/Node/Node.h"
#include "App/Project/IProjectPanel.h"

namespace qel::test {

// A project page that notes, in order, what it is asked to do ("add NAME
// under ITEM", "select ITEM", "run NAME once|continuously", "expand ITEM",
// "first row", "running NAME on|off"). Tree items are numbered from 100;
// a run answers through `onRun` (by default a new scan id from 1 up) and
// the first-row selection calls `onFirstRow`.
class FakeProjectPanel final : public IProjectPanel
{
public:
    std::uint64_t AddNodeItem(std::uint64_t parentItem, const std::shared_ptr<Node>& node) override
    {
        const std::uint64_t item = m_nextItem++;
        node->SetTreeItem(item);
        calls.push_back("add " + node->GetName() + " under " + std::to_string(parentItem));
        return item;
    }
    void SelectItem(std::uint64_t item) override { calls.push_back("select " + std::to_string(item)); }
    void ExpandItem(std::uint64_t item) override { calls.push_back("expand " + std::to_string(item)); }
    std::optional<std::uint64_t> RunNode(const std::shared_ptr<Node>& node, bool continuous) override
    {
        calls.push_back("run " + node->GetName() + (continuous ? " continuously" : " once"));
        ran.push_back(node);
        if (onRun)
            return onRun(node, continuous);
        return m_nextScanId++;
    }
    void SelectFirstScanRow() override
    {
        calls.push_back("first row");
        if (onFirstRow)
            onFirstRow();
    }
    void ShowNodeRunning(const std::shared_ptr<Node>& node, bool running) override
    {
        calls.push_back("running " + node->GetName() + (running ? " on" : " off"));
    }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<Node>> ran;
    std::function<std::optional<std::uint64_t>(const std::shared_ptr<Node>&, bool)> onRun;
    std::function<void()> onFirstRow;

private:
    std::uint64_t m_nextItem = 100;
    std::uint64_t m_nextScanId = 1;
};

} // namespace qel::test
