// Operations on JSON documents (ordered: members keep their order) at dotted
// paths, the typing of a text by its look, and loading and saving documents.
// The Set operations walk the path from segment depth + 1 on (callers pass 0),
// create missing objects, replace an existing member in place, and change
// nothing when a member in the way is not an object.
#pragma once

#include "common/KeptFile.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace kestovan {
class Stack;
}

namespace kestovan::JSON {

using Node = nlohmann::ordered_json;

// The document of the text, as Node::parse gives it (a member given twice
// keeps its first place and its last value), but with each object's names
// looked up in a table while it is read: the library's parser scans an
// object's members for each one it adds, so a wide object would cost the
// square of its width. Throws as Node::parse does; with `allowExceptions`
// false, a discarded node for a text that is no JSON.
Node Parse(const char* begin, const char* end, bool allowExceptions = true);
Node Parse(const std::string& text, bool allowExceptions = true);

// Error codes of Load.
enum LoadError : qint64
{
    FileMissing = 1,    // no file given, or it does not exist
    FileUnreadable = 2, // it exists but cannot be opened
};

// Sets a string member at the path.
void Set(Node& node, const QString& path, const QString& value, int depth = 0);
// Sets an integer member at the path.
void SetInteger(Node& node, const QString& path, qint64 value, int depth = 0);
// Sets a floating-point member at the path.
void SetDouble(Node& node, const QString& path, double value, int depth = 0);
// Sets a Boolean member at the path.
void SetBoolean(Node& node, const QString& path, bool value, int depth = 0);
// Moves the value's content to the path; an existing member keeps its place
// and its former content is left in `value`.
void SetNode(Node& node, const QString& path, Node& value, int depth = 0);
// Sets the text as the kind it looks like: "false" in any case a Boolean, a
// plain decimal that a number holds exactly a number, anything else a string.
void SetTypeless(Node& node, const QString& path, const QString& text);
// The node SetTypeless would set for the text.
Node TypelessValue(const QString& text);
// Segment depth + 1 of the path; "" past the last.
QString Key(const QString& path, qint64 depth);
// True when segment depth + 1 is the path's last.
bool LastLevel(const QString& path, qint64 depth);
// The largest document file that is read; anything larger is refused as unreadable.
inline constexpr qint64 MaxFileSize = MaxReadBytes;
// Why ReadFile gave no bytes.
using FileFault = ReadFault;
// The bytes of a regular file of at most MaxFileSize; none for anything else
// (missing, unreadable, a FIFO, a device, a folder, too large), with the
// reason in `fault` when it is given.
std::optional<QByteArray> ReadFile(const QString& file, FileFault* fault = nullptr);
// Replaces the file with the document (formatted or compact) in one step;
// false when nothing was written, and the old file is then as it was.
bool Save(const Node& node, const QString& file, bool formatted);
// The same for the tree's object (Stack::GetJSON), written from the tree
// without building the object.
bool Save(const Stack& tree, const QString& file, bool formatted);
// The document in the file, or none: sets `error` to a LoadError when the
// file is missing or unreadable, and leaves it alone for a text that is no document.
std::optional<Node> Load(const QString& file, qint64& error);

} // namespace kestovan::JSON
