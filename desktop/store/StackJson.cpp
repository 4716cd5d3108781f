// The tree as a JSON object: levels become objects and texts take the kind
// they look like, so that a module file keeps its numbers and flags.
#include "desktop/core/HandleModule.h"
#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"

namespace kestovan {

nlohmann::ordered_json Stack::GetJSON() const
{
    return guarded("Stack.GetJSON", [&] {
        JSON::Node object = JSON::Node::object();
        for (const Entry& e : m_entries) {
            if (e.value.isStack()) {
                JSON::Node nested = e.value.stack->GetJSON();
                JSON::SetNode(object, e.key, nested, 0);
                continue;
            }
            // An array read from a module file goes back as an array while
            // its text still reads as one; edited into something else, it is
            // saved as the text it now is.
            if (e.value.jsonArray) {
                JSON::Node array = JSON::Node::parse(e.value.text.toStdString(), nullptr,
                                                     /*allow_exceptions=*/false);
                if (array.is_array()) {
                    JSON::SetNode(object, e.key, array, 0);
                    continue;
                }
            }
            JSON::SetTypeless(object, e.key, e.value.text);
        }
        return object;
    });
}

} // namespace kestovan
