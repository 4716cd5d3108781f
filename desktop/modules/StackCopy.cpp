#include "desktop/modules/StackCopy.h"

namespace kestovan {

namespace {

// Appends one entry under its own key. Stack::Set and AddStack read a key as
// a path, but a key read from a module never holds a ".", so the path is the key.
void append(Stack& target, const QString& key, const StackValue& value, EmptyValues empties)
{
    if (value.isStack()) {
        auto nested = copyOf(*value.stack, empties);
        if (empties == EmptyValues::Drop && nested->Count() == 0)
            return;
        target.AddStack(key, 0, std::move(nested));
        return;
    }
    if (empties == EmptyValues::Drop && value.text.isEmpty())
        return;
    if (value.jsonArray)
        target.SetJsonArray(key, value.text);
    else
        target.Set(key, value.text);
}

} // namespace

std::shared_ptr<Stack> copyOf(const Stack& tree, EmptyValues empties)
{
    auto copy = std::make_shared<Stack>();
    for (qsizetype i = 1; i <= tree.Count(); ++i)
        append(*copy, tree.Key(i), tree.Value(i), empties);
    return copy;
}

} // namespace kestovan
