// Builds a tree from the members of a JSON object, one member at a time, by the
// tree's rules: a member name is a dotted path, names match without regard to
// letter case. A document from outside may hold members that those rules
// cannot keep exactly; the builder names them, so that whoever would write the
// tree back over the document can refuse to. The depth it builds, dotted names
// included, is bounded by Stack::MaxDepth.
#pragma once

#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kestovan {

class StackBuilder
{
public:
    // A tree read from a JSON object, and the members that it does not keep
    // as the document has them: a dotted name (the tree takes it as a path,
    // and saving writes nested objects), a name equal to another one
    // regardless of case, an empty name, a number that saving would write as
    // another number (more digits than a double holds, or too small for
    // one), an array that holds such a number or an object with a name
    // given twice. Each is named by its path in the document, its own name
    // written as it stands.
    struct Result
    {
        std::shared_ptr<Stack> tree;
        QStringList unkept;
    };

    // The document in the text, read in one pass; no tree for a text that is
    // no JSON object or that nests deeper than Stack::MaxDepth.
    static Result fromText(const QByteArray& text);
    // The same for a document already read.
    static Result fromNode(const JSON::Node& node);

    // The events, in document order: a member's name, then its value (a
    // text, an array's compact text, or an object's members between
    // beginObject and endObject). The root object starts with beginObject
    // and no name. Throw when the tree would grow too deep. A text that is
    // not `exact` stands for a value the tree does not hold as written.
    void name(QString member);
    void text(QString value, bool jsonArray = false, bool exact = true);
    void beginObject();
    void endObject();
    // The depth of the level being filled, the root counted as 1.
    int depth() const;

    Result take();

private:
    struct Level
    {
        std::shared_ptr<Stack> stack;
        // The member's name as the document writes it ("" for the root).
        QString name;
        int depth;
    };
    // The path in the document of a member of the open level, for naming it.
    QString pathOf(const QString& name) const;
    // Notes the pending member when the tree cannot keep it as written (or
    // its value is not exact), and
    // refuses it when its value would lie deeper than Stack::MaxDepth; gives
    // the number of levels its name adds below the current one.
    int place(int valueLevels, bool exact = true);

    std::shared_ptr<Stack> m_root;
    std::vector<Level> m_levels;
    // For each depth, the room in which the open level at that depth
    // gathers its entries. It outlives the level, so that its siblings (the
    // items of a list) fill the same room, and each level keeps a copy of
    // exactly its size: grown entry by entry, every level would leave behind
    // the smaller pieces it grew out of.
    std::vector<std::vector<Stack::Entry>> m_room;
    QString m_name;
    // The position of the pending name at its level when it is one segment
    // (0 for a new one), as place() found it.
    qsizetype m_position = 0;
    QStringList m_unkept;
};

} // namespace kestovan
