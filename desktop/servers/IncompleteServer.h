// A server whose making was cut off (the application killed during an Add)
// is listed but never started as it is: its database may lack tables and
// indexes. Starting it offers to complete it first.
#pragma once

#include <QString>

namespace kestovan {

class ServerCreation;
namespace KMonitor {
class Registry;
}

// Asks whether the server `id` is to be completed and, on a yes, completes it
// with `creation`. True when the server is whole now and may start; a refusal,
// or what could not be completed, has been shown.
bool completeIncompleteServer(KMonitor::Registry& registry, const QString& id,
                              ServerCreation& creation);

} // namespace kestovan
