// Writes a tree as the JSON text of Stack::GetJSON's object, a level at a
// time, so that saving a wide module never holds a second document of it
// beside the tree. A level whose keys that object would rearrange (an empty,
// a dotted or a repeated key) is built as GetJSON builds it and written whole.
#pragma once

#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"

#include <string>

namespace kestovan {

class StackJsonWriter
{
public:
    using Output = nlohmann::detail::output_adapter_t<char>;

    // Compact for an indent below 0, else formatted with that many spaces a
    // level, as JSON::Node::dump writes.
    StackJsonWriter(Output output, int indent, JSON::Node::error_handler_t onBadText);

    void write(const Stack& tree);

private:
    void writeLevel(const Stack& level, unsigned current);
    void writeNode(const JSON::Node& node, unsigned current);
    void writeIndent(unsigned width);
    // Every key non-empty, undotted and met once: the object keeps the
    // level's entries one to one and in their order.
    static bool keptAsItIs(const Stack& level);

    Output m_output;
    nlohmann::detail::serializer<JSON::Node> m_writer;
    bool m_formatted;
    unsigned m_step;
    std::string m_indent;
};

} // namespace kestovan
