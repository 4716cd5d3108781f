/*
 * Walks the tree depth first and sends each piece of JSON text to one output as it is made. A
 * level's keys are checked first; if they pass, its braces, commas and line breaks are written
 * directly and nested levels follow by recursion. Keys, texts and arrays go through the library's
 * serializer, which holds the same output, so both kinds of writing land in call order.
 */
#include "desktop/store/StackJsonWriter.h"

#include <QSet>

namespace kestovan {

namespace {

// Up to this width the keys are compared pairwise; a set costs more there.
constexpr size_t PairwiseKeys = 16;

} // namespace

// An indent of 0 still breaks lines but adds no spaces, so the flag is kept apart from the step;
// -1 gives one line and a step of 0.
StackJsonWriter::StackJsonWriter(Output output, int indent, JSON::Node::error_handler_t onBadText)
    : m_output(output), m_writer(output, ' ', onBadText), m_formatted(indent >= 0),
      m_step(indent >= 0 ? static_cast<unsigned>(indent) : 0)
{
}

void StackJsonWriter::write(const Stack& tree)
{
    writeLevel(tree, 0);
}

bool StackJsonWriter::keptAsItIs(const Stack& level)
{
    const auto& entries = level.m_entries;
    for (const auto& e : entries) {
        if (e.key.isEmpty() || e.key.contains(u'.'))
            return false;
    }
    // At most 16 * 15 / 2 = 120 comparisons. Both ways heed letter case, as GetJSON's own table
    // does: "Name" and "name" are two members and pass.
    if (entries.size() <= PairwiseKeys) {
        for (size_t i = 0; i < entries.size(); ++i) {
            for (size_t j = i + 1; j < entries.size(); ++j) {
                if (entries[i].key == entries[j].key)
                    return false;
            }
        }
        return true;
    }
    QSet<QString> keys;
    keys.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& e : entries) {
        if (keys.contains(e.key))
            return false;
        keys.insert(e.key);
    }
    return true;
}

void StackJsonWriter::writeLevel(const Stack& level, unsigned current)
{
    if (!keptAsItIs(level)) {
        // The node holds the whole subtree, so no recursion follows; `current` indents its lines
        // as if written in place.
        writeNode(level.GetJSON(), current);
        return;
    }
    const auto& entries = level.m_entries;
    if (entries.empty()) {
        m_output->write_characters("{}", 2);
        return;
    }
    const unsigned inner = current + m_step;
    m_output->write_character('{');
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i > 0)
            m_output->write_character(',');
        if (m_formatted) {
            m_output->write_character('\n');
            writeIndent(inner);
        }
        // The key as the writer quotes and escapes a text.
        writeNode(JSON::Node(e.key.toStdString()), inner);
        if (m_formatted)
            m_output->write_characters(": ", 2);
        else
            m_output->write_character(':');
        if (e.value.isStack()) {
            writeLevel(*e.value.stack(), inner);
            continue;
        }
        // As GetJSON: an array read from a file goes back as an array while
        // its text still reads as one, any other text as the kind it looks like.
        if (e.value.jsonArray()) {
            const JSON::Node array =
                JSON::Parse(e.value.text().toStdString(), /*allowExceptions=*/false);
            if (array.is_array()) {
                writeNode(array, inner);
                continue;
            }
        }
        writeNode(JSON::TypelessValue(e.value.text()), inner);
    }
    if (m_formatted) {
        m_output->write_character('\n');
        writeIndent(current);
    }
    m_output->write_character('}');
}

void StackJsonWriter::writeNode(const JSON::Node& node, unsigned current)
{
    m_writer.dump(node, m_formatted, false, m_step, current);
}

void StackJsonWriter::writeIndent(unsigned width)
{
    // The run of spaces only grows; a shallower line takes its first `width` characters.
    if (m_indent.size() < width)
        m_indent.resize(width, ' ');
    m_output->write_characters(m_indent.data(), width);
}

} // namespace kestovan
