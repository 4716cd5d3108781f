// The tree as a JSON object: levels become objects and texts take the kind
// they look like, so that a module file keeps its numbers and flags.
#include "desktop/core/HandleModule.h"
#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"
#include "desktop/store/StackJsonWriter.h"

#include <QHash>

namespace kestovan {

nlohmann::ordered_json Stack::GetJSON() const
{
    return guarded("Stack.GetJSON", [&] {
        JSON::Node object = JSON::Node::object();
        auto& members = object.get_ref<JSON::Node::object_t&>();
        members.reserve(m_entries.size());
        // The JSON object finds a member by scanning, so the members written
        // so far are indexed here: a wide level is written in one pass.
        QHash<QString, size_t> written;
        written.reserve(static_cast<qsizetype>(m_entries.size()));
        for (const Entry& e : m_entries) {
            JSON::Node value;
            if (e.value.isStack()) {
                value = e.value.stack()->GetJSON();
            } else if (e.value.jsonArray()) {
                // An array read from a module file goes back as an array while
                // its text still reads as one; edited into something else, it
                // is saved as the text it now is.
                value = JSON::Parse(e.value.text().toStdString(), /*allowExceptions=*/false);
                if (!value.is_array())
                    value = JSON::TypelessValue(e.value.text());
            } else {
                value = JSON::TypelessValue(e.value.text());
            }
            // A key is used as a path: one holding "." puts its value into
            // nested objects, and a key met again replaces the first one's
            // value in its place.
            if (e.key.isEmpty())
                continue;
            const QString first = e.key.section(QLatin1Char('.'), 0, 0);
            const auto found = written.constFind(first);
            if (first.size() == e.key.size()) {
                if (found != written.cend()) {
                    (members.begin() + static_cast<std::ptrdiff_t>(*found))->second =
                        std::move(value);
                } else {
                    written.insert(first, members.size());
                    members.emplace_back(e.key.toStdString(), std::move(value));
                }
                continue;
            }
            const size_t before = members.size();
            JSON::SetNode(object, e.key, value, 0);
            if (found == written.cend() && members.size() > before)
                written.insert(first, before);
        }
        return object;
    });
}

std::string Stack::GetJSONText(int indent) const
{
    return guarded("Stack.GetJSONText", [&] {
        // About as long as the text form, which is measured without writing
        // it: reserved half as long again, the text is made in one piece
        // (unless escapes lengthen it further) instead of growing by
        // doubling, which holds each smaller piece beside the next.
        std::string text;
        text.reserve(static_cast<size_t>(defUnits() + defUnits() / 2));
        StackJsonWriter(
            std::make_shared<nlohmann::detail::output_string_adapter<char, std::string>>(text),
            indent, JSON::Node::error_handler_t::strict)
            .write(*this);
        return text;
    });
}

} // namespace kestovan
