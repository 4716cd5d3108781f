// A server list as the main window keeps it, reduced to what the drawn server
// buttons ask of it: the buttons by number, the registry's run states, and a
// count of the repaints asked for.
#pragma once

#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/controls/ServerListHost.h"

#include <memory>
#include <vector>

namespace kestovan::test {

class FakeServerList : public ServerListHost
{
public:
    int width = 190;
    int repaints = 0;
    // Index = server number; element 0 stays empty, as in the registry.
    std::vector<std::unique_ptr<NavButtonClass>> buttons{1};
    std::vector<bool> running{false};

    NavButtonClass& add(const QString& caption, bool isRunning, const QString& type = {})
    {
        const auto n = static_cast<qint64>(buttons.size());
        buttons.push_back(std::make_unique<NavButtonClass>(
            *this, n, type, QStringLiteral("ID%1").arg(n), caption, 12 + 26 * (n - 1), 26, false));
        running.push_back(isRunning);
        return *buttons.back();
    }

    int serverListWidth() const override { return width; }
    void repaintServerList() override { ++repaints; }
    bool ButtonACTIVE(qint64 n) const override
    {
        return n >= 1 && n < qint64(buttons.size()) && buttons[n] && buttons[n]->ACTIVE;
    }
    void DrawButton(qint64 n) override
    {
        if (n >= 0 && n < qint64(buttons.size()) && buttons[n])
            ++repaints;
    }
    std::optional<bool> serverRunning(qint64 n) const override
    {
        if (n < 1 || n >= qint64(running.size()))
            return std::nullopt;
        return running[n];
    }
};

} // namespace kestovan::test
