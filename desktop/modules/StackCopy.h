// Deep copies of a module tree. The tree's text form leaves out empty values
// and forgets which texts were JSON arrays, so a copy made through it is not
// the same item; these copies walk the tree itself instead.
#pragma once

#include "desktop/store/Stack.h"

#include <memory>

namespace kestovan {

enum class EmptyValues
{
    Keep, // every entry, empty texts and empty levels included
    Drop, // as the text form would carry it: no empty texts, no levels left empty
};

// A new tree with the same entries, in the same order; nothing is shared.
std::shared_ptr<Stack> copyOf(const Stack& tree, EmptyValues empties);

} // namespace kestovan
