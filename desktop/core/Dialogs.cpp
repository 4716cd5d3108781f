#include "desktop/core/Dialogs.h"

#include "desktop/core/QtDialogs.h"

namespace kestovan {
namespace {

std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> service = std::make_unique<QtDialogs>();
    return service;
}

} // namespace

Dialogs& dialogs()
{
    return *current();
}

void setDialogs(std::unique_ptr<Dialogs> service)
{
    current() = service ? std::move(service) : std::make_unique<QtDialogs>();
}

} // namespace kestovan
